#pragma once

#include <QtGlobal>

#include <array>
#include <span>

// A held peak: its value and the timer ticks left before it starts to fall.
struct TPeakData
{
    quint16 PeakValue = 0;
    quint8 PeakCount = 0;
};

// The numbers behind the audio tool's displays: the level of the last block
// with its held peak, and the 320 spectrum bins with their smoothed values,
// held peaks and brightness. Plain numbers, no painting. Main thread.
class AudioAnalysis
{
public:
    static constexpr int kBins = 320;
    static constexpr double kHzPerBin = 9.375; // 9600 samples a second over 1024
    static constexpr int kTimerMs = 100;       // the interval of timAudio

    // The level: smallest and largest sample, peak-to-peak, held peak.
    void ScanAdcData(std::span<const qint16> samples, int highestIndex);

    // The first 320 values of a spectrum block: bins, their smoothing by
    // smoothPercent (sedtK), peaks and the strongest and weakest bins.
    void ScanFftData(std::span<const qint16> spectrum, int smoothPercent);

    // The bar height in pixels of a bin value in a picture of the given
    // height; negative below OffsetMin.
    static int BarHeight(qint16 value, quint16 offsetMin, quint16 setMax, int height);
    // A bar height as brightness 0..255.
    static quint8 Brightness(int barHeight, int height);

    // FftPxSmothAmpOut and FftPxAmpOut for a spectrum picture of this height.
    void UpdateBrightness(quint16 offsetMin, quint16 setMax, int height);

    // One tick of timAudio: held peaks count down and then fall, unless held.
    void DecayPeaks();

    // Where the level peak marker sits on a bar of this width.
    int LevelPeakOffset(int barWidth, int markerWidth) const;

    qint16 AdcAmpMin = 32767;
    qint16 AdcAmpMax = -32768;
    quint16 AdcAmpAbs = 0;
    TPeakData AdcAmpAbsPeak;

    quint16 FftAmpMinFreq = 0;
    quint16 FftAmpMaxFreq = 0;
    quint16 FftAmpMinChn = 0;
    quint16 FftAmpMaxChn = 0;
    qint16 FftAmpMin = 32767;
    qint16 FftAmpMax = -32768;
    qint16 FftAmpMinSmoth = 0;
    qint16 FftAmpMaxSmoth = 0;

    std::array<qint16, kBins> FftAmp{};
    std::array<qint16, kBins> FftSmothAmp{};
    std::array<quint8, kBins> FftPxAmpOut{};
    std::array<quint8, kBins> FftPxSmothAmpOut{};
    std::array<TPeakData, kBins> FftChn{};
};
