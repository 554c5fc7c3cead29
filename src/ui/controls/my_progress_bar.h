#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

enum TMyProgressBarDirection : quint8 {
    mpbHorizontalLeftRight,
    mpbHorizontalRightLeft,
    mpbVerticalBottomTop,
    mpbVerticalTopBottom,
};

// The own progress bar: a small bar in four directions with an optional
// two-tone glow look and a percentage text where it fits.
class TMyProgressBar : public QWidget
{
    Q_OBJECT

public:
    explicit TMyProgressBar(QWidget *parent = nullptr);

    int Min() const { return m_min; }
    // Lowered to Max when above it.
    void setMin(int value);
    int Max() const { return m_max; }
    void setMax(int value);
    int Position() const { return m_position; }
    // Lowered to Max when above it; a value below Min is kept (no bar).
    void setPosition(int value);
    int Border() const { return m_border; }
    void setBorder(int border);
    TMyProgressBarDirection Orientation() const { return m_orientation; }
    void setOrientation(TMyProgressBarDirection orientation);
    QImage BitmapBack() const { return m_bitmapBack; }
    // Pictures smaller than 8 x 8 are refused with a message box.
    void setBitmapBack(const QImage &picture);
    QImage BitmapBar() const { return m_bitmapBar; }
    void setBitmapBar(const QImage &picture);
    QColor Color3DLight() const { return m_color3DLight; }
    void setColor3DLight(const QColor &color);
    QColor Color3DDark() const { return m_color3DDark; }
    void setColor3DDark(const QColor &color);
    QColor ColorFillBack() const { return m_colorFillBack; }
    void setColorFillBack(const QColor &color);
    QColor ColorFillBack2() const { return m_colorFillBack2; }
    void setColorFillBack2(const QColor &color);
    QColor ColorFillBar() const { return m_colorFillBar; }
    void setColorFillBar(const QColor &color);
    QColor ColorFillBar2() const { return m_colorFillBar2; }
    void setColorFillBar2(const QColor &color);
    QColor FontColor() const { return m_fontColor; }
    void setFontColor(const QColor &color);
    bool GlowPaint() const { return m_glow; }
    void setGlowPaint(bool glow);
    bool ShowPercent() const { return m_showPercent; }
    void setShowPercent(bool show);

    // The bar's length in pixels along its direction (0: no bar).
    int barLength() const;
    // The percentage text, empty when the range is empty.
    QString percentText() const;
    // The whole bar as painted.
    QImage paintedFace() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool isHorizontal() const;
    QRect barRect(int length) const;
    void paintBar(QImage &face, const QRect &bar) const;
    void paintPercent(QPainter &painter, int length) const;

    int m_min = 0;
    int m_max = 100;
    int m_position = 0;
    int m_border = 1;
    QImage m_bitmapBack;
    QImage m_bitmapBar;
    QColor m_color3DLight = QColor(0xFF, 0xFF, 0xFF);
    QColor m_color3DDark = QColor(0x80, 0x80, 0x80);
    QColor m_colorFillBack;
    QColor m_colorFillBack2 = Qt::black;
    QColor m_colorFillBar;
    QColor m_colorFillBar2 = Qt::black;
    QColor m_fontColor;
    bool m_glow = false;
    bool m_showPercent = true;
    TMyProgressBarDirection m_orientation = mpbHorizontalLeftRight;
};
