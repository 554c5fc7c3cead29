/*
 * Checks the mail server and client windows against a Station in a throwaway program folder. The
 * fixture builds the station, then a TfrmMailServer on its mail servers, then looks up the server
 * window's RUN button; this relies on member order. SetUp creates the program folders and lets the
 * system pick the ports. Tests press buttons with Click, run the SMTP receipt on a thread of its
 * own, emit the client's signals directly, and poll with waitUntil wherever the window is updated
 * across threads. Message boxes are found through openMessages and closed again in TearDown.
 */
#include "local_mail_servers.h"
#include "mail_client.h"
#include "my_button.h"
#include "open_messages.h"
#include "program_log.h"
#include "station.h"
#include "temp_program_folder.h"
#include "tfrm_mail_client.h"
#include "tfrm_mail_server.h"
#include "tfrm_my_msg_dialog.h"
#include "window_waits.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTcpServer>
#include <QThread>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// The bound for every wait on another thread's result.
constexpr int kWaitMs = 5000;

// CRLF lines; the subject, the From address and the date are what the SMTP group shows.
const QByteArray kMessage = "From: Anna <anna@example.org>\r\n"
                            "To: Bert <bert@example.org>\r\n"
                            "Subject: Sked at 1400\r\n"
                            "Date: Mon, 14 Dec 2026 10:00:00 +0000\r\n"
                            "\r\n"
                            "QSY 14.105\r\n";

void closeMessages()
{
    for (TfrmMyMsgDialog *dialog : openMessages())
        dialog->close();
}

class MailWindows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The folders must exist before a message is stored, and the welcome test counts files in
        // mailsin.
        station.createProgramFolders();
        // Free ports: the stored 110 and 25 need a privilege, and tests run side by side.
        station.settings().setNumber(SettingId::asedtLocalPop3Port, 0);
        station.settings().setNumber(SettingId::asedtLocalSmtpPort, 0);
    }

    void TearDown() override { closeMessages(); }

    // Finds a named child of the window; a missing one is reported with its name.
    template <typename T>
    T &child(QWidget &window, const char *name)
    {
        T *found = window.findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return *found;
    }

    QString text(const char *label) { return child<QLabel>(server, label).text(); }

    TempProgramFolder home;
    Station station{home.path()};
    TfrmMailServer server{station.mailServers()};
    // Initialised after server, whose children it searches.
    TMyButton &mbtnRun = child<TMyButton>(server, "mbtnRun");
};

} // namespace

TEST_F(MailWindows, RunButtonStartsAndStopsBothServersAndShowsTheirState)
{
    EXPECT_EQ(server.windowTitle(), QStringLiteral("Qorvane - pocketPost Server 0.1e"));
    EXPECT_TRUE(server.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(server.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // The first caption is RUN, but after a stop it reads START.
    EXPECT_EQ(mbtnRun.Caption(), QStringLiteral("RUN"));

    mbtnRun.Click();
    EXPECT_TRUE(station.mailServers().IsRunning());
    EXPECT_TRUE(mbtnRun.Down());
    EXPECT_EQ(mbtnRun.Caption(), QStringLiteral("STOP"));
    QLabel &label = child<QLabel>(server, "Label1");
    EXPECT_EQ(label.text(), QStringLiteral("Server runnig now..."));
    // Running shows green, and stopped shows red.
    EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(0x00, 0x80, 0x00));

    mbtnRun.Click();
    EXPECT_FALSE(station.mailServers().IsRunning());
    EXPECT_FALSE(mbtnRun.Down());
    EXPECT_EQ(mbtnRun.Caption(), QStringLiteral("START"));
    EXPECT_EQ(label.text(), QStringLiteral("Server stopped!"));
    EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(0xFF, 0x00, 0x00));
}

// RUN of the station starts the servers without the window: it follows them.
TEST_F(MailWindows, ServersStartedElsewhereShowInTheWindow)
{
    // Changing the state on the servers alone moves both the button and its caption.
    station.mailServers().SetServerState(true);
    EXPECT_TRUE(mbtnRun.Down());
    EXPECT_EQ(mbtnRun.Caption(), QStringLiteral("STOP"));
    station.mailServers().SetServerState(false);
    EXPECT_FALSE(mbtnRun.Down());
}

TEST_F(MailWindows, APortInUseLeavesTheButtonUpAndTheServersStopped)
{
    QTcpServer occupant;
    ASSERT_TRUE(occupant.listen(QHostAddress::Any, 0));
    // The POP3 port is one that is already bound, so the start must fail.
    station.settings().setNumber(SettingId::asedtLocalPop3Port, occupant.serverPort());

    mbtnRun.Click();
    EXPECT_FALSE(station.mailServers().IsRunning());
    EXPECT_FALSE(mbtnRun.Down()) << "a failed start must not look running";
    EXPECT_EQ(mbtnRun.Caption(), QStringLiteral("RUN"));
    EXPECT_EQ(text("Label1"), QString());
}

// The SMTP server stores on its connection thread; the window shows the
// message on its own thread, and the body in the memo once it is visible.
TEST_F(MailWindows, AMessageHandedInShowsInTheSmtpGroup)
{
    EXPECT_EQ(text("lblTo"), QStringLiteral("---"));
    // The store runs on its own thread, so the labels change later on the window's thread; the
    // wait polls the subject.
    QThread *connection = QThread::create([this] { station.mailServers().smtpsMsgReceive({"bert@example.org"}, kMessage); });
    connection->start();
    ASSERT_TRUE(connection->wait(kWaitMs));
    // wait returned true, so the thread has finished and may be deleted.
    delete connection;
    ASSERT_TRUE(waitUntil([&] { return text("lblSub") == QStringLiteral("Sked at 1400"); }, kWaitMs));

    EXPECT_EQ(text("lblTo"), QStringLiteral("bert@example.org"));
    EXPECT_EQ(text("lblFrom"), QStringLiteral("anna@example.org"));
    // The expected text uses the same system locale short format, so the check holds in any
    // locale.
    EXPECT_EQ(text("lblDate"), QLocale::system().toString(QDate(2026, 12, 14), QLocale::ShortFormat));
    EXPECT_EQ(station.counts().intAllMsgOutCnt(), 1);
    QPlainTextEdit &memo = child<QPlainTextEdit>(server, "memSmtpData");
    // While the window is hidden, the memo stays empty.
    EXPECT_TRUE(memo.toPlainText().isEmpty()) << "hidden: the body is not even read";

    // The spy starts before show, so it sees both show and close: true, then false.
    QSignalSpy shown(&server, &HeadedWindow::shownChanged);
    server.show();
    EXPECT_TRUE(memo.toPlainText().contains(QStringLiteral("QSY 14.105")));
    EXPECT_TRUE(server.strSmtpData().contains(QStringLiteral("QSY 14.105")));
    EXPECT_EQ(text("lblSub"), QStringLiteral("Sked at 1400"));
    EXPECT_EQ(text("lblPop3To"), QStringLiteral("---"));
    server.close();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown[0][0].toBool());
    EXPECT_FALSE(shown[1][0].toBool());
}

// The box says why, and blocks no window: the station works on while it is open.
TEST_F(MailWindows, AMessageThatCannotBeStoredIsToldToTheUserWithItsReason)
{
    const QString outbox = QDir(home.path()).filePath(QStringLiteral("mailsout"));
    // A plain file at the outbox path makes the store fail, with the system's Not a directory as
    // the reason.
    ASSERT_TRUE(QDir(outbox).removeRecursively());
    QFile blocker(outbox); // a file where the folder belongs
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    EXPECT_FALSE(station.mailServers().smtpsMsgReceive({"bert@example.org"}, kMessage));
    // The box opens later, so the test polls for it.
    ASSERT_TRUE(waitUntil([&] { return !openMessages().isEmpty(); }, 5000));
    ASSERT_EQ(openMessages().size(), 1);
    TfrmMyMsgDialog &box = *openMessages().first();
    EXPECT_EQ(box.findChild<QLabel *>(QStringLiteral("lblInfo"))->text(), QStringLiteral("Can't create MSG store file..."));
    const QPlainTextEdit *reason = box.findChild<QPlainTextEdit *>(QStringLiteral("memAdv"));
    ASSERT_NE(reason, nullptr);
    EXPECT_TRUE(reason->isVisibleTo(&box));
    EXPECT_TRUE(reason->toPlainText().endsWith(QStringLiteral("Not a directory"))) << reason->toPlainText().toStdString();
    EXPECT_EQ(box.windowModality(), Qt::NonModal);
    // No modal widget is active, so other windows still take input.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(MailWindows, WelcomeButtonPutsAMessageIntoTheMaildrop)
{
    child<TMyButton>(server, "mbtnWelcome").Click();
    EXPECT_EQ(station.counts().intAllMsgInCnt(), 1);
    // Exactly one .msg file lands in mailsin.
    EXPECT_EQ(QDir(home.path() + QStringLiteral("/mailsin")).entryList({QStringLiteral("*.msg")}, QDir::Files).size(),
              1);
}

TEST_F(MailWindows, ClientWindowShowsTheReadersRowsAndItsStatus)
{
    MailClient &client = station.mailClient();
    TfrmMailClient window(client);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Qorvane - pocketPost Client 0.1e"));
    // The status text before any reader signal arrives.
    EXPECT_EQ(window.statusText(), QStringLiteral("Total Messages:"));
    QTreeWidget &lv1 = window.lv1();
    ASSERT_EQ(lv1.columnCount(), 4);
    EXPECT_EQ(lv1.headerItem()->text(3), QStringLiteral("Size"));
    EXPECT_EQ(lv1.columnWidth(0), 200);

    // Emitted as the reader would emit it; the size lands in column 3.
    emit client.readerProgressChanged(QStringLiteral("Total messages 1"));
    emit client.messageListed(QStringLiteral("Anna"), QStringLiteral("Sked"), QStringLiteral("14/12/026 10:00:00"),
                              QStringLiteral("120 byte"));
    EXPECT_EQ(window.statusText(), QStringLiteral("Total messages 1"));
    ASSERT_EQ(lv1.topLevelItemCount(), 1);
    EXPECT_EQ(lv1.topLevelItem(0)->text(3), QStringLiteral("120 byte"));
    // A new listing clears the rows.
    emit client.listingStarted();
    EXPECT_EQ(lv1.topLevelItemCount(), 0);

    // The client kept no row of this session: nothing to show.
    window.lv1Click(0);
    ASSERT_EQ(openMessages().size(), 1);
    EXPECT_EQ(openMessages().first()->findChild<QLabel *>(QStringLiteral("lblInfo"))->text(),
              QStringLiteral("No Messages"));
}

TEST_F(MailWindows, SendMailsButtonStartsTheClientsOwnSender)
{
    MailClient &client = station.mailClient();
    TfrmMailClient window(client);
    child<TMyButton>(window, "mbtnSendMails").Click();
    // The sender is running right after the click.
    EXPECT_TRUE(client.sendMailsRunning());
    // Nothing waits in mailcout: the sender ends by itself.
    EXPECT_TRUE(waitUntil([&] { return !client.sendMailsRunning(); }, kWaitMs));
}
