#include "sample_block_math.h"

#include "python_runner.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr int kBlock = 1024;
constexpr int kHighest = kBlock - 1;
constexpr int kModemRate = 9600;

using Samples = std::vector<qint16>;

int strongestBin(const Samples &spectrum, int from, int to)
{
    return static_cast<int>(std::max_element(spectrum.begin() + from, spectrum.begin() + to) - spectrum.begin());
}

Samples sine(int frequency, int amplitude, int length = kBlock, int rate = kModemRate)
{
    Samples block(static_cast<size_t>(length));
    GenerateSine(block, length - 1, rate, frequency, amplitude);
    return block;
}

} // namespace

TEST(Spectrum, ToneOf1500HzPeaksInBin160WithItsLevel)
{
    // 1500 Hz is exactly bin 160 at 9.375 Hz per bin: all power in that bin
    // and its mirror; magnitude = peak × n / 2.
    Samples spectrum = sine(1500, 100);
    SpectrumMagnitude(spectrum, kHighest);
    EXPECT_EQ(strongestBin(spectrum, 0, 512), 160);
    EXPECT_EQ(strongestBin(spectrum, 512, kBlock), kBlock - 160);
    // Within 1 %; the other bins carry only the rounding of the samples to
    // integers, at least 40 dB down.
    EXPECT_NEAR(spectrum[160], 50 * kBlock / 2, 256);
    for (int k = 0; k < 512; ++k) {
        if (k == 160)
            continue;
        EXPECT_LT(spectrum[static_cast<size_t>(k)], 256) << "bin " << k;
    }
}

TEST(Spectrum, ModemPipelinePutsEveryToneInItsBin)
{
    // The audio tool's path: Hamming window, then log power at scale 8, first 320 bins.
    for (int frequency : {600, 1500, 2400, 2990}) {
        Samples block = sine(frequency, 32767);
        ApplyHammingWindow(block, kHighest);
        SpectrumLogPower(block, kHighest, 8);
        const int bin = strongestBin(block, 0, 320);
        EXPECT_NEAR(bin, frequency / 9.375, 0.51) << frequency;
    }
}

TEST(Spectrum, LogPowerOfAFullScaleToneHasItsLevel)
{
    // Peak 16383.5, Hamming coherent gain 0.54: |X| ≈ 16383.5 · 512 · 0.54.
    Samples block = sine(1500, 32767);
    ApplyHammingWindow(block, kHighest);
    SpectrumLogPower(block, kHighest, 8);
    const double magnitude = 16383.5 * 512 * 0.54;
    EXPECT_NEAR(block[160], std::log(magnitude * magnitude) * 8, 1);
}

TEST(Spectrum, ImpulseAndConstantBlocks)
{
    Samples impulse(8);
    impulse[0] = 3;
    Samples magnitudes = impulse;
    SpectrumMagnitude(magnitudes, 7);
    EXPECT_EQ(magnitudes, Samples(8, 3));

    Samples logPowers = impulse;
    SpectrumLogPower(logPowers, 7, 8);
    EXPECT_EQ(logPowers, Samples(8, static_cast<qint16>(std::trunc(std::log(9.0) * 8)))); // 17

    // A constant block has power only at DC; the empty bins have no log and read 0.
    Samples constant(8, 1);
    SpectrumMagnitude(constant, 7);
    EXPECT_EQ(constant, (Samples{8, 0, 0, 0, 0, 0, 0, 0}));
    constant.assign(8, 1);
    SpectrumLogPower(constant, 7, 10);
    EXPECT_EQ(constant, (Samples{static_cast<qint16>(std::trunc(std::log(64.0) * 10)), 0, 0, 0, 0, 0, 0, 0}));
}

TEST(Spectrum, SilentBlockGivesZeroNotTheLogOfZero)
{
    for (long double scale : {8.0L, 0.5L, -3.0L}) {
        Samples block(kBlock, 0);
        SpectrumLogPower(block, kHighest, scale);
        EXPECT_EQ(block, Samples(kBlock, 0));
        SpectrumMagnitude(block, kHighest);
        EXPECT_EQ(block, Samples(kBlock, 0));
    }
}

TEST(Spectrum, ValuesBeyondSixteenBitsSaturate)
{
    // A full-scale constant block has a DC magnitude of 32767 · 1024.
    Samples block(kBlock, 32767);
    SpectrumMagnitude(block, kHighest);
    EXPECT_EQ(block[0], 32767);
    EXPECT_EQ(block[1], 0);

    Samples impulse(4);
    impulse[0] = 3; // ln 9 ≈ 2.197 per unit of scale
    Samples big = impulse;
    SpectrumLogPower(big, 3, 20000);
    EXPECT_EQ(big, Samples(4, 32767));
    Samples negative = impulse;
    SpectrumLogPower(negative, 3, -20000);
    EXPECT_EQ(negative, Samples(4, -32768));
}

TEST(Spectrum, PowerBelowOneGivesNegativeLogTruncatedTowardsZero)
{
    // An impulse of 1 has power 1 everywhere (log 0); scale −1 keeps ln 9 negative.
    Samples ones(4);
    ones[0] = 1;
    SpectrumLogPower(ones, 3, 8);
    EXPECT_EQ(ones, Samples(4, 0));
    Samples threes(4);
    threes[0] = 3;
    SpectrumLogPower(threes, 3, -1);
    EXPECT_EQ(threes, Samples(4, -2)); // −2.197 → −2
}

TEST(Spectrum, NonPowerOfTwoBlockUsesTheDirectTransform)
{
    // 1000 samples, tone at bin 100 of 1000 (960 Hz at 9600 Hz).
    Samples block = sine(960, 100, 1000);
    SpectrumMagnitude(block, 999);
    EXPECT_EQ(strongestBin(block, 0, 500), 100);
    EXPECT_NEAR(block[100], 50 * 500, 250);
}

TEST(Spectrum, MatchesAnIndependentDirectTransformInPython)
{
    // A two-tone between bins, windowed: power leaks into every bin, so every
    // bin's value is checked against a plain double-precision sum.
    Samples block(kBlock);
    GenerateTwoTone(block, kHighest, kModemRate, 703, 2213, 120);
    ApplyHammingWindow(block, kHighest);
    Samples magnitudes = block;
    SpectrumMagnitude(magnitudes, kHighest);
    Samples logPowers = block;
    SpectrumLogPower(logPowers, kHighest, 8);

    QStringList input;
    for (qint16 s : block)
        input << QString::number(s);
    const QString script = QStringLiteral(R"(
import cmath, math, sys
x = [int(v) for v in sys.stdin.read().split()]
n = len(x)
tw = [cmath.exp(2j * math.pi * m / n) for m in range(n)]
mags, logs = [], []
for k in range(n):
    s = sum(x[j] * tw[(j * k) % n] for j in range(n) if x[j])
    p = s.real * s.real + s.imag * s.imag
    mags.append(int(math.sqrt(p)))
    logs.append(0 if s.real == 0 or p == 0 else int(math.log(p) * 8))
print(' '.join(map(str, mags)))
print(' '.join(map(str, logs)))
)");
    QString error;
    const std::optional<QByteArray> out = runPython(script, input.join(QLatin1Char(' ')).toLatin1(), &error, 60000);
    ASSERT_TRUE(out.has_value()) << error.toStdString();
    const QList<QByteArray> lines = out->trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2);
    const QList<QByteArray> pythonMagnitudes = lines[0].split(' ');
    const QList<QByteArray> pythonLogs = lines[1].split(' ');
    ASSERT_EQ(pythonMagnitudes.size(), kBlock);
    ASSERT_EQ(pythonLogs.size(), kBlock);
    int exact = 0;
    for (int k = 0; k < kBlock; ++k) {
        // Truncation may fall on either side of an integer between precisions.
        EXPECT_NEAR(magnitudes[static_cast<size_t>(k)], pythonMagnitudes[k].toInt(), 1) << "bin " << k;
        EXPECT_NEAR(logPowers[static_cast<size_t>(k)], pythonLogs[k].toInt(), 1) << "bin " << k;
        exact += magnitudes[static_cast<size_t>(k)] == pythonMagnitudes[k].toInt() ? 1 : 0;
    }
    EXPECT_GT(exact, kBlock - 10);
    EXPECT_NEAR(strongestBin(magnitudes, 0, 320), 703 / 9.375, 0.51);
}

TEST(SampleBlocks, HighestIndexBoundsTheBlockAndNeverOverruns)
{
    // Only the first 8 of 16 samples form the block; the rest stay.
    Samples block(16, 7);
    SpectrumMagnitude(block, 7);
    EXPECT_EQ(block, (Samples{56, 0, 0, 0, 0, 0, 0, 0, 7, 7, 7, 7, 7, 7, 7, 7}));

    // A highest index past the end is held to the end of the block.
    Samples shortBlock(4, 7);
    SpectrumMagnitude(shortBlock, kHighest);
    EXPECT_EQ(shortBlock, (Samples{28, 0, 0, 0}));
    Samples tone(4);
    GenerateSine(tone, 1 << 30, 9600, 2400, 32767);
    EXPECT_EQ(tone, (Samples{0, 16384, 0, -16384}));

    // Below 0: an empty block, nothing changes.
    Samples untouched(4, 7);
    SpectrumMagnitude(untouched, -1);
    SpectrumLogPower(untouched, -5, 8);
    ApplyHammingWindow(untouched, -1);
    GenerateSine(untouched, -1, 9600, 1500, 100);
    GenerateTwoTone(untouched, std::numeric_limits<int>::min(), 9600, 1500, 600, 100);
    EXPECT_EQ(untouched, Samples(4, 7));
    SpectrumMagnitude(std::span<qint16>(), 1023);
}

TEST(HammingWindow, FactorsAlongTheBlock)
{
    Samples block(kBlock, 10000);
    ApplyHammingWindow(block, kHighest);
    EXPECT_EQ(block[0], 800);       // 0.08
    EXPECT_EQ(block[256], 5400);    // 0.54
    EXPECT_EQ(block[512], 10000);   // 1.0 at N/2: N, not N − 1, in the denominator
    EXPECT_EQ(block[768], 5400);
    EXPECT_EQ(block[1023], 800);    // 0.54 − 0.46·cos(2π·1023/1024) ≈ 0.0800087
    for (int i = 1; i < 512; ++i)
        EXPECT_NEAR(block[static_cast<size_t>(i)], block[static_cast<size_t>(kBlock - i)], 1) << i;
    for (int i = 0; i < kBlock; ++i) {
        const double factor = 0.54 - 0.46 * std::cos(2 * std::numbers::pi * i / kBlock);
        EXPECT_NEAR(block[static_cast<size_t>(i)], 10000 * factor, 1) << i;
    }
}

TEST(HammingWindow, TruncatesTowardsZeroOnBothSigns)
{
    Samples block{10001, -10001, 32767, -32768};
    ApplyHammingWindow(block, 3); // factors 0.08, 0.54, 1.0, 0.54
    EXPECT_EQ(block, (Samples{800, -5400, 32767, -17694}));
}

TEST(TestTones, SineValuesRoundHalfToEven)
{
    // A quarter of the sample rate: 0, peak, 0, −peak. 32767 / 2 = 16383.5 → 16384.
    Samples block(8);
    GenerateSine(block, 7, 9600, 2400, 32767);
    EXPECT_EQ(block, (Samples{0, 16384, 0, -16384, 0, 16384, 0, -16384}));
    GenerateSine(block, 7, 9600, 2400, 32765); // 16382.5 → 16382
    EXPECT_EQ(block, (Samples{0, 16382, 0, -16382, 0, 16382, 0, -16382}));
    GenerateSine(block, 7, 9600, 1200, 20000); // sin(π/4) · 10000
    EXPECT_EQ(block, (Samples{0, 7071, 10000, 7071, 0, -7071, -10000, -7071}));
}

TEST(TestTones, NoFrequencyOrNoSampleRateGivesSilence)
{
    // The track bar at 0 Hz, and a sample rate of 0 that would divide by zero.
    for (auto [fs, f] : {std::pair{11025, 0}, std::pair{0, 1500}, std::pair{0, 0}}) {
        Samples block(kBlock, 5);
        GenerateSine(block, kHighest, fs, f, 32767);
        EXPECT_EQ(block, Samples(kBlock, 0)) << fs << " " << f;
        block.assign(kBlock, 5);
        GenerateTwoTone(block, kHighest, fs, f, f, 32767);
        EXPECT_EQ(block, Samples(kBlock, 0)) << fs << " " << f;
    }
}

TEST(TestTones, TwoToneIsTheSumOfItsSines)
{
    Samples twoTone(kBlock);
    GenerateTwoTone(twoTone, kHighest, kModemRate, 1500, 0, 32767);
    EXPECT_EQ(twoTone, sine(1500, 32767));

    GenerateTwoTone(twoTone, kHighest, kModemRate, 600, 2400, 100);
    Samples spectrum = twoTone;
    SpectrumMagnitude(spectrum, kHighest);
    EXPECT_EQ(strongestBin(spectrum, 0, 160), 64);   // 600 Hz
    EXPECT_EQ(strongestBin(spectrum, 160, 512), 256); // 2400 Hz
    EXPECT_NEAR(spectrum[64], spectrum[256], 256);
}

TEST(TestTones, LevelsBeyondSixteenBitsSaturate)
{
    Samples block(8);
    GenerateTwoTone(block, 7, 9600, 2400, 2400, 32767); // (1 + 1) · 16383.5 fits exactly
    EXPECT_EQ(block[1], 32767);
    EXPECT_EQ(block[3], -32767);
    GenerateTwoTone(block, 7, 9600, 2400, 2400, 40000);
    EXPECT_EQ(block[1], 32767);
    EXPECT_EQ(block[3], -32768);
    GenerateSine(block, 7, 9600, 2400, std::numeric_limits<qint32>::max());
    EXPECT_EQ(block[1], 32767);
    EXPECT_EQ(block[3], -32768);
}

TEST(SmoothSample, WeighsOldAgainstNew)
{
    struct Case
    {
        qint16 value;
        qint16 newValue;
        long double f;
        qint16 expected;
    };
    const Case cases[] = {
        {100, 200, 0.5L, 150},
        {0, 1, 0.5L, 0},             // 0.5 → 0, ties to even
        {0, 3, 0.5L, 2},             // 1.5 → 2
        {-5, 0, 0.5L, -2},           // −2.5 → −2
        {10, 20, 0.7L, 13},          // the audio tool's default filter of 70 %
        {1000, 0, 0.95L, 950},       // the min/max readouts' factor
        {123, -456, 0, -456},        // filter 0 %: the new value
        {123, -456, 1, 123},         // filter 100 %: the old value
        {-32768, 32767, 0.5L, 0},    // −0.5 → 0
        {32767, -32768, 2, 32767},   // out of range: saturated, not wrapped
        {-32768, 32767, 2, -32768},
    };
    for (const Case &c : cases) {
        qint16 value = c.value;
        SmoothSample(value, c.newValue, c.f);
        EXPECT_EQ(value, c.expected) << c.value << " " << c.newValue << " " << static_cast<double>(c.f);
    }
}

TEST(DecibelRatios, KnownValues)
{
    EXPECT_NEAR(RatioToDb(32767, 65535), -3.0103662262355, 1e-12);
    EXPECT_NEAR(RatioToDbV(32767, 65535), -6.0207324524710, 1e-12);
    EXPECT_NEAR(RatioToDbu(18011, 65535), -9.0002594038142, 1e-12);
    EXPECT_EQ(RatioToDb(65535, 65535), 0);
    EXPECT_EQ(RatioToDbV(65535, 65535), 0);
    EXPECT_NEAR(RatioToDbu(65535, 65535), 2.2184501469987, 1e-12);
    EXPECT_NEAR(RatioToDb(10, 1), 10, 1e-12);
    EXPECT_NEAR(RatioToDbV(10, 1), 20, 1e-12);
    EXPECT_NEAR(RatioToDbV(-10, -1), 20, 1e-12);
    EXPECT_NEAR(RatioToDb(1, 65535), -48.164733, 1e-6); // smallest level step
}

TEST(DecibelRatios, DbuIsDbvPlusTheReferenceOffset)
{
    for (auto [a, b] : {std::pair{1, 65535}, std::pair{2, 2}, std::pair{65535, 7}, std::pair{12345, 54321}})
        EXPECT_NEAR(RatioToDbu(a, b) - RatioToDbV(a, b), 20 * std::log10(1 / 0.7746), 1e-12) << a << "/" << b;
}

TEST(DecibelRatios, NoLevelReadsMinusInfinity)
{
    // A silent level (the peak before any block), no reference, or a negative ratio.
    const double minusInfinity = -std::numeric_limits<double>::infinity();
    for (auto [a, b] : {std::pair{0, 65535}, std::pair{100, 0}, std::pair{0, 0}, std::pair{-1, 65535},
                        std::pair{5, -5}}) {
        EXPECT_EQ(RatioToDb(a, b), minusInfinity) << a << "/" << b;
        EXPECT_EQ(RatioToDbV(a, b), minusInfinity) << a << "/" << b;
        EXPECT_EQ(RatioToDbu(a, b), minusInfinity) << a << "/" << b;
    }
}
