#pragma once

#include "line_kind.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class Clock;
class LinkReceiver;
class ProgramLog;
struct ModemKind;

// What the send queues need of the link they feed: the data channel and the
// kind, a few switches, the frame writer, and where their effects show. The
// modem link implements it.
class SendQueueLink
{
public:
    virtual ~SendQueueLink() = default;

    virtual quint8 dataChannel() const = 0;
    virtual const ModemKind &kind() const = 0;
    // The modem's status shows this station as the sending side.
    virtual bool thisStationSends() const = 0;
    // The audio samples are read (setting) and the modem can give them (level 4).
    virtual bool audioSamplesOn() const = 0;
    virtual bool bolPrgAnsOn() const = 0;
    virtual const Clock &clock() const = 0;
    virtual ProgramLog &log() = 0;
    virtual LinkReceiver &receiver() const = 0;

    // Builds, writes and keeps one host-mode frame; false when refused.
    // fromPlaceholder: a command that came through the channel-14 placeholder.
    virtual bool writeQueuedFrame(quint8 channel, bool isCommand, const QByteArray &data, bool fromPlaceholder) = 0;
    virtual void setWinCmdAns(bool wanted) = 0;
    // The queues changed: the status display shows them.
    virtual void UpdateStatus() = 0;
    // Something was queued for the modem: the writer need not wait for its
    // next slow round.
    virtual void queuedForModem() = 0;
    virtual void AddKdxTerminalText(const QString &text, LineKind kind) = 0;
    // Bytes written to the modem's radio port.
    virtual void OutDebugTrxTxData(const QByteArray &bytes) = 0;
};
