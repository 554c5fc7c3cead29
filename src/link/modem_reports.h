#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <array>
#include <optional>

// Readers of the texts the modem reports: link reports on the data channel,
// monitored packet-radio frame headers and the link-status line.

// --- link reports ---

// The peer named by a " CONNECTED " report.
struct PeerCall
{
    QByteArray report;   // the report reduced to the peer's call and path
    QByteArray path;     // strHisCallPath: call and path, " via " shortened to a blank
    QByteArray callOnly; // strHisCallOnly: the call alone, up to the first blank
};

// The text after " to " (the whole report without one), less a "4:" channel
// prefix, cut before " - ", blanks at either end removed.
PeerCall PeerCallFromConnectReport(const QByteArray &report);

// " on 14.10750 MHz" for a frequency in MHz, nothing for 0 (none set).
QByteArray QrgSuffix(double mhz);

// --- monitored packet-radio frames ---

// Direction of a monitored frame between this station and its peer.
enum TSimEchoDir : quint8 { sedUNKNOWN, sedIN, sedOut };

inline constexpr quint8 kSequenceNumbers = 8; // frames are numbered modulo 8

// sedOut for a frame from myCall to hisCall, sedIN for one the other way.
TSimEchoDir MonitorDirection(const QByteArray &header, const QByteArray &myCall, const QByteArray &hisCall);

// The control field: the header's text after "ctl ", empty without one.
QByteArray MonitorControlField(const QByteArray &header);

// The receive number a frame acknowledges ("I" + N(R), "RR", "RNR" or "REJ"
// + N(R)); nothing for another control field or a number outside 0..7.
std::optional<quint8> AcknowledgedNumber(const QByteArray &control);

// The send number of an I-frame ("I" + N(R) + N(S)); nothing for another
// control field or a number outside 0..7.
std::optional<quint8> SendNumber(const QByteArray &control);

// --- link status ---

using TLinkStatusNumbers = std::array<quint8, 8>; // bytLS

// Reads the blank-separated decimal numbers of a link-status line into the
// slots from slot 0, each as its low eight bits; numbers beyond the eighth are
// ignored and slots the line doesn't reach keep their values. A piece that is
// no decimal number ends the reading: false, the slots before it stored.
bool ParseLinkStatus(const QByteArray &line, TLinkStatusNumbers &numbers);
