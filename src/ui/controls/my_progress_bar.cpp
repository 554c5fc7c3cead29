/*
 * Paints a progress bar into an off-screen image on each paint event, then copies that image to
 * the widget. paintedFace builds the image in layers: first the plain or two-tone background, then
 * an optional tiled picture flooded in from a fixed seed and a sunken frame. When barLength is
 * positive it adds the bar from barRect, with its own fill, picture and raised frame, and last the
 * centred percentage. Setters store a value and repaint only when it changes; min and position are
 * held at or below max as it stands when they are set.
 */
#include "my_progress_bar.h"

#include "my_tools.h"

#include <QPainter>

#include <cmath>

namespace {

constexpr QPoint kBackSeed(11, 11);

} // namespace

TMyProgressBar::TMyProgressBar(QWidget *parent)
    : QWidget(parent)
    , m_colorFillBack(buttonFaceColor())
    , m_colorFillBar(buttonFaceColor())
    , m_fontColor(windowTextColor())
{
    setProperty("spkClass", QStringLiteral("TMyProgressBar"));
    // The face image covers the whole widget on every paint, so Qt need not clear the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TMyProgressBar::setMin(int value) { repaintOnChange(*this, m_min, qMin(value, m_max)); }
void TMyProgressBar::setMax(int value) { repaintOnChange(*this, m_max, value); }
// A position below min is kept; barLength then turns the negative length into 0.
void TMyProgressBar::setPosition(int value) { repaintOnChange(*this, m_position, qMin(value, m_max)); }
void TMyProgressBar::setBorder(int border) { repaintOnChange(*this, m_border, border); }
void TMyProgressBar::setOrientation(TMyProgressBarDirection orientation) { repaintOnChange(*this, m_orientation, orientation); }
void TMyProgressBar::setColor3DLight(const QColor &color) { repaintOnChange(*this, m_color3DLight, color); }
void TMyProgressBar::setColor3DDark(const QColor &color) { repaintOnChange(*this, m_color3DDark, color); }
void TMyProgressBar::setColorFillBack(const QColor &color) { repaintOnChange(*this, m_colorFillBack, color); }
void TMyProgressBar::setColorFillBack2(const QColor &color) { repaintOnChange(*this, m_colorFillBack2, color); }
void TMyProgressBar::setColorFillBar(const QColor &color) { repaintOnChange(*this, m_colorFillBar, color); }
void TMyProgressBar::setColorFillBar2(const QColor &color) { repaintOnChange(*this, m_colorFillBar2, color); }
void TMyProgressBar::setFontColor(const QColor &color) { repaintOnChange(*this, m_fontColor, color); }
void TMyProgressBar::setGlowPaint(bool glow) { repaintOnChange(*this, m_glow, glow); }
void TMyProgressBar::setShowPercent(bool show) { repaintOnChange(*this, m_showPercent, show); }

void TMyProgressBar::setBitmapBack(const QImage &picture)
{
    // An empty picture is accepted and clears the background picture; a refused one leaves the old
    // picture in place.
    if (acceptControlBitmap(*this, picture))
        m_bitmapBack = picture;
    update();
}

void TMyProgressBar::setBitmapBar(const QImage &picture)
{
    if (acceptControlBitmap(*this, picture))
        m_bitmapBar = picture;
    update();
}

bool TMyProgressBar::isHorizontal() const
{
    return m_orientation == mpbHorizontalLeftRight || m_orientation == mpbHorizontalRightLeft;
}

int TMyProgressBar::barLength() const
{
    // An empty range has no bar.
    if (m_max == m_min)
        return 0;
    const int extent = isHorizontal() ? width() : height();
    // Example: width 100, border 1, range 0..100, position 25: 98 / 100 * 25 = 24.5, which rounds
    // to 24; position 50 gives 49.
    const double length =
        double(extent - 2 * m_border) / (double(m_max) - double(m_min)) * (double(m_position) - double(m_min));
    if (!(length > 0))
        return 0;
    return int(std::nearbyint(length)); // halves to even
}

QString TMyProgressBar::percentText() const
{
    if (m_max == m_min)
        return {};
    // Unlike barLength, this rounds halves away from zero: 12.5 shows as 13%.
    const double percent = 100.0 / (double(m_max) - double(m_min)) * (double(m_position) - double(m_min));
    return QString::number(std::round(percent), 'f', 0) + QLatin1Char('%');
}

QRect TMyProgressBar::barRect(int length) const
{
    const int w = width(), h = height(), b = m_border;
    // Example for width 100, height 20, border 1 and length 49: left-to-right spans x 1..49 and
    // right-to-left spans x 50..98; on the other axis the bar stays inside the border.
    switch (m_orientation) {
    case mpbHorizontalRightLeft:
        return QRect(QPoint(w - b - length, b), QPoint(w - b - 1, h - b - 1));
    case mpbVerticalBottomTop:
        return QRect(QPoint(b, h - b - length), QPoint(w - b - 1, h - b - 1));
    case mpbVerticalTopBottom:
        return QRect(QPoint(b, b), QPoint(w - b - 1, length + b - 1));
    case mpbHorizontalLeftRight:
        break;
    }
    return QRect(QPoint(b, b), QPoint(length + b - 1, h - b - 1));
}

void TMyProgressBar::paintBar(QImage &face, const QRect &bar) const
{
    {
        QPainter painter(&face);
        // Glow splits across the bar's thickness, at half the bar's exclusive bottom or right
        // coordinate: top and bottom halves for a horizontal bar, left and right halves for a
        // vertical one.
        if (!m_glow) {
            painter.fillRect(bar, m_colorFillBar);
        } else if (isHorizontal()) {
            FillRectSplitV(painter, bar, m_colorFillBar, m_colorFillBar2);
        } else {
            FillRectSplitH(painter, bar, m_colorFillBar, m_colorFillBar2);
        }
    }
    const int length = isHorizontal() ? bar.width() : bar.height();
    // The painter above has ended before the flood fill works on the image's bits. The seed sits
    // one pixel inside the bar's corner, so the picture fills only the connected area of that
    // pixel's colour, which under glow is the first colour's part.
    if (!m_bitmapBar.isNull() && length > 2)
        floodFill(face, bar.topLeft() + QPoint(1, 1), [this](int x, int y) { return tiledPixel(m_bitmapBar, x, y); });
    QPainter painter(&face);
    // frame3D narrows the rectangle it is given, so it gets a copy; light over dark makes the bar
    // look raised.
    QRect frame = bar;
    frame3D(painter, frame, m_color3DLight, m_color3DDark, 1);
}

void TMyProgressBar::paintPercent(QPainter &painter, int length) const
{
    if (!m_showPercent || !isHorizontal())
        return;
    const QString text = percentText();
    const QFontMetrics metrics(font());
    const int textWidth = metrics.horizontalAdvance(text);
    const int textHeight = metrics.height();
    const int w = width(), h = height(), b = m_border;
    // Example: height 20, text height 14: margin (10 - 7) / 2 = 1. The text shows only when it is
    // narrower than the bar less the margin and its height fits the inner height, here 15 < 18.
    const int margin = (h / 2 - textHeight / 2) / 2;
    if (!(textWidth + margin < length && margin + textHeight < h - 2 * b))
        return;
    // Centred over the bar: width 100, border 1, bar 49 and text 20 wide give x 15 left-to-right,
    // and x 65 right-to-left, where the bar spans 50..98.
    const int x = m_orientation == mpbHorizontalLeftRight ? length / 2 - textWidth / 2 + b
                                                          : w - b - (textWidth / 2 + length / 2);
    const int y = h / 2 - textHeight / 2;
    painter.setFont(font());
    painter.setPen(m_fontColor);
    painter.drawText(QPoint(x, y + metrics.ascent()), text);
}

QImage TMyProgressBar::paintedFace() const
{
    QImage face(size(), QImage::Format_RGB32);
    // A zero-sized widget gives a null image, which is returned unpainted.
    if (face.isNull())
        return face;
    {
        QPainter painter(&face);
        if (m_glow) {
            FillRectSplitH(painter, face.rect(), m_colorFillBack, m_colorFillBack2);
        } else {
            painter.fillRect(face.rect(), m_colorFillBack);
        }
    }
    // The background picture floods from a fixed seed pixel over the connected area of that
    // pixel's colour, before the frame is drawn.
    if (!m_bitmapBack.isNull())
        floodFill(face, kBackSeed, [this](int x, int y) { return tiledPixel(m_bitmapBack, x, y); });
    {
        QPainter painter(&face);
        QRect frame = face.rect();
        // Dark over light makes the background frame look sunken, the reverse of the bar's frame.
        frame3D(painter, frame, m_color3DDark, m_color3DLight, 1);
    }
    const int length = barLength();
    if (length <= 0)
        return face;
    paintBar(face, barRect(length));
    // paintBar opens and closes its own painters, so this painter is made only afterwards.
    QPainter painter(&face);
    paintPercent(painter, length);
    return face;
}

void TMyProgressBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawImage(0, 0, paintedFace());
}
