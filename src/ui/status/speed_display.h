#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

// The transfer-speed graph: a strip chart that scrolls 3 pixels left per
// marker, with lines for the current rate, the overall rate and the percent
// done, the speed level's area below them, scale ticks, a value strip on the
// right and, optionally, a row of retry marks at the bottom.
class TSpeedDisplay : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kStrip = 10;      // the value strip at the right edge
    static constexpr int kColumn = 3;      // pixels per marker
    static constexpr int kRetryRow = 10;   // reserved for the retry marks
    static constexpr int kRetryMark = 8;   // drawn of them

    explicit TSpeedDisplay(QWidget *parent = nullptr);

    int SpeedLevel() const { return m_intSpeedLevel; }
    void setSpeedLevel(int rate) { m_intSpeedLevel = rate; }
    int MaxSpeed() const { return m_intMaxSpeed; }
    // Values of 0 or less are stored as 1, so heights stay defined.
    void setMaxSpeed(int rate);
    QColor Color() const { return m_colBack; }
    void setColor(const QColor &color);
    QColor ColorScale() const { return m_colScale; }
    void setColorScale(const QColor &color);
    QColor ColorMarker1() const { return m_colMarker1; }
    void setColorMarker1(const QColor &color);
    QColor ColorMarker2() const { return m_colMarker2; }
    void setColorMarker2(const QColor &color);
    QColor ColorMarker3() const { return m_colMarker3; }
    void setColorMarker3(const QColor &color);
    QColor ColorMarkerSL() const { return m_colMarkerSL; }
    void setColorMarkerSL(const QColor &color) { m_colMarkerSL = color; }
    bool ShowBaudCaption() const { return m_bolBaudCaption; }
    void setShowBaudCaption(bool show);
    bool ShowMarkRetry() const { return m_bolShowMarkRetry; }
    void setShowMarkRetry(bool show);
    bool MarkRetry() const { return m_bolMarkRetry; }
    void setMarkRetry(bool mark);

    // Starts the graph over, empty, at the control's size.
    void InitialDisplay();
    // Adds one step to the graph.
    void InsertMarker(int speedA, int speedD, int percent);

    // The scrolled graph without the value strip (FBitmapOut).
    const QImage &outputPicture() const { return m_bitmapOut; }
    int drawingHeight() const { return m_intMDH; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    template<typename T> void setAndRestart(T &field, const T &value);
    int heightOf(int value, double scale) const;
    void drawScaleTick(QPainter &painter, int x);

    int m_intSpeedLevel = 0;
    int m_intMaxSpeed = 1;
    QColor m_colBack = Qt::black;
    QColor m_colScale = Qt::black;
    QColor m_colMarker1 = QColor(0xFF, 0xFF, 0x00);
    QColor m_colMarker2 = QColor(0x00, 0xFF, 0x00);
    QColor m_colMarker3 = QColor(0xFF, 0xFF, 0xFF);
    QColor m_colMarkerSL = Qt::black;
    bool m_bolBaudCaption = false;
    bool m_bolShowMarkRetry = false;
    bool m_bolMarkRetry = false;

    QImage m_bitmapOut;
    QImage m_bitmapSav;
    int m_intMDH = 0;
    int m_intScaleCount = 0;
    int m_intLastSpeedA = 0;
    int m_intLastSpeedD = 0;
    int m_intLastPercent = 0;
    int m_intLastPosSpeedA = 0;
    int m_intLastPosSpeedD = 0;
    int m_intLastPosSpeedL = 0;
    int m_intLastPosPercent = 0;
};
