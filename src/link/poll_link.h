#pragma once

#include "link_types.h"
#include "task.h"

#include <QByteArray>
#include <QtGlobal>

#include <memory>

class LinkReceiver;
class ProgramLog;
class QTimer;
class SendQueues;
class SettingsSnapshot;
struct ModemKind;

// What the poll machine needs of the modem link: the modem's facts, the frame
// writer and the queues it drains, the answer under way, the channel-poll and
// free-packet bookkeeping of the host-mode state, the watchdog it counts, and
// the terminal steps around the host-mode start. The modem link implements it.
class PollLink
{
public:
    virtual ~PollLink() = default;

    virtual ProgramLog &log() = 0;
    virtual std::shared_ptr<const SettingsSnapshot> settings() const = 0;
    virtual const ModemKind &kind() const = 0;
    virtual const TDeviceData &deviceData() const = 0;
    virtual bool bolReadAdw() const = 0;
    virtual bool IsLevel4Modem() const = 0;
    virtual LinkReceiver &receiver() const = 0;

    // --- writing ---
    virtual SendQueues &queues() = 0;
    virtual void AddKdxCmd(quint8 channel, const QByteArray &command, bool echo, bool showAnswer) = 0;
    virtual void SetSnlMyCall(const QByteArray &call) = 0;
    virtual bool SendHostmodeFrame(quint8 channel, bool isCommand, const QByteArray &data) = 0;
    virtual void RepeatLastFrame() = 0;
    virtual void SendComLan(const QByteArray &bytes) = 0;

    // --- the answer under way ---
    // The last answer came in whole and sound.
    virtual bool answerComplete() const = 0;
    virtual quint8 answerChannel() const = 0; // bytAnsChn
    // The watchdog gave up on the answer: what was read of it is dropped.
    virtual void dropPartialAnswer() = 0;
    // The data channel's next code-1 answer is the link status.
    virtual void expectLinkStatus() = 0;

    // --- the host-mode state's bookkeeping ---
    virtual quint8 GetNextGpollChn() const = 0;
    virtual void UpdateChnGpollRetry(quint8 channel, bool reset) = 0;
    // The modem reported news at the last general poll (bolPollFast).
    virtual bool modemHasNews() const = 0;
    virtual void forgetModemNews() = 0;
    // Packets the modem can still take on the data channel (bytPakFree).
    virtual quint8 freeDataPackets() const = 0;
    virtual void setFreeDataPackets(quint8 packets) = 0;

    // --- the watchdog: the link restarts it with each frame written ---
    virtual const QTimer &watchdogTimer() const = 0;
    virtual void StopWatchdog() = 0;

    // --- the host-mode start and end ---
    virtual void setDataMode(TDataMode mode) = 0;
    // Frames may go out from now on.
    virtual void startHostModeProtocol() = 0;
    virtual void closeSerialPort() = 0;
    // Host mode is binary: the port reopens without the XON/XOFF handshake.
    // Whether it is open; a failure is logged.
    virtual bool reopenSerialPortForHostMode() = 0;
    virtual Task<bool> SendInTerm(QByteArray text, StopToken stop) = 0;
    virtual Task<> DeinitialKdxTerminal(StopToken stop) = 0;
    // Something the status display shows has changed.
    virtual void UpdateStatus() = 0;
};
