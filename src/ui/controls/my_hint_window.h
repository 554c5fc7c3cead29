#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>

class TMyHint;

// The borderless tip window of TMyHint: sized to its text, placed so that
// it opens towards the middle of the screen, shown without taking the focus.
class TMyHintWindow : public QWidget
{
    Q_OBJECT

public:
    // How far below the cursor's hot spot a tip opens.
    static constexpr int kCursorHeight = 20;

    explicit TMyHintWindow(const TMyHint &style);

    // The tip's size for a text, as a rectangle at (0, 0).
    static QRect CalcHintRect(const QString &text, const TMyHint &style, int screenWidth);
    // The proposed rectangle moved into the quadrant that opens towards the
    // middle of the screen.
    static QRect placeHintRect(const QRect &proposed, const QRect &screen);
    // The finished picture of a tip of that size.
    static QImage paintHint(const QSize &size, const QString &text, const TMyHint &style);

    // Shows the text for the cursor at this screen position.
    void showHint(const QString &text, const QPoint &cursor);
    // Places and paints the tip for the proposed rectangle and shows it.
    void ActivateHint(const QRect &proposed, const QString &text);

    QString hintText() const { return m_text; }
    QImage FBitmap() const { return m_bitmap; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const TMyHint &m_style;
    QString m_text;
    QImage m_bitmap;
    QTimer m_hideTimer;
};
