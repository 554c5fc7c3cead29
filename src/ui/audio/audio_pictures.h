#pragma once

#include <QColor>
#include <QImage>
#include <QtGlobal>

#include <span>

class AudioAnalysis;

// The colour sets of the audio tool's displays.
enum TColorType : quint8 { ctWhite, ctGreen, ctAqua };

struct TDisplayColor
{
    QColor ScaleWhite;
    QColor ScaleSilver;
    QColor ScaleDark;
    QColor DataWhite;
    QColor DataSilver;
    QColor DataDark;
    QColor Background;
};

TDisplayColor DisplayColorsOf(TColorType type);

// The pictures of the audio tool. Each is painted completely into the image
// it is given (the caller's off-screen picture), so a window never shows half
// of one.

// The first 320 samples as a trace about the middle line, full scale at
// `scale`, with guide lines every 20 pixels above and below the middle and
// every 50 samples across.
void PaintScope(QImage &picture, std::span<const qint16> samples, quint16 scale, const TDisplayColor &colors);

// Bins 0..319 as bars of their smoothed values from offsetMin up, over the
// frequency marks every 100 Hz about 1500 Hz (x = 160); with peaksOn the held
// peaks as dots (peakDots) or as a line.
void PaintSpectrum(QImage &picture, const AudioAnalysis &analysis, quint16 offsetMin, quint16 setMax, bool peaksOn,
                   bool peakDots, const TDisplayColor &colors);

// The waterfall moves one row down (the bottom row drops off) and gets a new
// top row of the brightness values.
void ScrollWaterfall(QImage &picture, std::span<const quint8> brightness, const TDisplayColor &colors);

// The waterfall colour of a brightness: DataWhite darkened by 223 − brightness.
QColor WaterfallColor(const QColor &dataWhite, quint8 brightness);
