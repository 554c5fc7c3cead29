/*
 * Draws a scrolling history of two speeds, a speed level and a percentage. Each InsertMarker
 * shifts the saved picture one column to the left, draws the newest column just before the right
 * strip and saves the result. m_bitmapSav keeps the history and m_bitmapOut holds what paintEvent
 * shows. paintEvent adds ticks for the current values in the strip and optional rate captions. Any
 * change of size, colour or retry-row setting restarts the history through InitialDisplay.
 */
#include "speed_display.h"

#include <QPainter>

#include <cmath>

namespace {
constexpr int kLongTick = 8;
constexpr int kShortTick = 4;
constexpr int kScaleEvery = 12; // markers from one long tick to the next
constexpr int kShortTickAt = 6; // count left when the short tick falls
const QColor kPercentLine(0x80, 0x80, 0x80);
const QColor kRetryRed(0xFF, 0x00, 0x00);
const QColor kRetryLime(0x00, 0xFF, 0x00);
} // namespace

TSpeedDisplay::TSpeedDisplay(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(200, 30);
    InitialDisplay();
}

void TSpeedDisplay::setMaxSpeed(int rate)
{
    // A rate of 0 or less becomes 1, so the scale in InsertMarker never divides by zero.
    m_intMaxSpeed = rate <= 0 ? 1 : rate;
    update();
}

// A changed colour or retry row clears the history, because the saved columns were drawn with the
// old settings. An equal value keeps the history.
template<typename T> void TSpeedDisplay::setAndRestart(T &field, const T &value)
{
    if (field == value)
        return;
    field = value;
    InitialDisplay();
}

void TSpeedDisplay::setColor(const QColor &color) { setAndRestart(m_colBack, color); }
void TSpeedDisplay::setColorScale(const QColor &color) { setAndRestart(m_colScale, color); }
void TSpeedDisplay::setColorMarker1(const QColor &color) { setAndRestart(m_colMarker1, color); }
void TSpeedDisplay::setColorMarker2(const QColor &color) { setAndRestart(m_colMarker2, color); }
void TSpeedDisplay::setColorMarker3(const QColor &color) { setAndRestart(m_colMarker3, color); }
void TSpeedDisplay::setShowMarkRetry(bool show) { setAndRestart(m_bolShowMarkRetry, show); }

// The caption only changes what paintEvent draws, so it repaints without clearing the history;
// setMarkRetry does the same.
void TSpeedDisplay::setShowBaudCaption(bool show)
{
    if (m_bolBaudCaption == show)
        return;
    m_bolBaudCaption = show;
    update();
}

void TSpeedDisplay::setMarkRetry(bool mark)
{
    if (m_bolMarkRetry == mark)
        return;
    m_bolMarkRetry = mark;
    update();
}

void TSpeedDisplay::InitialDisplay()
{
    // A widget of zero size still gets a 1×1 picture rather than a null image.
    const QSize area = size().expandedTo(QSize(1, 1));
    m_bitmapSav = QImage(area, QImage::Format_RGB32);
    m_bitmapSav.fill(m_colBack);
    m_bitmapOut = m_bitmapSav;
    m_intLastSpeedA = m_intLastSpeedD = m_intLastPercent = 0;
    m_intLastPosSpeedA = m_intLastPosSpeedD = m_intLastPosSpeedL = m_intLastPosPercent = 0;
    m_intScaleCount = 0;
    // The drawing height is the widget height less the retry row when that row is shown, never
    // below 0. All markers are measured up from it.
    m_intMDH = std::max(0, height() - (m_bolShowMarkRetry ? kRetryRow : 0));
    update();
}

int TSpeedDisplay::heightOf(int value, double scale) const
{
    // Example: m_intMDH 24, maximum 4800 and speed 2400 give a scale of 0.005 and 12 pixels.
    // Speeds above the maximum stop at m_intMDH.
    return std::min(m_intMDH, int(std::lrint(scale * value)));
}

void TSpeedDisplay::InsertMarker(int speedA, int speedD, int percent)
{
    m_intLastSpeedA = speedA;
    m_intLastSpeedD = speedD;
    m_intLastPercent = percent;
    const double rateScale = double(m_intMDH) / m_intMaxSpeed;
    const int paintA = heightOf(speedA, rateScale);
    const int paintD = heightOf(speedD, rateScale);
    const int paintSL = heightOf(m_intSpeedLevel, rateScale);
    // The percentage has its own scale: 50 percent of a drawing height of 24 is 12 pixels.
    const int paintPercent = heightOf(percent, m_intMDH / 100.0);

    const int w = m_bitmapOut.width();
    const int x = w - kStrip - kColumn; // the newest column
    m_bitmapOut.fill(m_colBack);
    QPainter painter(&m_bitmapOut);
    // Drawing the saved picture kColumn pixels to the left scrolls the history. The fill before it
    // clears the column left uncovered at the right.
    painter.drawImage(-kColumn, 0, m_bitmapSav);
    painter.fillRect(QRect(x, m_intMDH - paintSL, kColumn, paintSL), m_colMarkerSL);

    auto segment = [&](int from, int to, const QColor &color) {
        painter.setPen(color);
        painter.drawLine(x, m_intMDH - from, x + kColumn, m_intMDH - to);
    };
    // Each line runs from the previous column's height to the new one, so successive markers join
    // into a curve. That is why the heights are kept below.
    segment(m_intLastPosSpeedA, paintA, m_colMarker1);
    segment(m_intLastPosSpeedD, paintD, m_colMarker2);
    segment(m_intLastPosPercent, paintPercent, kPercentLine);

    drawScaleTick(painter, x);
    if (m_bolShowMarkRetry)
        painter.fillRect(QRect(x, height() - kRetryMark, kColumn, kRetryMark), m_bolMarkRetry ? kRetryRed : kRetryLime);
    painter.end();

    m_bitmapSav = m_bitmapOut;
    m_intLastPosSpeedA = paintA;
    m_intLastPosSpeedD = paintD;
    m_intLastPosSpeedL = paintSL;
    m_intLastPosPercent = paintPercent;
    update();
}

void TSpeedDisplay::drawScaleTick(QPainter &painter, int x)
{
    // The count runs down one column at a time: a short tick falls at 6, a long tick at 0, and
    // then the count restarts at 12. From 0 after InitialDisplay, the first marker gets a long
    // tick.
    if (m_intScaleCount > 0)
        --m_intScaleCount;
    if (m_intScaleCount != 0 && m_intScaleCount != kShortTickAt)
        return;
    const int length = m_intScaleCount == 0 ? kLongTick : kShortTick;
    painter.setPen(m_colScale);
    // The same tick is drawn down from the top and, mirrored, up from the bottom of the drawing
    // height.
    painter.drawLine(x, 0, x, length - 1);
    painter.drawLine(x, m_intMDH - 1, x, m_intMDH - length);
    if (m_intScaleCount == 0)
        m_intScaleCount = kScaleEvery;
}

void TSpeedDisplay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawImage(0, 0, m_bitmapOut);
    const int w = width();
    const int strip = w - kStrip;
    // The strip is cleared over the picture, so the ticks there show only the current values.
    painter.fillRect(QRect(strip, 0, kStrip, height()), m_colBack);
    auto tick = [&](int heightOf, const QColor &color) {
        painter.setPen(color);
        painter.drawLine(strip, m_intMDH - heightOf, w - 1, m_intMDH - heightOf);
    };
    tick(m_intLastPosSpeedA, m_colMarker1);
    tick(m_intLastPosSpeedD, m_colMarker2);
    tick(m_intLastPosPercent, m_colMarker3);
    if (m_bolShowMarkRetry)
        painter.fillRect(QRect(strip, height() - kRetryMark, kStrip, kRetryMark),
                         m_bolMarkRetry ? kRetryRed : kRetryLime);
    if (!m_bolBaudCaption)
        return;
    const QFontMetrics metrics(font());
    // Every caption box is as wide as the text for the maximum rate, so right-aligned captions for
    // smaller rates line up.
    const int textWidth = metrics.horizontalAdvance(QString::number(m_intMaxSpeed) + QStringLiteral(" Baud"));
    const int line = metrics.height();
    auto caption = [&](int rate, int top, const QColor &color) {
        // A rate of 0 or less, as after InitialDisplay, shows no caption.
        if (rate <= 0)
            return;
        painter.setPen(color);
        painter.drawText(QRect(0, top, textWidth, line), Qt::AlignRight | Qt::AlignTop,
                         QString::number(rate) + QStringLiteral(" Baud"));
    };
    caption(m_intLastSpeedA, 0, m_colMarker2);
    caption(m_intLastSpeedD, line, m_colMarker1);
}

void TSpeedDisplay::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A new size needs new pictures and a new drawing height, so the history starts over.
    InitialDisplay();
}
