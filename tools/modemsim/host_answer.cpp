/*
 * Builds the wire bytes of one host-mode answer. answerBody() lays out channel, code and either a
 * NUL-ended text or a length byte with data; in plain mode those bytes go out as they are. In CRC
 * mode they are framed by two $AA, each $AA in the body and CRC is stuffed with $00, and the CRC
 * follows low byte first.
 */
#include "host_answer.h"

#include "crc16.h"

namespace {

QByteArray answerBody(const HostAnswer &answer, bool crc)
{
    QByteArray body;
    body.append(char(answer.channel));
    if (HostAnswer::isData(answer.code)) {
        // Example: 300 bytes in plain mode send 256 with length byte 255; an empty payload gives
        // size 1, length byte 0 and a single NUL.
        const int size = int(qBound(qsizetype(1), answer.payload.size(), qsizetype(HostAnswer::maxData(crc))));
        const int lengthLess1 = size - 1;
        // In CRC mode bits 8 and 9 of the length go to bits 4 and 5 of the code: 1024 bytes make
        // 1023, so the code gains 0x30 and the length byte is 0xFF.
        const quint8 code = quint8(answer.code | (crc ? ((lengthLess1 >> 8) & 0x03) << 4 : 0));
        body.append(char(code));
        body.append(char(lengthLess1 & 0xFF));
        body.append(answer.payload.left(size));
        if (answer.payload.isEmpty())
            body.append('\0'); // a data answer carries at least one byte
        return body;
    }
    body.append(char(answer.code));
    if (HostAnswer::isText(answer.code)) {
        body.append(answer.payload);
        body.append('\0');
    }
    return body;
}

void appendStuffed(QByteArray &out, quint8 byte)
{
    out.append(char(byte));
    // A stuffed $AA can't be read as the start of a new header.
    if (byte == 0xAA)
        out.append('\0');
}

} // namespace

QByteArray EncodeHostAnswer(const HostAnswer &answer, bool crc, bool corruptCrc)
{
    const QByteArray body = answerBody(answer, crc);
    if (!crc)
        return body;

    // The CRC covers the body before stuffing.
    quint16 check = Crc16OfBytes(body);
    // XOR with a nonzero mask always gives a CRC different from the true one.
    if (corruptCrc)
        check ^= 0x5A5A;
    QByteArray out("\xAA\xAA", 2);
    for (char c : body)
        appendStuffed(out, quint8(c));
    appendStuffed(out, quint8(check & 0xFF));
    appendStuffed(out, quint8(check >> 8));
    return out;
}

QByteArray RepeatRequestBytes()
{
    return QByteArray("\xAA\xAA\xAA\x55", 4);
}
