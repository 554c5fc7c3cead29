/*
 * Paints the audio tool's scope, spectrum and waterfall into QImages. The small helpers clip every
 * pixel they write, so marks and bars near the edges are cut off rather than written outside the
 * image. PaintSpectrum clears the picture, then draws the frequency marks, the bars and, when
 * asked, the peaks, so the data lies on top of the scale. ScrollWaterfall moves the rows down with
 * raw scan-line copies and then writes a new top row. DisplayColorsOf gives the colour set, with
 * the same three shades for scale and data on a black background.
 */
#include "audio_pictures.h"

#include "audio_analysis.h"
#include "my_tools.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int kCentreX = 160;       // 1500 Hz
constexpr int kScopeSamples = 320;
constexpr int kScopeGuide = 20;     // guide lines this far above and below the middle
constexpr int kScopeDivision = 50;  // a vertical guide every 50 samples
constexpr int kMarkSteps = 15;      // marks every 100 Hz, out to 1500 Hz each side
constexpr int kWaterfallFull = 223; // from this brightness on, the full data colour

// A vertical run of pixels from y0 down to y1 (both included), clipped.
void fillColumn(QImage &picture, int x, int y0, int y1, const QColor &color)
{
    // The two ends may come in either order. Rows are clipped to the picture, and an x outside it
    // draws nothing.
    const int top = std::max(std::min(y0, y1), 0);
    const int bottom = std::min(std::max(y0, y1), picture.height() - 1);
    if (x < 0 || x >= picture.width() || top > bottom)
        return;
    const QRgb rgb = color.rgb();
    for (int y = top; y <= bottom; ++y)
        picture.setPixel(x, y, rgb);
}

// A mark of the given width centred on x (an even width leans left).
void mark(QImage &picture, int x, int width, int height, const QColor &color)
{
    // Example: width 3 at x 160 covers columns 159 to 161; width 2 covers 159 and 160.
    const int left = x - width / 2;
    for (int column = left; column < left + width; ++column)
        fillColumn(picture, column, 0, height - 1, color);
}

// Every second pixel, from y0 to the bottom.
void dottedColumn(QImage &picture, int x, int y0, const QColor &color)
{
    // Each row is drawn through fillColumn, so the dots are clipped like everything else.
    for (int y = y0; y < picture.height(); y += 2)
        fillColumn(picture, x, y, y, color);
}

void setPixelIn(QImage &picture, int x, int y, const QColor &color)
{
    if (picture.valid(x, y))
        picture.setPixel(x, y, color.rgb());
}

void paintFrequencyMarks(QImage &picture, const TDisplayColor &colors)
{
    dottedColumn(picture, kCentreX, 0, colors.ScaleWhite);
    mark(picture, kCentreX, 3, 15, colors.ScaleWhite);
    for (int k = 1; k < kMarkSteps; ++k) {
        // The k-th 100 Hz step is turned into a pixel offset from the centre by dividing by the
        // bin width (one bin per column) and rounding. Every third step (300, 600, … Hz) gets a
        // wider, taller white mark with a dotted line below it from row 12; the others get a
        // one-pixel silver tick 8 rows high.
        const int d = static_cast<int>(std::lrint(k * 100 / AudioAnalysis::kHzPerBin));
        for (int x : {kCentreX - d, kCentreX + d}) {
            if (k % 3 != 0) {
                mark(picture, x, 1, 8, colors.ScaleSilver);
            } else {
                mark(picture, x, 2, 12, colors.ScaleWhite);
                dottedColumn(picture, x, 12, colors.ScaleSilver);
            }
        }
    }
}

// A bar of height v rises from the bottom edge: rows H − 1 up to H − v + 1.
void paintBars(QImage &picture, const AudioAnalysis &analysis, quint16 offsetMin, quint16 setMax,
               const QColor &color)
{
    const int h = picture.height();
    for (int i = 0; i < AudioAnalysis::kBins; ++i) {
        // A bar of value v covers v − 1 rows, so a value below 2 draws nothing. Example: with h
        // 100 and v 10, rows 91 to 99 are filled.
        const int v = AudioAnalysis::BarHeight(analysis.FftSmothAmp[std::size_t(i)], offsetMin, setMax, h);
        if (v >= 2)
            fillColumn(picture, i, h - v + 1, h - 1, color);
    }
}

void paintPeaks(QImage &picture, const AudioAnalysis &analysis, quint16 offsetMin, quint16 setMax, bool peakDots,
                const TDisplayColor &colors)
{
    const int h = picture.height();
    auto peakY = [&](int i) {
        const int value = analysis.FftChn[std::size_t(i)].PeakValue;
        // The range is raised to at least 1 so a setMax of 0 does not divide by zero. Example:
        // with h 100, setMax 200, offsetMin 0 and a peak of 50, y = 100 − 25 = 75. A peak below
        // offsetMin falls below the picture, and setPixelIn drops it.
        const double range = std::max<quint16>(setMax, 1);
        return h - static_cast<int>(std::lrint(h / range * (value - int(offsetMin))));
    };
    if (peakDots) {
        for (int i = 0; i < AudioAnalysis::kBins; ++i) {
            setPixelIn(picture, i, peakY(i), colors.DataWhite);
            setPixelIn(picture, i, peakY(i) - 1, colors.DataSilver);
        }
        return;
    }
    QPainter painter(&picture);
    painter.setPen(QPen(colors.DataWhite, 1));
    // The line joins bins 1 onward, so bin 0, which dot mode does draw, is not part of it.
    QPoint last(1, peakY(1));
    for (int i = 2; i < AudioAnalysis::kBins; ++i) {
        const QPoint next(i, peakY(i));
        painter.drawLine(last, next);
        last = next;
    }
}

} // namespace

TDisplayColor DisplayColorsOf(TColorType type)
{
    auto set = [](QColor white, QColor silver, QColor dark) {
        // Scale and data share the three shades, and the background is always black.
        return TDisplayColor{white, silver, dark, white, silver, dark, QColor(0, 0, 0)};
    };
    switch (type) {
    case ctGreen:
        return set(QColor(0x00, 0xFF, 0x00), QColor(0x00, 0xC0, 0x00), QColor(0x00, 0x80, 0x00));
    case ctAqua:
        return set(QColor(0x00, 0xFF, 0xFF), QColor(0x00, 0xC0, 0xC0), QColor(0x00, 0x80, 0x80));
    case ctWhite:
        break;
    }
    // ctWhite, and any value the switch does not name, falls through to the white set.
    return set(QColor(0xFF, 0xFF, 0xFF), QColor(0xC0, 0xC0, 0xC0), QColor(0x80, 0x80, 0x80));
}

void PaintScope(QImage &picture, std::span<const qint16> samples, quint16 scale, const TDisplayColor &colors)
{
    picture.fill(colors.Background);
    const int w = picture.width();
    const int h = picture.height();
    const int mid = static_cast<int>(std::lrint(h / 2.0));
    QPainter painter(&picture);
    const QPen scalePen(colors.ScaleDark, 1);
    const QPen dataPen(colors.DataWhite, 1);
    painter.setPen(scalePen);
    painter.drawLine(0, mid + kScopeGuide, w, mid + kScopeGuide);
    painter.drawLine(0, mid - kScopeGuide, w, mid - kScopeGuide);

    // The scale is raised to at least 1 so it never divides by zero. Example: with h 106 and scale
    // 1000, unit is 0.1, so a sample of 300 lands 30 pixels above mid.
    const double unit = double(h - 6) / std::max<quint16>(scale, 1);
    const int count = std::min<int>(kScopeSamples, static_cast<int>(samples.size()));
    // The trace starts on the middle line, so the first segment runs from there to sample 0.
    QPoint last(0, mid);
    for (int i = 0; i < count; ++i) {
        if (i % kScopeDivision == 0) {
            painter.setPen(scalePen);
            // The guide is drawn before the segment at the same x, so the trace covers it.
            painter.drawLine(i, 0, i, h);
        }
        const QPoint next(i, mid - static_cast<int>(std::lrint(unit * samples[std::size_t(i)])));
        painter.setPen(dataPen);
        painter.drawLine(last, next);
        last = next;
    }
}

void PaintSpectrum(QImage &picture, const AudioAnalysis &analysis, quint16 offsetMin, quint16 setMax, bool peaksOn,
                   bool peakDots, const TDisplayColor &colors)
{
    picture.fill(colors.Background);
    paintFrequencyMarks(picture, colors);
    paintBars(picture, analysis, offsetMin, setMax, peakDots ? colors.DataWhite : colors.DataSilver);
    if (peaksOn)
        paintPeaks(picture, analysis, offsetMin, setMax, peakDots, colors);
}

QColor WaterfallColor(const QColor &dataWhite, quint8 brightness)
{
    // The darkening amount is 223 minus the brightness, clamped to 0..255. A brightness of 200
    // darkens by 23, and any brightness from 223 up gives the full data colour.
    return ChangeColorBrightness(false, dataWhite, std::clamp(kWaterfallFull - int(brightness), 0, 255));
}

void ScrollWaterfall(QImage &picture, std::span<const quint8> brightness, const TDisplayColor &colors)
{
    // An empty picture has no top row to write.
    if (picture.height() == 0)
        return;
    // Rows are copied from the bottom up, so each row is read before it is overwritten. Row 0
    // keeps its old pixels until the new values replace them.
    const auto rowBytes = static_cast<std::size_t>(picture.bytesPerLine());
    for (int y = picture.height() - 1; y > 0; --y)
        std::memcpy(picture.scanLine(y), picture.constScanLine(y - 1), rowBytes);
    // Brightness values beyond the picture's width are ignored; if there are fewer values than
    // columns, the rest of the top row keeps its old pixels.
    const int count = std::min<int>(picture.width(), static_cast<int>(brightness.size()));
    for (int x = 0; x < count; ++x)
        picture.setPixel(x, 0, WaterfallColor(colors.DataWhite, brightness[std::size_t(x)]).rgb());
}
