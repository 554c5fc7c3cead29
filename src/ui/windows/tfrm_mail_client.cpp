/*
 * Builds the mail client window below HeadedWindow's header: the message list, the fields and text
 * of one message with its attachments, two buttons and a status line. The list follows
 * MailClient's signals: it is cleared on listingStarted and gets one row per messageListed. The
 * status line follows readerProgressChanged. A clicked row's index goes to
 * MailClient::StoredMessage, and the result fills the message fields.
 */
#include "tfrm_mail_client.h"

#include "mail_client.h"
#include "memo_text.h"
#include "my_button.h"
#include "tfrm_my_msg_dialog.h"
#include "window_identity.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

constexpr QSize kButtonSize(120, 24);

QLabel *valueLabel(QWidget &parent, const char *name)
{
    auto *label = new QLabel(&parent);
    setWindowIdentity(*label, name, "TLabel");
    label->setTextFormat(Qt::PlainText);
    // Selectable by mouse so the header values can be copied; plain text so that a subject with
    // markup is shown literally.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

TMyButton *newButton(QWidget &parent, const char *name, const QString &caption)
{
    auto *button = new TMyButton(&parent);
    setWindowIdentity(*button, name, "TMyButton");
    button->setCaption(caption);
    button->setFixedSize(kButtonSize);
    return button;
}

} // namespace

TfrmMailClient::TfrmMailClient(MailClient &client, QWidget *mainWindow, QWidget *parent)
    : HeadedWindow(QStringLiteral("eMail client window"), mainWindow, parent)
    , m_client(client)
{
    setWindowIdentity(*this, "frmMailClient", "TfrmMailClient");
    setWindowTitle(QString::fromLatin1(kCaption));

    m_lv1 = new QTreeWidget(this);
    setWindowIdentity(*m_lv1, "lv1", "TListView");
    m_lv1->setRootIsDecorated(false);
    // One row height for all: a row costs the same however many there are.
    m_lv1->setUniformRowHeights(true);
    m_lv1->setHeaderLabels({QStringLiteral("From"), QStringLiteral("Subject"), QStringLiteral("Date"),
                            QStringLiteral("Size")});
    // Widths in pixels for From, Subject, Date and Size, in header order.
    const int widths[] = {200, 200, 120, 90};
    for (int column = 0; column < 4; ++column)
        m_lv1->setColumnWidth(column, widths[column]);
    connect(m_lv1, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem *item) { lv1Click(m_lv1->indexOfTopLevelItem(item)); });
    // With stretch 1 the list shares spare height with the message row, and the other parts keep
    // their natural height.
    body().addWidget(m_lv1, 1);

    buildMessageView();
    buildButtons();

    StatusBar1 = new QStatusBar(this);
    setWindowIdentity(*StatusBar1, "StatusBar1", "TStatusBar");
    m_statusPanel = new QLabel(QStringLiteral("Total Messages:"), StatusBar1);
    StatusBar1->addWidget(m_statusPanel, 1);
    body().addWidget(StatusBar1);
    resize(660, 620);

    // A progress text reported before the window existed is shown at once; with none, the panel
    // keeps "Total Messages:".
    if (!m_client.readerProgress().isEmpty())
        m_statusPanel->setText(m_client.readerProgress());
    connect(&m_client, &MailClient::readerProgressChanged, m_statusPanel, &QLabel::setText);
    connect(&m_client, &MailClient::listingStarted, this, &TfrmMailClient::clearRows);
    connect(&m_client, &MailClient::messageListed, this, &TfrmMailClient::addRow);
}

void TfrmMailClient::buildMessageView()
{
    auto *grid = new QGridLayout;
    const QString captions[] = {QStringLiteral("To:"), QStringLiteral("From:"), QStringLiteral("Subject:"),
                                QStringLiteral("Date:")};
    // Pointers to the members, so that the loop can create each label and store it in its own
    // member.
    QLabel **values[] = {&lblTo, &lblFrom, &lblSubject, &lblDate};
    const char *const names[] = {"lblTo", "lblFrom", "lblSubject", "lblDate"};
    for (int i = 0; i < 4; ++i) {
        grid->addWidget(new QLabel(captions[i], this), i, 0);
        *values[i] = valueLabel(*this, names[i]);
        grid->addWidget(*values[i], i, 1);
    }
    grid->setColumnStretch(1, 1);
    body().addLayout(grid);

    auto *row = new QHBoxLayout;
    memMessage = new QPlainTextEdit(this);
    setWindowIdentity(*memMessage, "memMessage", "TMemo");
    memMessage->setReadOnly(true);
    // Stretch 3 to 1: the text takes three quarters of the row's width and the attachment column
    // one quarter.
    row->addWidget(memMessage, 3);
    auto *attachments = new QVBoxLayout;
    attachments->addWidget(new QLabel(QStringLiteral("Attachment(s)"), this));
    lbxAttachments = new QListWidget(this);
    setWindowIdentity(*lbxAttachments, "lbxAttachments", "TListBox");
    attachments->addWidget(lbxAttachments, 1);
    row->addLayout(attachments, 1);
    body().addLayout(row, 1);
}

void TfrmMailClient::buildButtons()
{
    auto *row = new QHBoxLayout;
    // "Check Messages" has no action of its own.
    mbtnCheckMessages = newButton(*this, "mbtnCheckMessages", QStringLiteral("Check Messages"));
    row->addWidget(mbtnCheckMessages);
    mbtnSendMails = newButton(*this, "mbtnSendMails", QStringLiteral("Send Mails"));
    connect(mbtnSendMails, &TMyButton::OnClick, this, &TfrmMailClient::SendMailsClick);
    row->addWidget(mbtnSendMails);
    row->addStretch(1);
    body().addLayout(row);
}

QString TfrmMailClient::statusText() const
{
    return m_statusPanel->text();
}

void TfrmMailClient::SendMailsClick()
{
    m_client.SendMails();
}

void TfrmMailClient::clearRows()
{
    m_lv1->clear();
}

void TfrmMailClient::addRow(const QString &from, const QString &subject, const QString &date, const QString &size)
{
    m_lv1->addTopLevelItem(new QTreeWidgetItem(QStringList{from, subject, date, size}));
}

void TfrmMailClient::lv1Click(int row)
{
    MailView view;
    // Each of the three results returns. NoMessages shows kNoMessagesText through
    // TfrmMyMsgDialog::MyShowInfo and leaves the fields as they were.
    switch (m_client.StoredMessage(row, &view)) {
    case MailClient::MessageLookup::NoMessages:
        TfrmMyMsgDialog::MyShowInfo(QString::fromLatin1(kNoMessagesText));
        return;
    case MailClient::MessageLookup::NotStored:
        // A skipped message stayed in the caller's mailbox: nothing to show.
        showMessage(MailView());
        return;
    case MailClient::MessageLookup::Found:
        showMessage(view);
        return;
    }
}

void TfrmMailClient::showMessage(const MailView &view)
{
    lblTo->setText(view.to);
    lblFrom->setText(view.from);
    lblSubject->setText(view.subject);
    // An invalid date leaves the field empty; a valid one uses the system locale's short format.
    lblDate->setText(view.date.isValid() ? QLocale::system().toString(view.date, QLocale::ShortFormat) : QString());
    ShowMemoText(*memMessage, view.text);
    // Cleared first, or the attachments of the last message shown would stay in the list.
    lbxAttachments->clear();
    lbxAttachments->addItems(view.attachments);
}
