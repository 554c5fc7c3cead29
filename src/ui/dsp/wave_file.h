#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// PCM sound in a RIFF/WAVE file: the 44-byte header of a plain "fmt " and
// "data" chunk, little-endian.

// The most sample bytes one file can hold (its sizes are 32-bit).
inline constexpr qint64 kMaxWaveDataBytes = 0xFFFFFFFFLL - 36 - 1;

QByteArray WaveFileHeader(int sampleRate, int channels, int bitsPerSample, quint32 dataBytes);

// Header and samples, written to a temporary file and renamed into place, so
// no reader sees half a file. False, with the reason in *error, when the
// format makes no sense, the data are too long or the file can't be written.
bool WriteWaveFile(const QString &path, int sampleRate, int channels, int bitsPerSample, const QByteArray &data,
                   QString *error);
