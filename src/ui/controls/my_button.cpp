/*
 * A self-painted push button. Mouse and key events go through leftDown and leftUp, which track the
 * held state and call Click on a release inside the button. Click toggles the latch, closes the
 * dialog and emits OnClick. Each setter stores a look value and repaints through repaintOnChange.
 * paintEvent draws the face from the colours and the hover, held, latched and enabled states, then
 * either the caption text or a recoloured caption bitmap. Free helpers recolour a bitmap and give
 * a button the latched look.
 */
#include "my_button.h"

#include "my_tools.h"

#include <QDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QToolTip>

namespace {

// Brightness steps passed to ChangeColorBrightness for the hover, bevel and disabled looks.
constexpr int kHoverLighten = 40;
constexpr int kBevelShade = 50;
constexpr int kDisabledShade = 25;
// Colour keys in the caption bitmap: magenta marks pixels to clear, pure green takes the font
// colour.
constexpr QRgb kTransparentKey = 0xFF00FF;
constexpr QRgb kFontKey = 0x00FF00;

bool isClickKey(const QKeyEvent &event)
{
    return event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter || event.key() == Qt::Key_Space;
}

} // namespace

void ReplaceBitmapColor(QImage &bitmap, const QColor &oldColor, const QColor &newColor)
{
    QImage copy = bitmap.convertToFormat(QImage::Format_ARGB32);
    // Alpha is masked off for matching, so the old colour is found at any alpha; QColor::rgb gives
    // the new colour fully opaque.
    const QRgb from = oldColor.rgb() & RGB_MASK;
    const QRgb to = newColor.rgb();
    for (int y = 0; y < copy.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(copy.scanLine(y));
        for (int x = 0; x < copy.width(); ++x) {
            if ((line[x] & RGB_MASK) == from)
                line[x] = to;
        }
    }
    // The bitmap comes back as ARGB32 whatever its format was.
    bitmap = copy;
}

void SetLatchLook(TMyButton &button, const QColor &downColor, const QColor &downFontColor)
{
    button.setColorDown(downColor);
    button.setFontDownColor(downFontColor);
    button.setPaintDown(true);
}

TMyButton::TMyButton(QWidget *parent)
    : QWidget(parent)
    , m_fontDown(font())
    , m_fontDownColor(windowTextColor())
    , m_color(buttonFaceColor())
    , m_fontColor(windowTextColor())
{
    setProperty("spkClass", QStringLiteral("TMyButton"));
    // paintEvent fills the whole rect before anything else, so Qt need not clear the background.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // No keyboard focus by default; setTabStop turns it on.
    setFocusPolicy(Qt::NoFocus);
    resize(75, 25);
}

void TMyButton::setCaption(const QString & caption)
{
    repaintOnChange(*this, m_caption, caption);
}

void TMyButton::setCaptionBitmap(const QImage &bitmap)
{
    m_captionBitmap = bitmap;
    update();
}

void TMyButton::setColor(const QColor & color)
{
    repaintOnChange(*this, m_color, color);
}

void TMyButton::setFontColor(const QColor & color)
{
    repaintOnChange(*this, m_fontColor, color);
}

void TMyButton::setFontDown(const QFont &font)
{
    m_fontDown = font;
    update();
}

void TMyButton::setFontDownColor(const QColor & color)
{
    repaintOnChange(*this, m_fontDownColor, color);
}

void TMyButton::setColorDown(const QColor & color)
{
    repaintOnChange(*this, m_colorDown, color);
}

void TMyButton::setColorBorder(const QColor & color)
{
    repaintOnChange(*this, m_colorBorder, color);
}

void TMyButton::setDown(bool  down)
{
    repaintOnChange(*this, m_down, down);
}

void TMyButton::setPaintDown(bool  paintDown)
{
    repaintOnChange(*this, m_paintDown, paintDown);
}

void TMyButton::setChecker(bool  checker)
{
    repaintOnChange(*this, m_checker, checker);
}

void TMyButton::setTabStop(bool tabStop)
{
    setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::NoFocus);
    update();
}

void TMyButton::Click()
{
    // Closing the dialog or an earlier step may destroy the button; the QPointer turns null then
    // and OnClick is not sent.
    QPointer<TMyButton> self(this);
    // The toggle comes before the dialog closes and before OnClick, so handlers read the new Down.
    if (m_checker)
        setDown(!m_down);
    if (m_modalResult != 0) {
        if (auto *dialog = qobject_cast<QDialog *>(window())) {
            if (QWidget::mouseGrabber() == this)
                releaseMouse();
            dialog->done(m_modalResult);
        }
    }
    if (self)
        emit OnClick();
}

void TMyButton::leftDown()
{
    m_held = true;
    // Only a tab-stop button takes the focus when pressed.
    if (TabStop())
        setFocus(Qt::MouseFocusReason);
    update();
}

void TMyButton::leftUp(bool inside)
{
    QPointer<TMyButton> self(this);
    // A click needs the press to have started on this button as well; a release after a press
    // elsewhere does nothing.
    const bool pressedHere = m_held;
    if (pressedHere && inside)
        Click();
    // Click may have destroyed the button, so no member is touched after that.
    if (!self)
        return;
    m_held = false;
    update();
}

void TMyButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        leftDown();
    QWidget::mousePressEvent(event);
}

void TMyButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        // Any left release ends the held state; only one inside the rect clicks.
        leftUp(rect().contains(event->position().toPoint()));
    } else if (event->button() == Qt::RightButton && rect().contains(event->position().toPoint())) {
        // A right click counts on release, and only inside the button.
        emit OnRClick();
    }
}

void TMyButton::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    // A disabled button shows no hover and sends no enter or leave signals.
    if (!isEnabled())
        return;
    m_hover = true;
    emit OnMouseEnter();
    update();
}

void TMyButton::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    if (!isEnabled())
        return;
    m_hover = false;
    emit OnMouseLeave();
    // Hides a platform tooltip that may still be showing for the button.
    QToolTip::hideText();
    update();
}

void TMyButton::keyPressEvent(QKeyEvent *event)
{
    if (!isClickKey(*event)) {
        QWidget::keyPressEvent(event);
        return;
    }
    // A held key clicks once, not once per repeat.
    if (!event->isAutoRepeat()) {
        // The key press runs the whole press and release at once, so the key release only has to
        // be swallowed.
        leftDown();
        leftUp(true);
    }
    event->accept();
}

void TMyButton::keyReleaseEvent(QKeyEvent *event)
{
    if (isClickKey(*event))
        event->accept();
    else
        QWidget::keyReleaseEvent(event);
}

void TMyButton::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    update();
}

void TMyButton::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    update();
}

void TMyButton::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        // Leave events skip a disabled button, so disabling clears hover and held here; otherwise
        // it could come back drawn lit or pressed.
        if (!isEnabled())
            m_hover = m_held = false;
        update();
    }
}

QImage TMyButton::captionPicture(const QColor &fontColor) const
{
    QImage picture = m_captionBitmap.convertToFormat(QImage::Format_ARGB32);
    // Runs only on a non-null bitmap (paintEvent checks), so the bottom-left pixel exists; its
    // colour is transparent everywhere in the picture.
    const QRgb transparent = picture.pixel(0, picture.height() - 1) & RGB_MASK;
    const QRgb font = fontColor.rgb() & RGB_MASK;
    for (int y = 0; y < picture.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            QRgb pixel = line[x] & RGB_MASK;
            if (pixel == transparent)
                pixel = kTransparentKey;
            if (pixel == kFontKey)
                pixel = font;
            // Cleared pixels get alpha 0 and all others are opaque; a pixel that equals the
            // magenta key after the font swap is cleared too.
            line[x] = pixel == kTransparentKey ? 0 : (0xFF000000 | pixel);
        }
    }
    return picture;
}

void TMyButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The latched colours need both PaintDown and Down; Down alone draws the normal look.
    const bool latched = m_paintDown && m_down;
    QColor base = latched ? m_colorDown : m_color;
    QColor fontColor = latched ? m_fontDownColor : m_fontColor;
    const QFont captionFont = latched ? m_fontDown : font();
    // Hover lightens the base first, so the bevel shades below follow the lighter face.
    if (m_hover && isEnabled())
        base = ChangeColorBrightness(true, base, kHoverLighten);
    QColor dark = ChangeColorBrightness(false, base, kBevelShade);
    QColor light = ChangeColorBrightness(true, base, kBevelShade);
    // A disabled button darkens its face once, takes both bevels from that darker face, and draws
    // its caption in the dark bevel tone.
    if (!isEnabled()) {
        base = ChangeColorBrightness(false, base, kDisabledShade);
        dark = ChangeColorBrightness(false, base, kDisabledShade);
        light = ChangeColorBrightness(true, base, kDisabledShade);
        fontColor = dark;
    }

    QRect face = rect();
    painter.fillRect(face, base);
    // Held or latched shows the sunken frame in one dark tone; otherwise a raised
    // light-against-dark frame.
    if (m_held || latched)
        frame3D(painter, face, dark, dark, 2);
    else
        frame3D(painter, face, light, dark, 3);
    if (hasFocus() && TabStop())
        frameRect(painter, face, m_colorBorder);
    frameRect(painter, rect(), m_colorBorder);

    // While held, the caption moves one pixel right and down.
    const int shift = m_held ? 1 : 0;
    if (m_captionBitmap.isNull()) {
        painter.setFont(captionFont);
        painter.setPen(fontColor);
        // Each caption line is centred: on a 75-pixel button a 31-pixel line starts at 37 - 15 =
        // 22.
        drawCaptionLines(painter, m_caption, height(), [this](int textWidth) { return width() / 2 - textWidth / 2; },
                         QPoint(shift, shift));
    } else {
        const QImage picture = captionPicture(fontColor);
        const int x = width() / 2 - picture.width() / 2;
        const int y = height() / 2 - picture.height() / 2;
        painter.drawImage(QPoint(x + shift, y + shift), picture);
    }
}
