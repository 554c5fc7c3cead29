#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QObject>
#include <QPointer>

#include <memory>

class TMyHintWindow;

// The program's own tooltip style. While a TMyHint is active, every widget's
// tooltip shows in a TMyHintWindow painted in this style: a two-tone face (or
// a tiled picture), an optional coloured strip on the left, an optional frame
// and its own font. Activating a second TMyHint makes it the style.
class TMyHint : public QObject
{
    Q_OBJECT

public:
    // The font is a copy of the owner's (when the owner is a widget).
    explicit TMyHint(QObject *parent = nullptr);
    ~TMyHint() override;

    bool Active() const { return m_active; }
    void setActive(bool active);
    // A 15-pixel strip in ColorBorder on the left of the tip.
    bool PaintBorder() const { return m_paintBorder; }
    void setPaintBorder(bool paintBorder) { m_paintBorder = paintBorder; }
    QFont Font() const { return m_font; }
    void setFont(const QFont &font) { m_font = font; }
    QColor FontColor() const { return m_fontColor; }
    void setFontColor(const QColor &color) { m_fontColor = color; }
    // Upper and lower half of the face.
    QColor Color() const { return m_color; }
    void setColor(const QColor &color) { m_color = color; }
    QColor Color2() const { return m_color2; }
    void setColor2(const QColor &color) { m_color2 = color; }
    // No colour (invalid): no frame.
    QColor ColorFrame() const { return m_colorFrame; }
    void setColorFrame(const QColor &color) { m_colorFrame = color; }
    QColor ColorBorder() const { return m_colorBorder; }
    void setColorBorder(const QColor &color) { m_colorBorder = color; }
    // Tiled over the face in place of the two colours.
    QImage Background() const { return m_background; }
    void setBackground(const QImage &picture) { m_background = picture; }

    // The style in use, or none.
    static TMyHint *MyHintStyle();
    // The tip window of the style in use; created when first needed.
    TMyHintWindow &hintWindow();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool showTipFor(QObject *watched, QEvent *event);
    void hideTip();

    bool m_active = false;
    bool m_paintBorder = false;
    QFont m_font;
    QColor m_fontColor;
    QColor m_color = QColor(0xFF, 0xFF, 0xFF);
    QColor m_color2 = Qt::black;
    QColor m_colorFrame = Qt::black;
    QColor m_colorBorder = QColor(0xA6, 0xCA, 0xF0);
    QImage m_background;
    std::unique_ptr<TMyHintWindow> m_window;
    QPointer<QObject> m_tipOwner;
};
