#pragma once

#include "air_trace.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

class ModemSimulator;

// One link on the ether between a calling and a called station. It moves the
// frames of each station's sending buffer to the other side, one frame at a
// time at the configured byte rate. The KDX HF link is half-duplex: only the
// sending side (ISS) transmits, and a changeover ("%O") hands the turn over
// once its buffer is drained; a receiving side with "#PD 1" and data of its
// own takes the turn by itself then. Packet-radio links send both ways and number
// their I-frames modulo 8, acknowledged with RR frames.
class AirLink : public QObject
{
    Q_OBJECT

public:
    enum class End { Disconnected, LinkFailure };

    // trace (may be null) records what the link carries and when.
    AirLink(ModemSimulator *caller, ModemSimulator *called, bool halfDuplex, int bytesPerSecond,
            AirTrace *trace = nullptr);

    ModemSimulator *peerOf(const ModemSimulator *station) const;
    // The side that sends information (ISS); in packet radio both do.
    bool isSending(const ModemSimulator *station) const;

    // Calls from the stations.
    void framesQueued();
    void requestChangeover(ModemSimulator *station);
    void requestDisconnect(ModemSimulator *station);
    void disconnectNow(ModemSimulator *station);
    void fail();
    // A station went away: its peer loses the link.
    void stationGone(ModemSimulator *station);

private:
    int sideOf(const ModemSimulator *station) const;
    bool drained(int side) const;
    int nextSender() const;
    void pump();
    void settleRequests();
    void transmitNext();
    void carryVarnik(int sender, const QByteArray &frame);
    void carryPacket(int sender, const QByteArray &frame);
    void end(End how, const ModemSimulator *silentSide = nullptr);
    void note(AirTrace::Kind kind, int side, const QByteArray &frame = {});

    ModemSimulator *m_side[2];
    bool m_halfDuplex;
    int m_bytesPerSecond;
    int m_iss = 0;
    int m_lastSender = 1;
    bool m_changeoverPending[2] = {false, false};
    bool m_disconnectPending[2] = {false, false};
    quint8 m_sendNumber[2] = {0, 0};
    quint8 m_receiveNumber[2] = {0, 0};
    int m_inFlightFrom = -1;
    QByteArray m_inFlight;
    QTimer m_air;
    bool m_ended = false;
    AirTrace *m_trace = nullptr;
};
