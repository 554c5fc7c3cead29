/*
 * Builds each sample from its low and high byte as an unsigned 16-bit value, then reads that as
 * signed: bytes FF 7F give 32767, and 00 80 give -32768.
 */
#include "audio_data.h"

#include <algorithm>

int StrToSamples(QByteArrayView bytes, std::span<qint16> samples)
{
    const auto count = static_cast<int>(std::min<qsizetype>(bytes.size() / 2, qsizetype(samples.size())));
    for (int i = 0; i < count; ++i) {
        const auto low = static_cast<quint8>(bytes[2 * i]);
        const auto high = static_cast<quint8>(bytes[2 * i + 1]);
        samples[static_cast<std::size_t>(i)] = static_cast<qint16>(static_cast<quint16>(low | (high << 8)));
    }
    return count;
}
