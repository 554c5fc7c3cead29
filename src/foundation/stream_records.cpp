/*
 * Writes and reads length-prefixed string records on a QIODevice. The reader checks each stage. On
 * a failure with a random-access device, it seeks back to where the record began.
 */
#include "stream_records.h"

#include "ansi_codec.h"

#include <QtEndian>

namespace {

constexpr qsizetype kCountSize = 4;
constexpr quint32 kTopBit = 0x80000000u;

std::optional<QByteArray> failAndRewind(QIODevice &device, qint64 start)
{
    if (!device.isSequential())
        device.seek(start);
    return std::nullopt;
}

} // namespace

bool StreamWriteString(QIODevice &device, QByteArrayView text)
{
    // A size of 2^31 or more would set the top bit that readers reject, so it is refused before
    // anything is written.
    if (text.size() >= static_cast<qsizetype>(kTopBit))
        return false;
    char count[kCountSize];
    qToLittleEndian(static_cast<quint32>(text.size()), count);
    return device.write(count, kCountSize) == kCountSize
           && device.write(text.data(), text.size()) == text.size();
}

bool StreamWriteString(QIODevice &device, QStringView text)
{
    return StreamWriteString(device, QByteArrayView(AnsiCodec::fromUnicode(text)));
}

std::optional<QByteArray> StreamReadString(QIODevice &device)
{
    // A sequential device cannot seek, so start is unused there, and a failed read has consumed
    // whatever it read.
    const qint64 start = device.isSequential() ? 0 : device.pos();
    char countBytes[kCountSize];
    if (device.read(countBytes, kCountSize) != kCountSize)
        return failAndRewind(device, start);
    const quint32 count = qFromLittleEndian<quint32>(countBytes);
    // A damaged count such as 0x7FFFFFFF fails here, before the buffer is allocated.
    if ((count & kTopBit) != 0 || count > device.bytesAvailable())
        return failAndRewind(device, start);
    QByteArray text(static_cast<qsizetype>(count), Qt::Uninitialized);
    if (device.read(text.data(), count) != count)
        return failAndRewind(device, start);
    return text;
}
