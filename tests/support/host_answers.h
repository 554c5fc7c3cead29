#pragma once

#include "crc16.h"

#include <QByteArray>
#include <QtGlobal>

// The modem's side of host-mode answers, built by hand as a modem writes them.

// Channel and code byte, then the rest as given.
inline QByteArray body(quint8 channel, quint8 code, const QByteArray &rest)
{
    QByteArray b;
    b.append(static_cast<char>(channel));
    b.append(static_cast<char>(code));
    b.append(rest);
    return b;
}

// A text answer (codes 1 to 5): the text ended by NUL.
inline QByteArray textBody(quint8 channel, quint8 code, const QByteArray &text)
{
    return body(channel, code, text + '\0');
}

// A data answer (codes 6 to 8): length byte, then the data; in CRC mode bits
// 4-5 of the code byte carry the length's top two bits.
inline QByteArray dataBody(quint8 channel, quint8 code, const QByteArray &data, bool crc = true)
{
    const int l = static_cast<int>(data.size()) - 1;
    const quint8 codeByte = crc ? static_cast<quint8>(code | ((l >> 8) << 4)) : code;
    return body(channel, codeByte, QByteArray(1, static_cast<char>(l & 0xFF)) + data);
}

// A CRC answer on the wire: header, the body and its CRC, $AA stuffed.
inline QByteArray crcAnswer(const QByteArray &body)
{
    const quint16 crc = Crc16OfBytes(body);
    QByteArray unstuffed = body;
    unstuffed.append(static_cast<char>(crc & 0xFF));
    unstuffed.append(static_cast<char>(crc >> 8));
    QByteArray wire("\xAA\xAA", 2);
    for (char c : unstuffed) {
        wire.append(c);
        if (static_cast<quint8>(c) == 0xAA)
            wire.append('\0');
    }
    return wire;
}
