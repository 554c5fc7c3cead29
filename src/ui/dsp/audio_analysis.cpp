/*
 * Computes level and spectrum figures for the meters. ScanAdcData finds the extremes and
 * peak-to-peak level of a sample block. ScanFftData copies and smooths the bins, keeping per-bin
 * peaks and the strongest and weakest bins. BarHeight and Brightness map values to pixels and to
 * 0–255. DecayPeaks, called once per kTimerMs tick, counts the held peaks down, so the hold counts
 * below are in ticks.
 */
#include "audio_analysis.h"

#include "sample_block_math.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Hold times of 2000 ms and 1000 ms expressed in timer ticks.
constexpr quint8 kLevelPeakTicks = 2000 / AudioAnalysis::kTimerMs;
constexpr quint8 kBinPeakTicks = 1000 / AudioAnalysis::kTimerMs;
constexpr long double kMinMaxSmoothing = 0.95L;

// Nearest integer, ties to even.
long long rounded(double value)
{
    return std::llrint(value);
}

// For example, with 1024 samples available: an index of 511 gives 512, -1 gives 0, and 5000 gives
// 1024.
std::size_t blockLength(std::size_t available, int highestIndex)
{
    return static_cast<std::size_t>(std::clamp<qint64>(qint64(highestIndex) + 1, 0, qint64(available)));
}

// Counts a held peak down; once it has run out, the value falls by the step
// (by 1 when it is at or below the threshold).
void decay(TPeakData &peak, quint16 threshold, quint16 step)
{
    // For the level peak (threshold 500, step 500), a value of 700 whose hold has run out falls to
    // 200 on the next tick, and then by 1 per tick.
    if (peak.PeakCount > 0)
        --peak.PeakCount;
    if (peak.PeakCount != 0)
        return;
    if (peak.PeakValue > threshold)
        peak.PeakValue = static_cast<quint16>(peak.PeakValue - step);
    else if (peak.PeakValue > 0)
        --peak.PeakValue;
}

quint16 binFrequency(quint16 bin)
{
    return static_cast<quint16>(rounded(bin * AudioAnalysis::kHzPerBin));
}

} // namespace

void AudioAnalysis::ScanAdcData(std::span<const qint16> samples, int highestIndex)
{
    // The extremes start at the opposite ends of the range, so any sample replaces them. An empty
    // block leaves them at 32767 and -32768.
    AdcAmpMin = 32767;
    AdcAmpMax = -32768;
    for (qint16 sample : samples.first(blockLength(samples.size(), highestIndex))) {
        AdcAmpMin = std::min(AdcAmpMin, sample);
        AdcAmpMax = std::max(AdcAmpMax, sample);
    }
    // If both extremes are 0, they become -1 and 1, and the level reads 2.
    if (AdcAmpMin == 0)
        AdcAmpMin = -1;
    if (AdcAmpMax == 0)
        AdcAmpMax = 1;
    // Both extremes at -32768 would be 65536: the full scale is the most a
    // level can read.
    const int peakToPeak = std::abs(int(AdcAmpMin)) + std::abs(int(AdcAmpMax));
    // For example, -32768 and 32767 give 65535, which is also what an empty block yields.
    AdcAmpAbs = static_cast<quint16>(std::min(peakToPeak, 65535));
    // A new highest level is held for kLevelPeakTicks ticks before it starts to fall.
    if (AdcAmpAbs > AdcAmpAbsPeak.PeakValue) {
        AdcAmpAbsPeak.PeakValue = AdcAmpAbs;
        AdcAmpAbsPeak.PeakCount = kLevelPeakTicks;
    }
}

void AudioAnalysis::ScanFftData(std::span<const qint16> spectrum, int smoothPercent)
{
    FftAmpMinFreq = FftAmpMaxFreq = FftAmpMinChn = FftAmpMaxChn = 0;
    FftAmpMin = 32767;
    FftAmpMax = -32768;
    // For example, 80 percent becomes a factor of 0.8.
    const long double factor = smoothPercent * 0.01L;
    // Only the shorter of the spectrum and kBins is scanned; bins past the spectrum keep their
    // earlier values.
    const std::size_t bins = std::min<std::size_t>(spectrum.size(), kBins);
    for (std::size_t i = 0; i < bins; ++i) {
        FftAmp[i] = spectrum[i];
        SmoothSample(FftSmothAmp[i], FftAmp[i], factor);
        const qint16 smooth = FftSmothAmp[i];
        // A negative value never raises a peak.
        if (smooth >= 0 && quint16(smooth) >= FftChn[i].PeakValue) {
            FftChn[i].PeakValue = static_cast<quint16>(smooth);
            FftChn[i].PeakCount = kBinPeakTicks;
        }
        if (smooth > FftAmpMax) {
            FftAmpMax = smooth;
            FftAmpMaxChn = static_cast<quint16>(i);
        }
        if (smooth < FftAmpMin) {
            FftAmpMin = smooth;
            FftAmpMinChn = static_cast<quint16>(i);
        }
    }
    // The bin indices found above are turned into frequencies, each rounded from bin × kHzPerBin.
    FftAmpMaxFreq = binFrequency(FftAmpMaxChn);
    FftAmpMinFreq = binFrequency(FftAmpMinChn);
    SmoothSample(FftAmpMaxSmoth, FftAmpMax, kMinMaxSmoothing);
    SmoothSample(FftAmpMinSmoth, FftAmpMin, kMinMaxSmoothing);
}

int AudioAnalysis::BarHeight(qint16 value, quint16 offsetMin, quint16 setMax, int height)
{
    // The spin edits never go below 10; a zero range would divide by zero.
    const double range = std::max<quint16>(setMax, 1);
    // For example, height 100, setMax 200, offsetMin 10 and value 110 give 100 / 200 × 100 = 50. A
    // value below offsetMin gives a negative height.
    return static_cast<int>(rounded(height / range * (int(value) - int(offsetMin))));
}

quint8 AudioAnalysis::Brightness(int barHeight, int height)
{
    if (height <= 0)
        return 0;
    // For example, 50 of 100 gives 127.5, which rounds to 128. Negative heights give 0, and
    // heights above the bar give 255.
    return static_cast<quint8>(std::clamp<long long>(rounded(255.0 / height * barHeight), 0, 255));
}

// Covers all kBins, using whatever FftAmp and FftSmothAmp hold from the scans.
void AudioAnalysis::UpdateBrightness(quint16 offsetMin, quint16 setMax, int height)
{
    for (std::size_t i = 0; i < kBins; ++i) {
        FftPxSmothAmpOut[i] = Brightness(BarHeight(FftSmothAmp[i], offsetMin, setMax, height), height);
        FftPxAmpOut[i] = Brightness(BarHeight(FftAmp[i], offsetMin, setMax, height), height);
    }
}

void AudioAnalysis::DecayPeaks()
{
    for (TPeakData &peak : FftChn)
        decay(peak, 15, 2);
    decay(AdcAmpAbsPeak, 500, 500);
}

int AudioAnalysis::LevelPeakOffset(int barWidth, int markerWidth) const
{
    // For example, a 200 px bar with a 10 px marker gives a travel of 190. A peak of 32768 then
    // sits at 95, and 65535 at 190.
    const int travel = std::max(barWidth - markerWidth, 0);
    const auto offset = rounded(double(travel) / 65535 * AdcAmpAbsPeak.PeakValue);
    return static_cast<int>(std::min<long long>(offset, travel));
}
