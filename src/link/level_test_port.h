#pragma once

#include "task.h"

#include <QByteArray>

#include <memory>

class ProgramLog;
class SettingsSnapshot;

// What the level test needs of the modem link: the modem set up in terminal
// mode and left again, and raw lines written to it. The modem link
// implements it.
class LevelTestPort
{
public:
    virtual ~LevelTestPort() = default;

    virtual ProgramLog &log() = 0;
    virtual std::shared_ptr<const SettingsSnapshot> settings() const = 0;
    // The modem's terminal set-up and identification; the model code, 0 when it failed.
    virtual Task<quint8> InitialKdxTerminal(StopToken stop) = 0;
    virtual Task<> DeinitialKdxTerminal(StopToken stop) = 0;
    virtual bool modemOpen() const = 0;
    virtual void CloseComLan() = 0;
    virtual void SendComLan(const QByteArray &bytes) = 0;
    // What was written reaches the modem before the link closes.
    virtual void flushWritten() = 0;
};
