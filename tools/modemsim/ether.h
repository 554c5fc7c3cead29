#pragma once

#include "air_trace.h"

#include <QByteArray>
#include <QList>
#include <QObject>

class ModemSimulator;

// The simulated radio channel that joins simulators by their own call. A call
// finds the station registered under the called call; a link between the two
// is an AirLink, which carries their data frames.
class Ether : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    void attach(ModemSimulator *station);
    void detach(ModemSimulator *station);
    ModemSimulator *stationByCall(const QByteArray &call) const;

    // The caller's connect command: after the connect delay the caller gets
    // " CONNECTED " (both do), " BUSY " (the called station is linked or
    // calling) or " LINK FAILURE " (nobody answers under that call). A KDX HF
    // station left in terminal mode with a connect text answers with that
    // text and hangs up.
    void placeCall(ModemSimulator *caller, const QByteArray &calledCall, int delayMs);

    // What the links of this ether carried and when.
    AirTrace &trace() { return m_trace; }
    const AirTrace &trace() const { return m_trace; }

private:
    void completeCall(ModemSimulator *caller, const QByteArray &calledCall);

    QList<ModemSimulator *> m_stations;
    AirTrace m_trace;
};
