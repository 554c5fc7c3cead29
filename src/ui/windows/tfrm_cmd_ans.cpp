/*
 * A small tool window with one bold, centred plain-text label. Each show from the program restarts
 * the 3000 ms timer, and its timeout stops the timer and closes the window.
 */
#include "tfrm_cmd_ans.h"

#include "form_centring.h"
#include "window_identity.h"

#include <QCloseEvent>
#include <QLabel>
#include <QShowEvent>

namespace {

constexpr QSize kClientSize(564, 71);
constexpr QRect kInfoRect(12, 12, 540, 47);

} // namespace

TfrmCmdAns::TfrmCmdAns(QWidget *mainWindow, QWidget *parent)
    : QWidget(parent, Qt::Tool)
    , m_mainWindow(mainWindow)
{
    setWindowIdentity(*this, "frmCmdAns", "TfrmCmdAns");
    setWindowTitle(QStringLiteral("KDX - Answer"));
    setFixedSize(kClientSize);

    lblInfo = new QLabel(this);
    setWindowIdentity(*lblInfo, "lblInfo", "TLabel");
    lblInfo->setGeometry(kInfoRect);
    lblInfo->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // Plain text, so a modem answer containing markup characters is shown as it is.
    lblInfo->setTextFormat(Qt::PlainText);
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(9);
    font.setBold(true);
    lblInfo->setFont(font);

    m_timShow.setObjectName(QStringLiteral("timShow"));
    m_timShow.setInterval(kShowMs);
    m_timShow.setTimerType(Qt::PreciseTimer);
    connect(&m_timShow, &QTimer::timeout, this, &TfrmCmdAns::timShowTimer);
}

void TfrmCmdAns::ShowNewInfo(const QString &text)
{
    lblInfo->setText(text);
    // Calling show on a window that is already visible sends no show event, so the timer keeps its
    // running count.
    show();
    raise();
}

QString TfrmCmdAns::infoText() const
{
    return lblInfo->text();
}

void TfrmCmdAns::FormShow()
{
    m_timShow.stop();
    // Restarting rather than merely starting counts the 3000 ms from this show.
    m_timShow.start();
    if (m_mainWindow)
        CenterFormOnForm(*m_mainWindow, *this);
}

void TfrmCmdAns::timShowTimer()
{
    m_timShow.stop();
    close();
}

void TfrmCmdAns::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only when the window becomes visible, not when the system re-shows it.
    if (!event->spontaneous())
        FormShow();
}

void TfrmCmdAns::closeEvent(QCloseEvent *event)
{
    // A window closed early leaves no timer running behind it.
    m_timShow.stop();
    QWidget::closeEvent(event);
}
