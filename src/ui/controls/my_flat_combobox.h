#pragma once

#include <QColor>
#include <QComboBox>
#include <QString>

// The own combo box: the platform's combo box painted flat, with a coloured
// button strip, a border and arrow of chosen colours and a field colour
// while it has the focus.
class TMyFlatCombobox : public QComboBox
{
    Q_OBJECT

public:
    explicit TMyFlatCombobox(QWidget *parent = nullptr);

    QColor ButtonColor() const { return m_buttonColor; }
    void setButtonColor(const QColor &color);
    // No colour (invalid): the frame in Color and no separator line.
    QColor BorderColor() const { return m_borderColor; }
    void setBorderColor(const QColor &color);
    QColor ArrowColor() const { return m_arrowColor; }
    void setArrowColor(const QColor &color);
    // No colour (invalid, the default): the field keeps Color.
    QColor FocusColor() const { return m_focusColor; }
    void setFocusColor(const QColor &color);
    bool ForceDrawFocused() const { return m_forceDrawFocused; }
    bool MouseInControl() const { return m_mouseInControl; }
    QString CustomProperty() const { return m_customProperty; }
    void setCustomProperty(const QString &text) { m_customProperty = text; }

    // The field colour. Set by the owner it is also the colour the field
    // returns to when the focus leaves.
    QColor Color() const { return m_color; }
    void setColor(const QColor &color);

    void hidePopup() override;

signals:
    // Before each flat repaint; clearing defaultDraw leaves the platform's look.
    void OnPaint(TMyFlatCombobox *sender, bool *defaultDraw);

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void showFieldColor(const QColor &color);
    void paintFlat(QPainter &painter) const;
    int thumbWidth() const;

    QColor m_buttonColor;
    QColor m_borderColor = Qt::black;
    QColor m_arrowColor = Qt::black;
    QColor m_normalColor;
    QColor m_focusColor;
    QColor m_color;
    bool m_forceDrawFocused = false;
    bool m_mouseInControl = false;
    bool m_mouseDown = false;
    QString m_customProperty;
};
