/*
 * Shows a tip window for a text near the cursor. showHint measures the text at the width of the
 * cursor's screen, puts it kCursorHeight below the cursor, and ActivateHint turns it towards the
 * screen's middle, paints the whole tip once into m_bitmap and shows it; paintEvent only copies
 * that picture. A single-shot timer hides it, restarted by each new tip. The style is held by
 * reference and must outlive the window.
 */
#include "my_hint_window.h"

#include "my_hint.h"
#include "my_tools.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

namespace {

constexpr int kStripWidth = 15;
constexpr int kQuadrantLift = 25;
constexpr int kBaseShowMs = 10000;
constexpr int kShowMsPerLongChar = 40;

// Shared by measuring and drawing, so the measured box fits the drawn text.
constexpr int textFlags = Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop;

QRect screenAt(const QPoint &point)
{
    QScreen *screen = QGuiApplication::screenAt(point);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect(0, 0, 1024, 768);
}

} // namespace

TMyHintWindow::TMyHintWindow(const TMyHint &style)
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_style(style)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_hideTimer.setSingleShot(true);
    connect(&m_hideTimer, &QTimer::timeout, this, &QWidget::hide);
}

QRect TMyHintWindow::CalcHintRect(const QString &text, const TMyHint &style, int screenWidth)
{
    const QFontMetrics metrics(style.Font());
    const QRect measured = metrics.boundingRect(QRect(0, 0, screenWidth, 0), textFlags, text);
    // The 2 matches the text's top offset in paintHint.
    const int height = measured.height() + 2 + 4;
    // With the strip the text starts at 15 + 4 = 19: a 100 pixel text gets a 124 pixel tip,
    // without the strip 108.
    const int width = measured.width() + (style.PaintBorder() ? 20 : 4) + 4;
    return QRect(0, 0, width, height);
}

QRect TMyHintWindow::placeHintRect(const QRect &proposed, const QRect &screen)
{
    // Example on a 1080 high screen: a cursor at y 680 proposes a top of 700, in the lower half,
    // so a 50 high tip moves up 75 to 625 and ends above the cursor.
    const bool lower = proposed.top() > screen.top() + screen.height() / 2;
    const bool left = proposed.left() < screen.left() + screen.width() / 2;
    QRect placed = proposed;
    if (lower)
        placed.translate(0, -(kQuadrantLift + proposed.height()));
    if (!left)
        placed.translate(-proposed.width(), 0);
    return placed;
}

QImage TMyHintWindow::paintHint(const QSize &size, const QString &text, const TMyHint &style)
{
    QImage picture(size, QImage::Format_RGB32);
    // A zero size gives a null picture, returned unpainted.
    if (picture.isNull())
        return picture;
    const int w = size.width(), h = size.height();
    QPainter painter(&picture);
    if (!style.Background().isNull()) {
        painter.fillRect(picture.rect(), QBrush(style.Background()));
    } else {
        FillRectSplitV(painter, picture.rect(), style.Color(), style.Color2());
    }
    painter.setFont(style.Font());
    painter.setPen(style.FontColor());
    const int textLeft = style.PaintBorder() ? kStripWidth + 4 : 4;
    painter.drawText(QRect(QPoint(textLeft, 2), QPoint(w - 1, h - 1)), textFlags, text);
    if (style.PaintBorder()) {
        const QRect strip(0, 0, kStripWidth, h);
        painter.fillRect(strip, style.ColorBorder());
        if (isColor(style.ColorFrame()))
            frameRect(painter, strip, style.ColorFrame());
    }
    if (isColor(style.ColorFrame()))
        frameRect(painter, picture.rect(), style.ColorFrame());
    return picture;
}

void TMyHintWindow::showHint(const QString &text, const QPoint &cursor)
{
    const QRect screen = screenAt(cursor);
    const QRect size = CalcHintRect(text, m_style, screen.width());
    ActivateHint(size.translated(cursor.x(), cursor.y() + kCursorHeight), text);
}

void TMyHintWindow::ActivateHint(const QRect &proposed, const QString &text)
{
    const QRect placed = placeHintRect(proposed, screenAt(proposed.topLeft() - QPoint(0, kCursorHeight)));
    m_text = text;
    m_bitmap = paintHint(placed.size(), text, m_style);
    setGeometry(placed);
    show();
    raise();
    // Hide time: 250 characters stay 10000 + 40 × 150 = 16000 ms, 100 or fewer 10 seconds.
    update();
    // As long as a platform tip would stay.
    m_hideTimer.start(kBaseShowMs + kShowMsPerLongChar * qMax(0, int(text.size()) - 100));
}

void TMyHintWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawImage(0, 0, m_bitmap);
}
