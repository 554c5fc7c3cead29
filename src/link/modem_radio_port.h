#pragma once

#include "task.h"

#include <QByteArray>

#include <functional>

class ProgramLog;

// What radio control needs of the modem link when the radio hangs on the
// modem's radio port: the modem's model, its terminal for the port's set-up,
// the port's channel for the CAT bytes, and a place to leave the frequency
// last set. The modem link implements it.
class ModemRadioPort
{
public:
    virtual ~ModemRadioPort() = default;

    virtual ProgramLog &log() = 0;
    virtual quint8 modemModel() const = 0;         // bytKdxTyp
    virtual QByteArray modemModelName() const = 0; // astrKdxTyp
    // The link to the modem is open.
    virtual bool modemOpen() const = 0;
    // One terminal line to the modem, with its pause; false when stopped.
    virtual Task<bool> SendInTerm(QByteArray text, StopToken stop) = 0;
    // CAT bytes for the radio, as data on the modem's radio channel.
    virtual void sendToRadioPort(const QByteArray &bytes) = 0;
    // Where the link reads the radio's last set frequency (MHz); empty: none.
    virtual void setLastQrgSource(std::function<double()> source) = 0;
};
