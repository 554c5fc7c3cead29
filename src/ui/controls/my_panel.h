#pragma once

#include "my_tools.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

// The bevel kinds of a panel.
enum TBevelCut : quint8 { bvNone, bvLowered, bvRaised, bvSpace };

// The own panel: rounded or square bevels in its own 3D colours, a solid,
// two-tone (GlowPaint) or picture interior, black border lines on chosen
// sides, and with Move set a handle that drags its window.
class WindowDrag;

class TMyPanel : public QWidget
{
    Q_OBJECT

public:
    explicit TMyPanel(QWidget *parent = nullptr);

    // The panel's own properties.
    QImage Background() const { return m_background; }
    // Refused (message box, old picture kept) when smaller than 8 x 8.
    void setBackground(const QImage &picture);
    QColor Color2() const { return m_color2; }
    void setColor2(const QColor &color);
    QColor Color3DLight() const { return m_color3DLight; }
    void setColor3DLight(const QColor &color);
    QColor Color3DDark() const { return m_color3DDark; }
    void setColor3DDark(const QColor &color);
    QColor ColorFill() const { return m_colorFill; }
    void setColorFill(const QColor &color);
    bool RoundRect() const { return m_roundRect; }
    void setRoundRect(bool roundRect);
    bool Move() const;
    void setMove(bool move);
    bool StretchDraw() const { return m_stretch; }
    void setStretchDraw(bool stretch);
    TMyBorder PaintBorder() const { return m_paintBorder; }
    void setPaintBorder(TMyBorder sides);
    // Taken at the next repaint.
    bool GlowPaint() const { return m_glow; }
    void setGlowPaint(bool glow);

    // The panel properties its painting uses.
    QColor Color() const { return m_color; }
    void setColor(const QColor &color);
    QColor FontColor() const { return m_fontColor; }
    void setFontColor(const QColor &color);
    QString Caption() const { return m_caption; }
    void setCaption(const QString &caption);
    // Qt::AlignLeft, Qt::AlignRight or Qt::AlignHCenter.
    Qt::Alignment Alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment alignment);
    TBevelCut BevelOuter() const { return m_bevelOuter; }
    void setBevelOuter(TBevelCut bevel);
    TBevelCut BevelInner() const { return m_bevelInner; }
    void setBevelInner(TBevelCut bevel);
    int BevelWidth() const { return m_bevelWidth; }
    void setBevelWidth(int width);
    int BorderWidth() const { return m_borderWidth; }
    void setBorderWidth(int width);

    // The whole face as painted. Built once for its size, colours, caption
    // and font and kept: a repaint of a part (a child label that changed)
    // copies that part of it.
    QImage paintedFace() const;

signals:
    void OnMouseEnter();
    void OnMouseLeave();

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    // Stores a value the face is painted from; a change repaints it anew.
    template<typename T, typename V> void setFaceValue(T &field, const V &value)
    {
        if (repaintOnChange(*this, field, value))
            m_face = QImage();
    }
    void faceChanged();
    QImage buildFace() const;
    void paintBevel(QPainter &painter, const QRect &rect, TBevelCut bevel) const;
    void paintInterior(QImage &face, QPainter &painter, int offset) const;
    void paintCaption(QPainter &painter, int offset) const;
    void paintBorderLines(QPainter &painter) const;

    QImage m_background;
    QColor m_color2 = Qt::black;
    QColor m_color3DLight = QColor(0xFF, 0xFF, 0xFF);
    QColor m_color3DDark = QColor(0x80, 0x80, 0x80);
    QColor m_colorFill = QColor(0xF0, 0xF0, 0xF0);
    bool m_roundRect = true;
    bool m_stretch = false;
    bool m_glow = false;
    TMyBorder m_paintBorder;
    QColor m_color;
    QColor m_fontColor;
    QString m_caption;
    Qt::Alignment m_alignment = Qt::AlignHCenter;
    TBevelCut m_bevelOuter = bvRaised;
    TBevelCut m_bevelInner = bvNone;
    int m_bevelWidth = 1;
    int m_borderWidth = 0;
    WindowDrag *m_drag;
    mutable QImage m_face; // null: to be built at the next paint
};
