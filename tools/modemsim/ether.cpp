/*
 * Keeps the list of stations on the channel and turns a connect command into a link. placeCall()
 * delays the call on a single-shot timer; completeCall() then looks up the called station, answers
 * with its connect text, fails or reports busy, or else creates an AirLink owned by the ether,
 * brings both stations up and starts moving the caller's queued frames.
 */
#include "ether.h"

#include "air_link.h"
#include "modem_simulator.h"

#include <QPointer>
#include <QTimer>

namespace {

// KDX HF links speak VARNIK; the packet-radio kinds speak AX.25 with each other.
bool sameAir(const ModemSimulator *a, const ModemSimulator *b)
{
    return (a->identity().kind == SimKind::KdxHf) == (b->identity().kind == SimKind::KdxHf);
}

bool inHostMode(const ModemSimulator *station)
{
    return station->mode() == SimMode::HostPlain || station->mode() == SimMode::HostCrc;
}

} // namespace

void Ether::attach(ModemSimulator *station)
{
    // Attaching a station twice keeps a single entry.
    if (!m_stations.contains(station))
        m_stations.append(station);
}

void Ether::detach(ModemSimulator *station)
{
    m_stations.removeAll(station);
}

ModemSimulator *Ether::stationByCall(const QByteArray &call) const
{
    // Calls match after trimming and ignoring case; an empty call matches no station.
    const QByteArray wanted = call.trimmed().toUpper();
    if (wanted.isEmpty())
        return nullptr;
    for (ModemSimulator *station : m_stations) {
        if (station->call().toUpper() == wanted)
            return station;
    }
    return nullptr;
}

void Ether::placeCall(ModemSimulator *caller, const QByteArray &calledCall, int delayMs)
{
    // The caller may be destroyed during the delay; the guard turns that into a null pointer, and
    // a caller no longer calling is skipped too.
    QPointer<ModemSimulator> guarded(caller);
    QTimer::singleShot(qMax(0, delayMs), this, [this, guarded, calledCall] {
        if (guarded && guarded->isCalling())
            completeCall(guarded, calledCall);
    });
}

void Ether::completeCall(ModemSimulator *caller, const QByteArray &calledCall)
{
    ModemSimulator *called = stationByCall(calledCall);
    // Checked before the host-mode test, so a station outside host mode with a connect text still
    // answers.
    if (called && called != caller && sameAir(caller, called) && !called->connectTextForCallers().isEmpty()) {
        caller->connectTextCall(called->call(), called->connectTextForCallers());
        return;
    }
    // No station, the caller itself, a station outside host mode or one on another kind of air all
    // give LINK FAILURE.
    if (!called || called == caller || !inHostMode(called) || !sameAir(caller, called)) {
        caller->callFailed("LINK FAILURE with", calledCall);
        return;
    }
    if (!called->acceptsCalls()) {
        caller->callFailed("BUSY fm", calledCall);
        return;
    }
    // sameAir() has passed, so both stations are of the same kind and the caller's kind decides.
    const bool halfDuplex = caller->identity().kind == SimKind::KdxHf;
    auto *link = new AirLink(caller, called, halfDuplex, caller->knobs().airBytesPerSecond, &m_trace);
    // The link ends itself through end(), which schedules its deletion.
    link->setParent(this);
    caller->linkUp(link, called->call(), true);
    called->linkUp(link, caller->call(), false);
    link->framesQueued(); // data the caller queued while calling
}
