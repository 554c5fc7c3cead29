/*
 * Carries frames between the two stations of one link, one frame at a time, timed by a single-shot
 * timer. pump() is the central step: it settles pending disconnects and changeovers, picks the
 * next sender, takes one frame from that station and starts the timer for the frame's air time.
 * When the timer fires, transmitNext() hands the frame over (VARNIK: data to the peer and an echo
 * to the sender; packet: monitor headers, data and an RR) and pumps again. end() stops the timer,
 * tells the stations and schedules the link's deletion, after which pump() does nothing.
 */
#include "air_link.h"

#include "modem_simulator.h"

// A negative rate is clamped to 0, which gives every frame zero air time.
AirLink::AirLink(ModemSimulator *caller, ModemSimulator *called, bool halfDuplex, int bytesPerSecond,
                 AirTrace *trace)
    : m_side{caller, called}
    , m_halfDuplex(halfDuplex)
    , m_bytesPerSecond(qMax(0, bytesPerSecond))
    , m_trace(trace)
{
    // Single shot because pump() starts it anew for each frame and reads isActive() as "a frame is
    // on the air".
    m_air.setSingleShot(true);
    m_air.setTimerType(Qt::PreciseTimer); // a frame's time on the air is what the trace measures
    connect(&m_air, &QTimer::timeout, this, &AirLink::transmitNext);
    if (m_trace)
        m_trace->record(AirTrace::Kind::Link, caller->call(), 0, called->call());
}

void AirLink::note(AirTrace::Kind kind, int side, const QByteArray &frame)
{
    if (m_trace)
        m_trace->record(kind, m_side[side]->call(), frame.size(), {},
                        kind == AirTrace::Kind::Arrived ? frame : QByteArray());
}

int AirLink::sideOf(const ModemSimulator *station) const
{
    // Any pointer other than side 0, including a station not on this link, counts as side 1.
    return station == m_side[0] ? 0 : 1;
}

ModemSimulator *AirLink::peerOf(const ModemSimulator *station) const
{
    return m_side[1 - sideOf(station)];
}

bool AirLink::isSending(const ModemSimulator *station) const
{
    // In full duplex every station sends; in half duplex only the side holding the turn.
    return !m_halfDuplex || sideOf(station) == m_iss;
}

void AirLink::framesQueued()
{
    pump();
}

void AirLink::requestChangeover(ModemSimulator *station)
{
    const int side = sideOf(station);
    if (!m_halfDuplex || side != m_iss)
        return; // only the sending side can hand the turn over
    // The turn does not pass here: settleRequests() hands it over only once this side is drained.
    m_changeoverPending[side] = true;
    note(AirTrace::Kind::Changeover, side);
    pump();
}

void AirLink::requestDisconnect(ModemSimulator *station)
{
    // The link ends only after this side has nothing queued and nothing on the air.
    m_disconnectPending[sideOf(station)] = true;
    pump();
}

void AirLink::disconnectNow(ModemSimulator *)
{
    end(End::Disconnected);
}

void AirLink::fail()
{
    end(End::LinkFailure);
}

void AirLink::stationGone(ModemSimulator *station)
{
    end(End::LinkFailure, station);
}

bool AirLink::drained(int side) const
{
    // Drained means no queued frames and no frame of this side still on the air.
    return !m_side[side]->hasAirFrames() && m_inFlightFrom != side;
}

void AirLink::settleRequests()
{
    for (int side = 0; side < 2; ++side) {
        // end() sets m_ended, so the pump() that called this stops right after.
        if (m_disconnectPending[side] && drained(side)) {
            end(End::Disconnected);
            return;
        }
    }
    // Full duplex has no turn; in half duplex a frame in flight finishes before the turn can move.
    if (!m_halfDuplex || !drained(m_iss))
        return;
    const int irs = 1 - m_iss;
    // The receiving side with "#PD 1" takes the turn for its own data.
    const bool breakIn = m_side[irs]->autoChangeover() && m_side[irs]->hasAirFrames();
    // Example: side 0 holds the turn, asked for a changeover and is drained, so m_iss becomes 1
    // and a Turn is traced for side 1.
    if (m_changeoverPending[m_iss] || breakIn) {
        m_changeoverPending[m_iss] = false;
        m_iss = irs;
        note(AirTrace::Kind::Turn, irs);
    }
}

int AirLink::nextSender() const
{
    if (m_halfDuplex)
        return m_side[m_iss]->hasAirFrames() ? m_iss : -1;
    // m_lastSender starts at 1, so side 0 goes first; with data on both sides they alternate frame
    // by frame.
    const int first = 1 - m_lastSender; // take turns when both have data
    if (m_side[first]->hasAirFrames())
        return first;
    return m_side[m_lastSender]->hasAirFrames() ? m_lastSender : -1;
}

void AirLink::pump()
{
    // Calls while a frame is on the air are not lost: transmitNext() pumps again when it lands.
    if (m_ended || m_air.isActive())
        return;
    settleRequests();
    // settleRequests() may have ended the link.
    if (m_ended)
        return;
    const int sender = nextSender();
    if (sender < 0)
        return;
    m_inFlightFrom = sender;
    m_inFlight = m_side[sender]->takeAirFrame();
    note(AirTrace::Kind::OnAir, sender, m_inFlight);
    // Example: a 120-byte frame at 300 bytes/s stays 120 * 1000 / 300 = 400 ms on the air; the
    // product is taken in 64 bits before dividing.
    const qint64 ms = m_bytesPerSecond > 0 ? qint64(m_inFlight.size()) * 1000 / m_bytesPerSecond : 0;
    m_air.start(int(ms));
}

void AirLink::transmitNext()
{
    const int sender = m_inFlightFrom;
    const QByteArray frame = m_inFlight;
    // Cleared before delivery so that drained() sees the sender free when the final pump() settles
    // requests.
    m_inFlightFrom = -1;
    m_inFlight.clear();
    m_lastSender = sender;
    note(AirTrace::Kind::Arrived, sender, frame);
    if (m_halfDuplex)
        carryVarnik(sender, frame);
    else
        carryPacket(sender, frame);
    pump();
}

void AirLink::carryVarnik(int sender, const QByteArray &frame)
{
    m_side[1 - sender]->deliverData(frame);
    m_side[sender]->deliverEcho(frame);
}

void AirLink::carryPacket(int sender, const QByteArray &frame)
{
    const int receiver = 1 - sender;
    ModemSimulator *from = m_side[sender];
    ModemSimulator *to = m_side[receiver];

    const quint8 sendNumber = m_sendNumber[sender];
    // Send numbers run modulo 8, so 7 is followed by 0.
    m_sendNumber[sender] = (sendNumber + 1) % 8;
    // The first frame from side 0 gives "ctl I00^": receive count 0, send number 0.
    const QByteArray iHeader = "fm " + from->call() + " to " + to->call() + " ctl I"
                               + QByteArray::number(m_receiveNumber[sender]) + QByteArray::number(sendNumber)
                               + "^ pid F0";
    from->deliverMonitor(iHeader, frame);
    to->deliverMonitor(iHeader, frame);
    to->deliverData(frame);

    // The receiver counts frames modulo 8 and acknowledges with the new count, so that first frame
    // is answered by "ctl RR1v".
    m_receiveNumber[receiver] = (m_receiveNumber[receiver] + 1) % 8;
    const QByteArray rrHeader = "fm " + to->call() + " to " + from->call() + " ctl RR"
                                + QByteArray::number(m_receiveNumber[receiver]) + "v";
    to->deliverMonitor(rrHeader);
    from->deliverMonitor(rrHeader);
}

void AirLink::end(End how, const ModemSimulator *silentSide)
{
    // Only the first call counts; later fail() or stationGone() calls are ignored.
    if (m_ended)
        return;
    m_ended = true;
    // Stops the timer so a frame still on the air never arrives.
    m_air.stop();
    if (m_trace)
        m_trace->record(AirTrace::Kind::End, m_side[0]->call(), 0, m_side[1]->call());
    const QByteArray word = how == End::Disconnected ? "DISCONNECTED fm" : "LINK FAILURE with";
    for (ModemSimulator *station : m_side) {
        // The station that went away is not told.
        if (station != silentSide)
            station->linkDown(word);
    }
    // Deleted on return to the event loop, since end() can run inside transmitNext(), which still
    // uses the link afterwards.
    deleteLater();
}
