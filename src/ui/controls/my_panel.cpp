/*
 * Paints the panel face once into the kept image m_face and copies the dirty parts of it at each
 * paint. Every setter of a painted value drops that image through setFaceValue or faceChanged, and
 * paintedFace builds it again when its size differs from the panel's. buildFace works from the
 * outside in: base colour, outer bevel, border width, inner bevel, interior, caption and border
 * lines, adding each inset to offset.
 */
#include "my_panel.h"

#include "window_drag.h"

#include <QPaintEvent>
#include <QPainter>

namespace {

constexpr int kCornerRadius = 5; // a 10 x 10 corner ellipse
// With a 5 pixel corner radius, a point 10 pixels in from the interior's corner lies inside even a
// rounded face.
constexpr int kFillSeedOffset = 10;

// A rounded rectangle covering exactly the pixels of `rect`.
void roundRect(QPainter &painter, const QRect &rect, const QColor &fill, const QColor &outline)
{
    if (rect.width() <= 0 || rect.height() <= 0)
        return;
    painter.setPen(outline);
    painter.setBrush(fill);
    // The 1 pixel outline lies on the right and bottom edges of the given rect, so a width of w -
    // 1 covers exactly w pixels: a 100 wide rect covers x 0 to 99.
    painter.drawRoundedRect(QRectF(rect.x(), rect.y(), rect.width() - 1, rect.height() - 1), kCornerRadius,
                            kCornerRadius);
}

} // namespace

TMyPanel::TMyPanel(QWidget *parent)
    : QWidget(parent)
    , m_color(buttonFaceColor())
    , m_fontColor(windowTextColor())
    , m_drag(new WindowDrag(*this))
{
    setProperty("spkClass", QStringLiteral("TMyPanel"));
    // The face covers every pixel, so Qt need not clear the area first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TMyPanel::setBackground(const QImage &picture)
{
    // Repaints even when the picture is refused.
    if (acceptControlBitmap(*this, picture))
        m_background = picture;
    faceChanged();
}

void TMyPanel::setColor2(const QColor &color) { setFaceValue(m_color2, color); }
void TMyPanel::setColor3DLight(const QColor &color) { setFaceValue(m_color3DLight, color); }
void TMyPanel::setColor3DDark(const QColor &color) { setFaceValue(m_color3DDark, color); }
void TMyPanel::setColorFill(const QColor &color) { setFaceValue(m_colorFill, color); }
void TMyPanel::setRoundRect(bool roundRect) { setFaceValue(m_roundRect, roundRect); }
void TMyPanel::setStretchDraw(bool stretch) { setFaceValue(m_stretch, stretch); }
void TMyPanel::setPaintBorder(TMyBorder sides) { setFaceValue(m_paintBorder, sides); }
void TMyPanel::setColor(const QColor &color) { setFaceValue(m_color, color); }
void TMyPanel::setFontColor(const QColor &color) { setFaceValue(m_fontColor, color); }
void TMyPanel::setCaption(const QString &caption) { setFaceValue(m_caption, caption); }
void TMyPanel::setAlignment(Qt::Alignment alignment) { setFaceValue(m_alignment, alignment); }
void TMyPanel::setBevelOuter(TBevelCut bevel) { setFaceValue(m_bevelOuter, bevel); }
void TMyPanel::setBevelInner(TBevelCut bevel) { setFaceValue(m_bevelInner, bevel); }
void TMyPanel::setBevelWidth(int width) { setFaceValue(m_bevelWidth, width); }
void TMyPanel::setBorderWidth(int width) { setFaceValue(m_borderWidth, width); }

// Not repainted now: the next repaint takes it.
void TMyPanel::setGlowPaint(bool glow)
{
    if (glow == m_glow)
        return;
    m_glow = glow;
    // Drops the face without asking for a paint.
    m_face = QImage();
}

void TMyPanel::faceChanged()
{
    m_face = QImage();
    update();
}

bool TMyPanel::Move() const
{
    return m_drag->isEnabled();
}

void TMyPanel::setMove(bool move)
{
    if (move == Move())
        return;
    m_drag->setEnabled(move);
    update();
}
void TMyPanel::paintBevel(QPainter &painter, const QRect &rect, TBevelCut bevel) const
{
    // bvSpace draws nothing but still takes BevelWidth of room in buildFace.
    if (bevel == bvNone || bevel == bvSpace)
        return;
    const bool lowered = bevel == bvLowered;
    if (m_roundRect) {
        const QColor bevelColor = lowered ? m_color3DDark : m_color3DLight;
        const int inset = m_bevelWidth - 1;
        roundRect(painter, rect, bevelColor, bevelColor);
        // Example with BevelWidth 3: the inner rect starts 2 in and its bevel-coloured outline
        // covers pixel 2, giving a 3 pixel ring.
        roundRect(painter, rect.adjusted(inset, inset, -inset, -inset), m_color, bevelColor);
    } else {
        QRect frame = rect;
        if (lowered)
            frame3D(painter, frame, m_color3DDark, m_color3DLight, m_bevelWidth);
        else
            frame3D(painter, frame, m_color3DLight, m_color3DDark, m_bevelWidth);
    }
}

void TMyPanel::paintInterior(QImage &face, QPainter &painter, int offset) const
{
    const QRect interior = face.rect().adjusted(offset, offset, -offset, -offset);
    const QPoint seed(offset + kFillSeedOffset, offset + kFillSeedOffset);
    if (!m_background.isNull()) {
        if (m_stretch) {
            painter.drawImage(interior, m_background);
        } else {
            // The painter is ended before floodFill changes the image's pixels directly; buildFace
            // therefore paints the rest with a new painter.
            painter.end();
            floodFill(face, seed, [this](int x, int y) { return tiledPixel(m_background, x, y); });
        }
    } else if (m_glow) {
        FillRectSplitV(painter, interior, m_color, m_color2);
    } else {
        painter.end();
        floodFill(face, seed, m_colorFill.rgb());
    }
}

void TMyPanel::paintCaption(QPainter &painter, int offset) const
{
    if (m_caption.isEmpty())
        return;
    painter.setFont(font());
    painter.setPen(m_fontColor);
    drawCaptionLines(painter, m_caption, height(), [this, offset](int textWidth) {
        if (m_alignment & Qt::AlignLeft)
            return offset;
        if (m_alignment & Qt::AlignRight)
            return width() - textWidth - offset;
        return width() / 2 - textWidth / 2;
    });
}

void TMyPanel::paintBorderLines(QPainter &painter) const
{
    const int w = width(), h = height();
    // Drawn last, one black pixel line on each chosen side over everything else.
    if (m_paintBorder.contains(bpTop))
        painter.fillRect(0, 0, w, 1, Qt::black);
    if (m_paintBorder.contains(bpBottom))
        painter.fillRect(0, h - 1, w, 1, Qt::black);
    if (m_paintBorder.contains(bpLeft))
        painter.fillRect(0, 0, 1, h, Qt::black);
    if (m_paintBorder.contains(bpRight))
        painter.fillRect(w - 1, 0, 1, h, Qt::black);
}

QImage TMyPanel::paintedFace() const
{
    // A face of another size was built before a resize.
    if (m_face.size() != size())
        m_face = buildFace();
    // A dropped face is a null 0 x 0 image, so the size test above rebuilds it too.
    return m_face;
}

QImage TMyPanel::buildFace() const
{
    QImage face(size(), QImage::Format_RGB32);
    if (face.isNull())
        return face;
    int offset = 0;
    {
        QPainter painter(&face);
        painter.fillRect(face.rect(), m_color);
        paintBevel(painter, face.rect(), m_bevelOuter);
        // Example: raised outer, BevelWidth 2, BorderWidth 3, lowered inner: the inner bevel sits
        // 5 pixels in and the interior starts at 2 + 2 + 3 = 7.
        if (m_bevelOuter != bvNone)
            offset += m_bevelWidth;
        const int innerInset = offset + m_borderWidth;
        paintBevel(painter, face.rect().adjusted(innerInset, innerInset, -innerInset, -innerInset), m_bevelInner);
        if (m_bevelInner != bvNone)
            offset += m_bevelWidth;
        offset += m_borderWidth;
        paintInterior(face, painter, offset);
    }
    // A second painter, because paintInterior may have ended the first.
    QPainter painter(&face);
    paintCaption(painter, offset);
    paintBorderLines(painter);
    return face;
}

void TMyPanel::paintEvent(QPaintEvent *event)
{
    const QImage face = paintedFace();
    QPainter painter(this);
    // Each dirty rect is copied from the same spot of the face.
    for (const QRect &part : event->region())
        painter.drawImage(part, face, part);
}

// The caption is painted in the panel's font.
void TMyPanel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        faceChanged();
}

void TMyPanel::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    emit OnMouseEnter();
}

void TMyPanel::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    emit OnMouseLeave();
}
