/*
 * A QComboBox that paints itself flat. paintEvent fills the field colour and draws the current
 * text when the box is not editable; paintFlat then adds the frame, the button strip and a
 * three-row arrow. Focus events switch the field between the focus colour and the normal colour
 * through showFieldColor, which also sets the palette colours the field paints with. Mouse events
 * and hidePopup track whether the arrow shows pressed.
 */
#include "my_flat_combobox.h"

#include "my_tools.h"

#include <QFocusEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

namespace {

// Pixel sizes: the field-coloured gap left of the button strip, the arrow's top row and the text's
// left margin.
constexpr int kSeparatorGap = 5;
constexpr int kArrowTop = 10;
constexpr int kTextIndent = 4;

} // namespace

TMyFlatCombobox::TMyFlatCombobox(QWidget *parent)
    : QComboBox(parent)
    , m_buttonColor(buttonFaceColor())
{
    setProperty("spkClass", QStringLiteral("TMyFlatCombobox"));
    // Sets both the normal and the shown colour, so the field has a colour to go back to after the
    // focus leaves.
    setColor(windowColor());
}

void TMyFlatCombobox::setButtonColor(const QColor &color)
{
    repaintOnChange(*this, m_buttonColor, color);
}

void TMyFlatCombobox::setBorderColor(const QColor &color)
{
    repaintOnChange(*this, m_borderColor, color);
}

void TMyFlatCombobox::setArrowColor(const QColor &color)
{
    repaintOnChange(*this, m_arrowColor, color);
}

void TMyFlatCombobox::setFocusColor(const QColor &color)
{
    repaintOnChange(*this, m_focusColor, color);
}

void TMyFlatCombobox::setColor(const QColor &color)
{
    m_normalColor = color;
    showFieldColor(color);
}

void TMyFlatCombobox::showFieldColor(const QColor &color)
{
    m_color = color;
    // The edit field of an editable box paints with these.
    QPalette colors = palette();
    colors.setColor(QPalette::Base, color);
    colors.setColor(QPalette::Button, color);
    setPalette(colors);
    update();
}

int TMyFlatCombobox::thumbWidth() const
{
    // The button strip is as wide as the style's scroll bar.
    return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
}

void TMyFlatCombobox::paintFlat(QPainter &painter) const
{
    const QRect r = rect();
    const int right = r.right() + 1; // exclusive, as the arithmetic below counts
    const int bottom = r.bottom() + 1;
    const int w = thumbWidth();
    // An invalid border colour means no border: the outer frame takes the field colour.
    const bool hasBorder = isColor(m_borderColor);

    frameRect(painter, r, hasBorder ? m_borderColor : m_color);
    frameRect(painter, r.adjusted(1, 1, -1, -1), m_color);

    // For a 100-pixel box and a 17-pixel thumb, the strip starts at 80, pixels 80 to 84 keep the
    // field colour, and the separator falls at 84.
    const int stripLeft = right - w - 3;
    painter.fillRect(QRect(stripLeft, 1, (right - 1) - stripLeft, bottom - 2), m_buttonColor);
    painter.fillRect(QRect(stripLeft, 1, kSeparatorGap, bottom - 2), m_color);
    if (hasBorder)
        painter.fillRect(QRect(right - w + 1, 1, 1, bottom - 2), m_borderColor);

    const int shift = m_mouseDown ? 1 : 0;
    // The arrow's rows are 5, 3 and 1 pixels wide; with the sizes above, x0 is 100 - 8 - 3 = 89,
    // plus one while pressed.
    const int x0 = right - w / 2 - 3 + shift;
    const int y0 = kArrowTop + shift;
    painter.fillRect(QRect(x0, y0, 5, 1), m_arrowColor);
    painter.fillRect(QRect(x0 + 1, y0 + 1, 3, 1), m_arrowColor);
    painter.fillRect(QRect(x0 + 2, y0 + 2, 1, 1), m_arrowColor);
}

void TMyFlatCombobox::paintEvent(QPaintEvent *event)
{
    bool defaultDraw = true;
    // A handler that clears defaultDraw gets the platform's painting instead.
    emit OnPaint(this, &defaultDraw);
    if (!defaultDraw) {
        QComboBox::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.fillRect(rect(), m_color);
    // An editable box shows its text in its own edit field, so only a non-editable box draws it
    // here.
    if (!isEditable()) {
        // The text stops short of the button strip and is elided to fit.
        const int textRight = rect().right() - thumbWidth() - 3 - kTextIndent;
        const QRect textRect(QPoint(kTextIndent, 0), QPoint(textRight, rect().bottom()));
        painter.setPen(palette().color(QPalette::Text));
        painter.setFont(font());
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(currentText(), Qt::ElideRight, textRect.width()));
    }
    paintFlat(painter);
}

void TMyFlatCombobox::focusInEvent(QFocusEvent *event)
{
    if (isColor(m_focusColor))
        showFieldColor(m_focusColor);
    m_forceDrawFocused = true;
    QComboBox::focusInEvent(event);
    update();
}

void TMyFlatCombobox::focusOutEvent(QFocusEvent *event)
{
    // The open list takes the focus only for a moment: the field keeps its look.
    if (event->reason() != Qt::PopupFocusReason) {
        m_forceDrawFocused = false;
        // Only a valid normal colour is restored.
        if (isColor(m_normalColor))
            showFieldColor(m_normalColor);
    }
    QComboBox::focusOutEvent(event);
    update();
}

void TMyFlatCombobox::enterEvent(QEnterEvent *event)
{
    m_mouseInControl = true;
    QComboBox::enterEvent(event);
    update();
}

void TMyFlatCombobox::leaveEvent(QEvent *event)
{
    m_mouseInControl = false;
    QComboBox::leaveEvent(event);
    update();
}

void TMyFlatCombobox::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        // The arrow shifts one pixel while the left button is down.
        m_mouseDown = true;
        update();
    }
    QComboBox::mousePressEvent(event);
}

void TMyFlatCombobox::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_mouseDown = false;
        update();
    }
    QComboBox::mouseReleaseEvent(event);
}

void TMyFlatCombobox::hidePopup()
{
    // The button's release may have gone to the list: the arrow comes up here.
    m_mouseDown = false;
    QComboBox::hidePopup();
    update();
}
