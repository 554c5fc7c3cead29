/*
 * Cuts each block to its highest index plus one, works in long double and brings every result back
 * to 16 bits through one saturating conversion. Both spectrum routines share blockSpectrum, which
 * loads the samples as real parts and runs Fft in place with the root e^(+2πi/n). The three
 * decibel routines share ratioOf and decibels, so a zero reference and a ratio that is not
 * positive are each handled in one place.
 */
#include "sample_block_math.h"

#include "complex_transform.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr long double kPi = 3.141592653589793238462643383279502884L;
constexpr long double kTwoPi = 2 * kPi;
// The spectrum's root of unity takes 2π at double precision, as it always has.
constexpr long double kSpectrumTwoPi = 6.283185307179586L;
constexpr long double kDbuFactor = 1.2909888974954815L; // 1 / 0.7746

// highestIndex + 1 is formed in qint64 so INT_MAX cannot overflow, then clamped to [0, span size]:
// 1023 on a 512-sample span gives 512, and -1 gives 0.
qsizetype blockLength(std::span<qint16> samples, int highestIndex)
{
    const qint64 wanted = static_cast<qint64>(highestIndex) + 1;
    const auto available = static_cast<qint64>(samples.size());
    return static_cast<qsizetype>(std::clamp<qint64>(wanted, 0, available));
}

// Casting a NaN or out-of-range floating value to qint16 has no defined result, so those are
// caught first: 40000.5 becomes 32767 and NaN becomes 0.
qint16 saturated(long double whole)
{
    if (std::isnan(whole))
        return 0;
    if (whole >= 32767)
        return 32767;
    if (whole <= -32768)
        return -32768;
    return static_cast<qint16>(whole);
}

qint16 truncatedSample(long double value)
{
    return saturated(std::trunc(value));
}

// Nearest integer, ties to even: the default rounding mode of the FPU.
qint16 roundedSample(long double value)
{
    return saturated(std::nearbyint(value));
}

TComplexArray blockSpectrum(std::span<const qint16> block)
{
    const auto n = static_cast<qsizetype>(block.size());
    TComplexArray work(block.size());
    for (qsizetype i = 0; i < n; ++i)
        work[static_cast<size_t>(i)] = TComplex{static_cast<long double>(block[static_cast<size_t>(i)]), 0};
    const long double angle = kSpectrumTwoPi / static_cast<long double>(n);
    // The range is all of work from offset 0, so Fft cannot refuse it and its result needs no
    // check.
    Fft(work, n, 0, TComplex{std::cos(angle), std::sin(angle)});
    return work;
}

double decibels(long double factor, long double ratio)
{
    // Written as !(ratio > 0) so that NaN, zero and negative ratios all give minus infinity
    // without reaching log10.
    if (!(ratio > 0))
        return -std::numeric_limits<double>::infinity();
    return static_cast<double>(factor * std::log10(ratio));
}

long double ratioOf(qint32 a, qint32 b)
{
    if (b == 0)
        return 0; // no reference: no level
    return static_cast<long double>(a) / static_cast<long double>(b);
}

long double toneStep(qint32 fs, qint32 f)
{
    if (f == 0 || fs == 0)
        return 0;
    return kTwoPi * f / fs;
}

} // namespace

void SpectrumMagnitude(std::span<qint16> samples, int highestIndex)
{
    const std::span<qint16> block = samples.first(static_cast<size_t>(blockLength(samples, highestIndex)));
    if (block.empty())
        return;
    const TComplexArray bins = blockSpectrum(block);
    for (size_t k = 0; k < block.size(); ++k)
        block[k] = truncatedSample(std::sqrt(bins[k].re * bins[k].re + bins[k].im * bins[k].im));
}

void SpectrumLogPower(std::span<qint16> samples, int highestIndex, long double scale)
{
    const std::span<qint16> block = samples.first(static_cast<size_t>(blockLength(samples, highestIndex)));
    if (block.empty())
        return;
    const TComplexArray bins = blockSpectrum(block);
    for (size_t k = 0; k < block.size(); ++k) {
        // The power skips the square root, so ln(power)·scale equals 2·ln(magnitude)·scale.
        const long double power = bins[k].re * bins[k].re + bins[k].im * bins[k].im;
        // A bin without power has no logarithm; it reads 0 like a zero real part.
        if (bins[k].re == 0 || !(power > 0))
            block[k] = 0;
        else
            block[k] = truncatedSample(std::log(power) * scale);
    }
}

double RatioToDb(qint32 a, qint32 b)
{
    return decibels(10, ratioOf(a, b));
}

double RatioToDbV(qint32 a, qint32 b)
{
    return decibels(20, ratioOf(a, b));
}

double RatioToDbu(qint32 a, qint32 b)
{
    return decibels(20, ratioOf(a, b) * kDbuFactor);
}

void SmoothSample(qint16 &value, qint16 newValue, long double f)
{
    // f weighs the old value: value 100, newValue 200 and f 0.75 give 75 + 50 = 125.
    value = roundedSample(value * f + (1 - f) * newValue);
}

void GenerateSine(std::span<qint16> samples, int highestIndex, qint32 fs, qint32 f, qint32 amplitude)
{
    const std::span<qint16> block = samples.first(static_cast<size_t>(blockLength(samples, highestIndex)));
    const long double step = toneStep(fs, f);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = roundedSample(std::sin(i * step) * amplitude / 2);
}

void GenerateTwoTone(std::span<qint16> samples, int highestIndex, qint32 fs, qint32 f1, qint32 f2,
                     qint32 amplitude)
{
    const std::span<qint16> block = samples.first(static_cast<size_t>(blockLength(samples, highestIndex)));
    const long double s1 = toneStep(fs, f1);
    const long double s2 = toneStep(fs, f2);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = roundedSample((std::sin(i * s1) + std::sin(i * s2)) * amplitude / 2);
}

void ApplyHammingWindow(std::span<qint16> samples, int highestIndex)
{
    const std::span<qint16> block = samples.first(static_cast<size_t>(blockLength(samples, highestIndex)));
    // An empty block skips the loop, so an n of 0 is never divided by.
    const auto n = static_cast<long double>(block.size());
    for (size_t i = 0; i < block.size(); ++i) {
        const long double factor = 0.54L + 0.46L * std::cos(kTwoPi * i / n + kPi);
        block[i] = truncatedSample(block[i] * factor);
    }
}
