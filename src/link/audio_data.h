#pragma once

#include <QByteArrayView>
#include <QtGlobal>

#include <array>
#include <span>

// One block of the modem's audio: signed 16-bit samples as the modem reads
// them (9600 a second), the unit the audio tool analyses.
inline constexpr int kAudioSamples = 1024;
inline constexpr int kAudioBlockBytes = 2 * kAudioSamples;

struct TAudioData
{
    std::array<qint16, kAudioSamples> aintAdc{};
};

// Little-endian byte pairs into samples, as many as both hold; a lone last
// byte is left over. Slots beyond the bytes keep their values. Returns the
// number of samples written.
int StrToSamples(QByteArrayView bytes, std::span<qint16> samples);
