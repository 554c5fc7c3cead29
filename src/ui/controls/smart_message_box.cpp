/*
 * Builds the notice HTML and shows it in a frameless, always-on-top tooltip window. showNotice
 * hides the previous notice and sets the text and size. It then centres the box over the given
 * area, shifted right, moves it clear of visible modal windows, and shows it. While a notice is
 * up, an application-wide event filter re-runs the placement whenever a modal window shows, and
 * hideEvent removes that filter again. A click hides the box only after kMinShowMs; the
 * single-shot timer hides it after kMaxShowMs.
 */
#include "smart_message_box.h"

#include "html_font_sizes.h"
#include "window_placement.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace {

QString framed(const QString &lines)
{
    // Every line passed in begins with its own <BR>, so it goes below the program mark.
    return QStringLiteral("<P align=\"center\"><FONT size=\"16\" color=\"#FF0000\"><B>TOV</B></FONT>"
                          "<FONT size=\"16\" color=\"#000000\"><B>mail</B></FONT>")
           + lines + QStringLiteral("</P>");
}

} // namespace

QString SmartMsgHtml(const QString &text)
{
    return framed(QStringLiteral("<BR><FONT size=\"12\" color=\"#000000\"><B>") + text + QStringLiteral("</B></FONT>"));
}

QString SmartConMsgHtml(const QString &line1, const QString &line2, const QString &line3)
{
    QString lines = QStringLiteral("<BR><FONT size=\"12\" color=\"#000000\">") + line1 + QStringLiteral("</FONT>")
                    + QStringLiteral("<BR><FONT size=\"12\" color=\"#000000\"><B>") + line2
                    + QStringLiteral("</B></FONT>");
    // For example, "  on port 2 " is shown as "port 2" in italics after an empty line; an empty
    // third line adds nothing.
    QString third = line3.trimmed();
    if (third.startsWith(QLatin1String("on ")))
        third.remove(0, 3);
    if (!third.isEmpty())
        lines += QStringLiteral("<BR><BR><FONT size=\"12\" color=\"#000000\"><I>") + third + QStringLiteral("</I></FONT>");
    return framed(lines);
}

SmartMessageBox::SmartMessageBox(QWidget *parent)
    : QFrame(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_text(new QLabel(this))
{
    setObjectName(QStringLiteral("asmbMain"));
    // Showing the notice does not take focus from the window the user is working in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFrameShape(QFrame::Box);
    setStyleSheet(QStringLiteral("SmartMessageBox { border: 1px solid black;"
                                 " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #FFFFFF, stop:1 #D8D8D8); }"));
    m_text->setTextFormat(Qt::RichText);
    QFont font(QStringLiteral("Arial"));
    font.setBold(true);
    m_text->setFont(font);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 10, 16, 10);
    layout->addWidget(m_text);
    m_hideTimer.setSingleShot(true);
    m_hideTimer.setInterval(kMaxShowMs);
    connect(&m_hideTimer, &QTimer::timeout, this, &QWidget::hide);
}

void SmartMessageBox::showNotice(const QString &html, const QRect &area)
{
    // Hiding first also removes the event filter through hideEvent; showNotice installs it again
    // below.
    hide();
    m_html = html;
    // m_html keeps the HTML as given, and html() returns it; the label gets the converted form.
    m_text->setText(ProgramHtmlForQt(html));
    // The box is sized to its text before it is centred, so the centring uses the new size.
    adjustSize();
    QRect place(QPoint(0, 0), size());
    place.moveCenter(area.center());
    // For example, with an area centred at (500, 400) and a box of 200×100, the top-left is (400,
    // 350), and then (420, 350) with the offset. Later placements start from m_wanted, not from
    // wherever the box was moved.
    m_wanted = place.topLeft() + QPoint(kOffsetX, 0);
    move(m_wanted);
    keepClearOfQuestions();
    show();
    raise();
    // A question that shows while the notice does moves it out of the way.
    if (!m_watching) {
        // An application-level filter receives the Show events of every object, including windows
        // that open later.
        qApp->installEventFilter(this);
        m_watching = true;
    }
    // Both timers restart, so a replacing notice gets its full minimum and maximum times.
    m_shown.start();
    m_hideTimer.start();
}

void SmartMessageBox::keepClearOfQuestions()
{
    QList<QRect> questions;
    for (const QWidget *window : QApplication::topLevelWidgets()) {
        if (window != this && window->isVisible() && window->isModal())
            questions.append(window->frameGeometry());
    }
    // The screen under the wanted box's centre is used, then the primary screen. With no screen at
    // all, the area is the box itself.
    const QScreen *screen = QGuiApplication::screenAt(m_wanted + rect().center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(m_wanted, size());
    move(placeClearOf(m_wanted, size(), questions, area));
}

bool SmartMessageBox::eventFilter(QObject *watched, QEvent *event)
{
    // Only the showing of another widget that is a modal window moves the notice.
    if (event->type() == QEvent::Show && watched != this && watched->isWidgetType()) {
        const auto *window = static_cast<QWidget *>(watched);
        if (window->isWindow() && window->isModal())
            keepClearOfQuestions();
    }
    // The event is passed on, never consumed.
    return QFrame::eventFilter(watched, event);
}

void SmartMessageBox::hideEvent(QHideEvent *event)
{
    // Runs on every hide: by the timer, by a click, or by a new notice.
    if (m_watching) {
        qApp->removeEventFilter(this);
        m_watching = false;
    }
    QFrame::hideEvent(event);
}

QString SmartMessageBox::html() const
{
    return m_html;
}

void SmartMessageBox::mousePressEvent(QMouseEvent *event)
{
    QFrame::mousePressEvent(event);
    // m_shown is invalid before the first show, so a click then does not hide the box.
    if (m_shown.isValid() && m_shown.elapsed() >= kMinShowMs)
        hide();
}
