#pragma once

#include <QByteArray>
#include <QtGlobal>

// One answer of the modem in host mode: channel, answer code, payload.
// Codes: 0 nothing / ok, 1 text, 2 error text, 3 link report, 4 monitor
// header alone, 5 monitor header with data to follow, 6 monitor data,
// 7 received data, 8 echo of sent data.
struct HostAnswer
{
    quint8 channel = 0;
    quint8 code = 0;
    QByteArray payload;

    static HostAnswer ok(quint8 channel) { return {channel, 0, {}}; }
    static HostAnswer text(quint8 channel, const QByteArray &text) { return {channel, 1, text}; }

    // Codes 1 to 5 carry a NUL-ended text, 6 to 8 a length byte and data.
    static bool isText(quint8 code) { return code >= 1 && code <= 5; }
    static bool isData(quint8 code) { return code >= 6 && code <= 8; }
    // The most a data answer carries: 256 bytes plain, 1024 with CRC (the two
    // extra length bits sit in the code byte).
    static int maxData(bool crc) { return crc ? 1024 : 256; }
};

// The bytes of an answer on the wire. With CRC: header, stuffing, CRC (a
// corrupted CRC when asked, for fault tests).
QByteArray EncodeHostAnswer(const HostAnswer &answer, bool crc, bool corruptCrc = false);

// The CRC-mode request that the PC repeat its last frame.
QByteArray RepeatRequestBytes();
