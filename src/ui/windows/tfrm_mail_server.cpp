/*
 * Runs the mail server window: a RUN row that starts and stops the local servers, two groups that
 * show the header fields and body of the last POP3 and SMTP message, and a button that asks the
 * servers for a welcome mail. Buttons forward to LocalMailServers, and the servers' signals come
 * back into showServerState and the two show*Message slots. Header fields are written at once.
 * Bodies are kept in m_strPop3Data and m_strSmtpData and reach the memos only while the window is
 * visible. Showing the window turns message display on and refills the memos. An ordinary hide and
 * the destructor turn it off again.
 */
#include "tfrm_mail_server.h"

#include "local_mail_servers.h"
#include "memo_text.h"
#include "my_button.h"
#include "program_version.h"
#include "tfrm_my_msg_dialog.h"
#include "window_identity.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHideEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace {

// Text colour of Label1 while the servers run; showServerState swaps it with kStoppedColour on
// each state change.
const QColor kRunningColour(0x00, 0x80, 0x00);
const QColor kStoppedColour(0xFF, 0x00, 0x00);
constexpr QSize kButtonSize(160, 24);
// Placeholder each value label starts with. It stays until the first message of its group arrives.
constexpr const char *kNoValue = "---";

// Object names in the order to, from, subject, date, memo. buildMessageGroup reads indexes 0 to 4,
// so each array needs exactly five entries in this order.
const char *const kPop3Names[] = {"lblPop3To", "lblPop3From", "lblPop3Sub", "lblPop3Date", "memPop3Data"};
const char *const kSmtpNames[] = {"lblTo", "lblFrom", "lblSub", "lblDate", "memSmtpData"};

// Makes a named button parented to the window. Every button here has the same fixed 160 x 24 size,
// whatever its caption.
TMyButton *newButton(QWidget &parent, const char *name, const QString &caption)
{
    auto *button = new TMyButton(&parent);
    setWindowIdentity(*button, name, "TMyButton");
    button->setCaption(caption);
    button->setFixedSize(kButtonSize);
    return button;
}

// An invalid date gives an empty string, so the date label goes blank rather than showing an old
// date or the placeholder.
QString shortDate(const QDateTime &date)
{
    return date.isValid() ? QLocale::system().toString(date.date(), QLocale::ShortFormat) : QString();
}

} // namespace

// Widgets are built before the server signals are connected, so every slot that a signal reaches
// finds its labels, memos and buttons already in place.
TfrmMailServer::TfrmMailServer(LocalMailServers &servers, QWidget *mainWindow, QWidget *parent)
    : HeadedWindow(QStringLiteral("eMail server window"), mainWindow, parent)
    , m_servers(servers)
{
    setWindowIdentity(*this, "frmMailServer", "TfrmMailServer");
    setWindowTitle(QString::fromLatin1(kCaption));

    // Creates mbtnRun and Label1, which showServerState writes to, so it has to run before the
    // serverStateChanged connection below.
    buildRunRow();
    body().addWidget(buildMessageGroup(QStringLiteral(" [POP3]-[last outgoing mail] "), kPop3Names, m_pop3));
    // Our own server stands in for the component: its version is the program's.
    body().addWidget(buildMessageGroup(QStringLiteral(" [SMTP]-[last incoming mail] ") + QLatin1Char(' ')
                                           + TExeInfo::FileVersion(),
                                       kSmtpNames, m_smtp));
    // The welcome button sits alone under both groups, kept to the left at its fixed size.
    mbtnWelcome = newButton(*this, "mbtnWelcome", QStringLiteral("Generate welcome eMail"));
    connect(mbtnWelcome, &TMyButton::OnClick, this, &TfrmMailServer::mbtnWelcomeClick);
    body().addWidget(mbtnWelcome, 0, Qt::AlignLeft);
    resize(480, 560);

    // Each display slot is driven by the servers alone; the window never reads their state except
    // right after a RUN click.
    connect(&m_servers, &LocalMailServers::serverStateChanged, this, &TfrmMailServer::showServerState);
    connect(&m_servers, &LocalMailServers::pop3MessageShown, this, &TfrmMailServer::showPop3Message);
    connect(&m_servers, &LocalMailServers::smtpMessageShown, this, &TfrmMailServer::showSmtpMessage);
    // The e-mail program hears of the failure from the server itself; the
    // station's own work (CONNECT, RUN) goes on, so the box blocks no window.
    connect(&m_servers, &LocalMailServers::errorNotice, this,
            [](const QString &text, const QString &reason) { TfrmMyMsgDialog::MyShowErrorAside(text, reason); });
}

void TfrmMailServer::buildRunRow()
{
    auto *row = new QHBoxLayout;
    mbtnRun = newButton(*this, "mbtnRun", QStringLiteral("RUN"));
    mbtnRun->setChecker(true);
    // The RUN button is a latching switch: its Down state says whether the user wants the servers
    // running.
    SetLatchLook(*mbtnRun, QColor(0x00, 0xC0, 0x00));
    connect(mbtnRun, &TMyButton::OnClick, this, &TfrmMailServer::mbtnRunClick);
    row->addWidget(mbtnRun);
    Label1 = new QLabel(this);
    setWindowIdentity(*Label1, "Label1", "TLabel");
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    row->addWidget(Label1, 1);
    body().addLayout(row);
}

// Builds one titled group with four caption/value rows and a memo below them, and records the
// created widgets in group so showMessage can reach them later.
QGroupBox *TfrmMailServer::buildMessageGroup(const QString &caption, const char *const names[5],
                                             MessageGroup &group)
{
    auto *box = new QGroupBox(caption, this);
    auto *grid = new QGridLayout(box);
    // Addresses of the group's label members, so one loop fills them in the same order as captions
    // and names.
    QLabel **values[] = {&group.to, &group.from, &group.subject, &group.date};
    const QString captions[] = {QStringLiteral("TO:"), QStringLiteral("FROM:"), QStringLiteral("SUBJECT:"),
                                QStringLiteral("DATE:")};
    // Row i holds the caption in column 0 and the value label in column 1. For example, i = 2 puts
    // "SUBJECT:" beside the label named names[2].
    for (int i = 0; i < 4; ++i) {
        grid->addWidget(new QLabel(captions[i], box), i, 0);
        auto *value = new QLabel(QString::fromLatin1(kNoValue), box);
        setWindowIdentity(*value, names[i], "TLabel");
        // Plain text, so header values taken from a mail are shown literally and never read as
        // rich text.
        value->setTextFormat(Qt::PlainText);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(value, i, 1);
        *values[i] = value;
    }
    group.memo = new QPlainTextEdit(box);
    setWindowIdentity(*group.memo, names[4], "TMemo");
    group.memo->setReadOnly(true);
    // The memo takes row 4 across both columns. Column 1 stretches, so the value labels get the
    // spare width.
    grid->addWidget(group.memo, 4, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    return box;
}

void TfrmMailServer::mbtnRunClick()
{
    // Passes on the state the click asked for; the toggle has already happened.
    m_servers.SetServerState(mbtnRun->Down());
    // A start that failed (port taken) leaves the servers stopped: the button
    // must not look as if they ran.
    mbtnRun->setDown(m_servers.IsRunning());
}

void TfrmMailServer::mbtnWelcomeClick()
{
    m_servers.generateWelcomeMail();
}

// One flag drives all four effects: label text, label colour, button caption (STOP while running,
// START otherwise) and button latch.
void TfrmMailServer::showServerState(bool running)
{
    Label1->setText(QString::fromLatin1(running ? kRunningText : kStoppedText));
    QPalette colours = Label1->palette();
    colours.setColor(QPalette::WindowText, running ? kRunningColour : kStoppedColour);
    Label1->setPalette(colours);
    mbtnRun->setCaption(running ? QStringLiteral("STOP") : QStringLiteral("START"));
    mbtnRun->setDown(running);
}

void TfrmMailServer::showPop3Message(const MailDisplay &display)
{
    showMessage(display, m_pop3, m_strPop3Data);
}

void TfrmMailServer::showSmtpMessage(const MailDisplay &display)
{
    showMessage(display, m_smtp, m_strSmtpData);
}

// Header fields are replaced on every report. The body is taken only when the report carries one;
// then it is stored in kept, the group's own string, and shown right away only if the window is
// visible.
void TfrmMailServer::showMessage(const MailDisplay &display, const MessageGroup &group, QString &kept)
{
    group.to->setText(display.to);
    group.from->setText(display.from);
    group.subject->setText(display.subject);
    group.date->setText(shortDate(display.date));
    if (!display.withBody)
        return; // read when the window shows
    // Stored even while hidden, so windowShown can put it into the memo later.
    kept = display.body;
    if (isVisible())
        ShowMemoText(*group.memo, kept);
}

// Switches message display back on and calls showHiddenMessages, then fills both memos from the
// kept bodies, including bodies stored while the window was hidden.
void TfrmMailServer::windowShown()
{
    m_servers.setMessageDisplayWanted(true);
    m_servers.showHiddenMessages();
    ShowMemoText(*m_pop3.memo, m_strPop3Data);
    ShowMemoText(*m_smtp.memo, m_strSmtpData);
}

// The base class handles the hide first; only a hide the program asks for, not a minimise, turns
// message display off.
void TfrmMailServer::hideEvent(QHideEvent *event)
{
    HeadedWindow::hideEvent(event);
    // Minimised, it shows the same again when restored.
    if (!event->spontaneous())
        m_servers.setMessageDisplayWanted(false);
}

// The servers live on after the window, so the window turns message display off before it is
// destroyed.
TfrmMailServer::~TfrmMailServer()
{
    m_servers.setMessageDisplayWanted(false);
}
