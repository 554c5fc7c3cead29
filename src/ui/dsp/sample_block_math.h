#pragma once

#include <QtGlobal>

#include <span>

// Routines on blocks of signed 16-bit audio samples: spectra, the Hamming
// window, test tones, smoothing and decibel ratios. Plain numbers only: no
// widgets, no state.
//
// A block is passed with its highest index (1023 for 1024 samples); a highest
// index beyond the end of the span is held to the span, and one below 0 means
// an empty block. Results replace the samples; a result outside the 16-bit
// range is saturated to -32768 or 32767, never wrapped.

// Each sample becomes the truncated magnitude of its frequency bin.
void SpectrumMagnitude(std::span<qint16> samples, int highestIndex);

// Each sample becomes ln(power of its bin) × scale, truncated towards zero.
// A bin whose real part is exactly 0, or that carries no power at all, gives 0.
void SpectrumLogPower(std::span<qint16> samples, int highestIndex, long double scale);

// Level ratios of a against b: 10·log10(a/b), 20·log10(a/b) and the same
// against 0.7746 (dBu). A ratio that is no positive number (a is 0, b is 0,
// opposite signs) has no decibel value: the result is minus infinity, what a
// silent level reads.
double RatioToDb(qint32 a, qint32 b);
double RatioToDbV(qint32 a, qint32 b);
double RatioToDbu(qint32 a, qint32 b);

// value := round(value·f + (1 − f)·newValue), ties to even.
void SmoothSample(qint16 &value, qint16 newValue, long double f);

// A sine of frequency f at sample rate fs with peak amplitude / 2, starting at
// phase 0. A frequency or sample rate of 0 gives a silent block.
void GenerateSine(std::span<qint16> samples, int highestIndex, qint32 fs, qint32 f, qint32 amplitude);

// The sum of two such sines, each with peak amplitude / 2.
void GenerateTwoTone(std::span<qint16> samples, int highestIndex, qint32 fs, qint32 f1, qint32 f2,
                     qint32 amplitude);

// x[i] := trunc(x[i] × (0.54 − 0.46·cos(2π·i/N))), N the block length, so the
// first sample is scaled by 0.08 and the middle one by 1.
void ApplyHammingWindow(std::span<qint16> samples, int highestIndex);
