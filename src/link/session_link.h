#pragma once

#include "link_types.h"

#include <QByteArray>
#include <QtGlobal>

#include <memory>

class ProgramLog;
class SettingsSnapshot;
class TComPort;
class TelnetClient;
class TerminalAnswers;
class UserNotices;
struct KdxIdentification;
struct ModemKind;

// What the modem session needs of the modem link: the two transports it opens
// and closes, the terminal answers it reads, the modem facts it sets, the
// frame writer for leaving host mode, and the poll machine's marks that a new
// or ending link clears. The modem link implements it.
class SessionLink
{
public:
    virtual ~SessionLink() = default;

    virtual ProgramLog &log() = 0;
    virtual UserNotices &notices() = 0;
    virtual std::shared_ptr<const SettingsSnapshot> settings() const = 0;
    virtual const ModemKind &kind() const = 0;

    // --- the transports and what the modem answers in terminal mode ---
    virtual TComPort &comKdx() = 0;
    virtual TelnetClient &telKdx() = 0;
    virtual TerminalAnswers &terminalAnswers() = 0;
    virtual void SendComLan(const QByteArray &bytes) = 0;
    virtual void setDataMode(TDataMode mode) = 0;

    // --- the modem and link facts (DeviceData) ---
    virtual const TDeviceData &deviceData() const = 0;
    virtual void setLanAddress(const QByteArray &host, int port) = 0;
    virtual void setModemKindName(const QByteArray &name) = 0;
    virtual void setMyCall(const QByteArray &call) = 0;
    // The model, its name, firmware, bios, attributes and serial number.
    virtual void setModemIdentification(const KdxIdentification &id) = 0;
    // The modem's last status is forgotten (KdxStatus).
    virtual void clearModemStatus() = 0;
    // Command echoes stay out of the terminal pane.
    virtual void setCommandEchoHidden(bool hidden) = 0;

    // --- leaving a host mode still running ---
    virtual void forgetLastFrame() = 0;
    virtual void startHostModeProtocol() = 0;
    virtual bool SendHostmodeFrame(quint8 channel, bool isCommand, const QByteArray &data) = 0;
    virtual void StopWatchdog() = 0;

    // --- the poll machine's marks ---
    // A stop requested for an earlier link does not carry over.
    virtual void clearPollStopRequest() = 0;
    // The modem answered: it is no longer lost.
    virtual void clearModemLost() = 0;
    virtual void stopPolling() = 0;
    // The de-initialisation is over and nothing is left to stop.
    virtual void endPollDeinitialisation() = 0;

    // Something the status display shows has changed.
    virtual void UpdateStatus() = 0;
};
