#pragma once

#include "kdx_status.h"
#include "line_kind.h"
#include "link_types.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class Clock;
class ProgramLog;
class UserNotices;
struct ModemKind;
struct TCrcExtHostmode;

// What the receive dispatcher needs of the modem link: the modem's facts, the
// data mode that decides where bytes go, the host-mode state with the answer
// just accepted, the marks and counts an answer changes there, the modem
// status, and where the link's notes show. The modem link implements it.
class ReceiveLink
{
public:
    virtual ~ReceiveLink() = default;

    virtual ProgramLog &log() = 0;
    virtual UserNotices &notices() = 0;
    virtual const Clock &clock() const = 0;
    virtual const ModemKind &kind() const = 0;
    virtual quint8 dataChannel() const = 0;
    virtual bool IsLevel4Modem() const = 0;
    virtual TDataMode dataMode() const = 0;

    // --- where received bytes go ---
    // Terminal mode: the modem's own answers are read from the bytes.
    virtual void readTerminalAnswers(const QByteArray &chunk) = 0;
    // Host mode: the bytes are assembled into answers.
    virtual void ProcessHostModeChunk(const QByteArray &chunk) = 0;

    // --- the host-mode state: the last frame and the answer just accepted ---
    virtual const TCrcExtHostmode &hostMode() const = 0;
    virtual void setScanStop(bool stop) = 0;
    virtual void UpdateChnGpollRetry(quint8 channel, bool reset) = 0;
    // The general poll reported news on the channel; false for a channel without a record.
    virtual bool flagGpollChannel(quint8 channel) = 0;
    // The general poll reported news on some channel (bolPollFast).
    virtual void setModemHasNews(bool news) = 0;
    virtual void setFreeDataPackets(quint8 packets) = 0;

    // --- the send queues ---
    virtual int radioPortItemsQueued() const = 0;
    // Packet-radio kinds: the next bytes written on the data channel that
    // wait for their echo, at most length of them; they no longer wait.
    virtual QByteArray takeUnechoedData(qsizetype length) = 0;

    // --- the modem's last status (KdxStatus) ---
    virtual const TKdxStatusInfo &kdxStatus() const = 0;
    virtual void setKdxStatus(const TKdxStatusInfo &status) = 0;

    // --- where the notes show ---
    virtual void OutPrgDbgInfo(const QString &text) = 0;
    virtual void AddKdxTerminalText(const QString &text, LineKind kind) = 0;
    virtual void UpdateStatus() = 0;
};
