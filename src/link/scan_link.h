#pragma once

#include "link_receiver.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <memory>

class ProgramLog;
class SettingsSnapshot;
struct ModemKind;

// What the scanner needs of the modem link: the scan timing and the kind, the
// scan marks of the host-mode state, the session's facts, and the commands it
// queues. The modem link implements it.
class ScanLink
{
public:
    virtual ~ScanLink() = default;

    virtual ProgramLog &log() = 0;
    virtual std::shared_ptr<const SettingsSnapshot> settings() const = 0;
    virtual const ModemKind &kind() const = 0;
    virtual quint8 dataChannel() const = 0;
    virtual qint32 scanDwellTicks() const = 0;   // intScanDWell
    virtual qint32 scanReleaseExtraMs() const = 0; // intScanART
    virtual SessionFacts sessionFacts() const = 0;

    // The modem refused a frequency change (bolScanStop).
    virtual bool scanStop() const = 0;
    virtual void setScanStop(bool stop) = 0;
    // A change waits for the radio port's acknowledgement (bolDoScanSetFinish).
    virtual void setScanSetFinish(bool waiting) = 0;
    // Radio-port items still queued (intCntTrxChnDat).
    virtual int radioPortItemsQueued() const = 0;

    virtual void AddKdxCmd(quint8 channel, const QByteArray &command, bool echo, bool showAnswer) = 0;
    virtual void SetSnlMyCall(const QByteArray &call) = 0;
    virtual void OutPrgDbgInfo(const QString &text) = 0;
};
