/*
 * Builds the 44-byte little-endian header field by field. The header, the sample bytes and, for an
 * odd byte count, one zero pad byte are written through WholeFile in one pass. WriteWaveFile
 * checks the format and the length before building the header; WaveFileHeader itself takes its
 * arguments as given.
 */
#include "wave_file.h"

#include "whole_file.h"

#include <QtEndian>

namespace {

void append32(QByteArray &bytes, quint32 value)
{
    char le[4];
    qToLittleEndian(value, le);
    bytes.append(le, 4);
}

void append16(QByteArray &bytes, quint16 value)
{
    char le[2];
    qToLittleEndian(value, le);
    bytes.append(le, 2);
}

bool formatMakesSense(int sampleRate, int channels, int bitsPerSample)
{
    return sampleRate > 0 && channels > 0 && channels <= 16 && bitsPerSample > 0 && bitsPerSample % 8 == 0
           && bitsPerSample <= 32;
}

} // namespace

QByteArray WaveFileHeader(int sampleRate, int channels, int bitsPerSample, quint32 dataBytes)
{
    // Bytes per sample frame: 2 channels at 16 bits give 4, so at 9600 samples a second the byte
    // rate written below is 38400.
    const quint16 blockAlign = static_cast<quint16>(channels * bitsPerSample / 8);
    const quint32 padding = dataBytes % 2; // chunks end on an even offset
    QByteArray header;
    header.reserve(44);
    header.append("RIFF");
    // The RIFF size counts everything after this field: the 36 header bytes that follow plus the
    // data and its pad byte. The data chunk size below leaves the pad out.
    append32(header, 36 + dataBytes + padding);
    header.append("WAVE");
    header.append("fmt ");
    append32(header, 16);
    append16(header, 1); // PCM
    append16(header, static_cast<quint16>(channels));
    append32(header, static_cast<quint32>(sampleRate));
    append32(header, static_cast<quint32>(sampleRate) * blockAlign);
    append16(header, blockAlign);
    append16(header, static_cast<quint16>(bitsPerSample));
    header.append("data");
    append32(header, dataBytes);
    return header;
}

bool WriteWaveFile(const QString &path, int sampleRate, int channels, int bitsPerSample, const QByteArray &data,
                   QString *error)
{
    auto fail = [error](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (!formatMakesSense(sampleRate, channels, bitsPerSample))
        return fail(QStringLiteral("No sound format: %1 samples per second, %2 channels, %3 bits.")
                        .arg(sampleRate)
                        .arg(channels)
                        .arg(bitsPerSample));
    // This limit keeps 36 + dataBytes + padding within 32 bits, so the RIFF size field cannot
    // wrap.
    if (data.size() > kMaxWaveDataBytes)
        return fail(QStringLiteral("The recording is too long for a wave file."));

    const auto dataBytes = static_cast<quint32>(data.size());
    return WholeFile::write(path, [&](WholeFile::Output &file) {
        // The pad byte is written only for an odd count. The && chain stops at the first failed
        // write, and its false goes back to WholeFile.
        return file.write(WaveFileHeader(sampleRate, channels, bitsPerSample, dataBytes)) && file.write(data)
               && (dataBytes % 2 == 0 || file.write(QByteArrayView("\0", 1)));
    }, {}, error).inPlace();
}
