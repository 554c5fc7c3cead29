// The station killed (SIGKILL) at each step of the way a message takes from
// the user's e-mail program into mailsout, and at each step of packing a
// journal an earlier version of the program left, then started again: every
// message it accepted (250) is in mailsout exactly once, and nothing else is
// left, in mailsout or in smtpin.

#include "message_envelope.h"
#include "message_store.h"
#include "small_disk.h"
#include "smtp_trace_line.h"
#include "temp_program_folder.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpSocket>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>

namespace {

constexpr int kWaitMs = 30000; // generous: the suite runs many processes at once

struct KillStep
{
    const char *step;
    // Whether the client has its 250 when the process is killed there, and
    // so whether the restarted station must hold the message.
    bool accepted;
    // Whether the message is kept all the same (a journal named but not yet
    // answered for: the client, without its 250, sends it again).
    bool kept;
};

// In the order the message passes them.
const KillStep kSteps[] = {
    {"journal begun", false, false},
    // Complete: the next start places it, though the client, without its
    // 250, sends it again.
    {"journal written", false, true},
    {"journal synced", false, true},
    {"journal placed", false, true},
    {"journal accepted", true, true},
};

// The steps of moving a message that a run with smtpin and mailsout on one
// disk had taken into smtpin, once mailsout lies on a disk of its own.
const KillStep kMovedJournalSteps[] = {
    {"journal copied", true, true},
    {"journal moved", true, true},
    {"container named", true, true},
};

// The steps of packing a journal an earlier version left in mailsout: its
// message was accepted before.
const KillStep kLeftJournalSteps[] = {
    {"container written", true, true},
    {"container synced", true, true},
    {"container replaced journal", true, true},
    {"container named", true, true},
    {"container folder synced", true, true},
};

QByteArray messageNumbered(int n)
{
    QByteArray body;
    for (int line = 0; line < 200; ++line)
        body += "message " + QByteArray::number(n) + " line " + QByteArray::number(line) + "\r\n";
    return "From: Ann <ann@example.org>\r\nTo: bob@example.org\r\nSubject: number " + QByteArray::number(n)
           + "\r\n\r\n" + body;
}

// The station's local servers in a process of their own.
class StationProcess
{
public:
    // Held at the step's occurrence: by default the second message's.
    StationProcess(const QString &home, const QByteArray &heldStep = {}, int occurrence = 2)
    {
        QStringList arguments{home};
        if (!heldStep.isEmpty())
            arguments << QString::fromLatin1(heldStep) << QString::number(occurrence);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(MAIL_STATION_PROCESS), arguments);
        m_process.waitForStarted(kWaitMs);
        // A step held on another thread may be told before the ports.
        for (int line = 0; line < 2 && m_smtpPort == 0; ++line) {
            const QByteArray text = readLine();
            const QList<QByteArray> words = text.split(' ');
            if (words.size() == 4 && words[0] == "smtp")
                m_smtpPort = quint16(words[1].toUInt());
            else if (!text.isEmpty())
                m_earlier.append(text);
        }
    }

    ~StationProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(kWaitMs);
        }
    }

    quint16 smtpPort() const { return m_smtpPort; }

    QByteArray readLine(int timeoutMs = kWaitMs)
    {
        if (!m_earlier.isEmpty())
            return m_earlier.takeFirst();
        QElapsedTimer timer;
        timer.start();
        while (!m_process.canReadLine() && timer.elapsed() < timeoutMs && m_process.state() == QProcess::Running)
            m_process.waitForReadyRead(100);
        return m_process.readLine().trimmed();
    }

    void killHard()
    {
        ::kill(pid_t(m_process.processId()), SIGKILL);
        m_process.waitForFinished(kWaitMs);
    }
    bool killedHard() const { return m_process.exitStatus() == QProcess::CrashExit; }

    // Stdin closed: the station ends as the program does.
    bool end()
    {
        m_process.closeWriteChannel();
        return m_process.waitForFinished(kWaitMs) && m_process.exitStatus() == QProcess::NormalExit;
    }

private:
    QProcess m_process;
    quint16 m_smtpPort = 0;
    QList<QByteArray> m_earlier;
};

// The user's e-mail program, one line at a time over a real socket.
class SmtpClient
{
public:
    explicit SmtpClient(quint16 port)
    {
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        m_connected = m_socket.waitForConnected(kWaitMs) && reply().startsWith("220");
    }

    bool connected() const { return m_connected; }

    // The reply to the command, or empty when none comes within timeoutMs.
    QByteArray command(const QByteArray &line, int timeoutMs = kWaitMs)
    {
        m_socket.write(line + "\r\n");
        return reply(timeoutMs);
    }

    QByteArray reply(int timeoutMs = kWaitMs)
    {
        QElapsedTimer timer;
        timer.start();
        while (!m_socket.canReadLine() && timer.elapsed() < timeoutMs
               && m_socket.state() == QAbstractSocket::ConnectedState)
            m_socket.waitForReadyRead(50);
        return m_socket.readLine().trimmed();
    }

    // MAIL, RCPT, DATA and the message in one go, as a pipelining client
    // sends them: the station may stop at any of them.
    void sendMessage(const QByteArray &message)
    {
        m_socket.write("MAIL FROM:<ann@example.org>\r\nRCPT TO:<bob@example.org>\r\nDATA\r\n" + message + ".\r\n");
        m_socket.flush();
    }

    // The reply to the end of the message; empty when none comes in time.
    QByteArray messageReply(int timeoutMs = kWaitMs)
    {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            const qint64 left = timeoutMs - timer.elapsed();
            const QByteArray line = reply(int(std::max<qint64>(left, 0)));
            if (line.isEmpty() || !(line.startsWith("250 2.1.") || line.startsWith("354")))
                return line;
        }
    }

private:
    QTcpSocket m_socket;
    bool m_connected = false;
};

// The messages of the containers in the folder, and every other file there.
struct Outbox
{
    QList<QByteArray> messages;
    QStringList otherFiles;
};

Outbox outboxOf(const QString &folder)
{
    Outbox outbox;
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
        if (!name.startsWith(QStringLiteral("pmail")) || !name.endsWith(QStringLiteral(".msg"))) {
            outbox.otherFiles << name;
            continue;
        }
        QByteArray content = MessageStore::readMessageFile(dir.filePath(name)).value_or(QByteArray());
        QBuffer buffer(&content);
        buffer.open(QIODevice::ReadOnly);
        ReadMsgHeader(buffer);
        outbox.messages << SplitTraceLine(buffer.readAll()).second;
    }
    return outbox;
}

void PrintTo(const KillStep &at, std::ostream *out)
{
    *out << '"' << at.step << '"';
}

// "container replaced journal" -> "ContainerReplacedJournal"
std::string testName(const ::testing::TestParamInfo<KillStep> &info)
{
    std::string name;
    bool upper = true;
    for (const char *c = info.param.step; *c; ++c) {
        if (*c == ' ') {
            upper = true;
            continue;
        }
        name += upper ? char(std::toupper(*c)) : *c;
        upper = false;
    }
    return name;
}

class SmtpPathKilledTest : public ::testing::TestWithParam<KillStep>
{
protected:
    QString outboxFolder() const { return QDir(home.path()).filePath(QStringLiteral("mailsout")); }

    // The next start finishes what was accepted before, and leaves nothing
    // but mail; neither does its end.
    Outbox outboxAfterRestart(qsizetype expectedMessages)
    {
        {
            StationProcess restarted(home.path());
            EXPECT_NE(restarted.smtpPort(), 0);
            QElapsedTimer timer;
            timer.start();
            // Empty files are those made beforehand for the next messages
            // (in mailsout where it lies on a disk of its own): they go at the end.
            const auto done = [&] {
                const Outbox outbox = outboxOf(outboxFolder());
                return std::all_of(outbox.otherFiles.cbegin(), outbox.otherFiles.cend(),
                                   [&](const QString &name) { return QFileInfo(QDir(outboxFolder()).filePath(name)).size() == 0; })
                       && outbox.messages.size() >= expectedMessages;
            };
            while (!done() && timer.elapsed() < kWaitMs)
                QThread::msleep(20);
            EXPECT_TRUE(restarted.end());
        }
        const QDir journals(QDir(home.path()).filePath(QStringLiteral("smtpin")));
        EXPECT_EQ(journals.entryList(QDir::Files | QDir::Hidden), QStringList()) << "no journal left";
        return outboxOf(outboxFolder());
    }

    // A message accepted, a second one on its way when the station is killed
    // at the step: what the next start leaves in mailsout.
    void killOnTheWayInAndRestart(const KillStep &at);

    TempProgramFolder home;
};

class LeftJournalKilledTest : public SmtpPathKilledTest
{
};

// The same with mailsout on a file system of its own (a mount, or a link
// to a bigger disk), smtpin on the program folder's.
class OutboxOnItsOwnDiskKilledTest : public SmtpPathKilledTest
{
protected:
    // The mount holds while the test runs; true when it is there.
    bool mountOutbox()
    {
        EXPECT_TRUE(QDir().mkpath(outboxFolder()));
        m_disk = std::make_unique<SmallDisk::Mount>(outboxFolder(), 8192);
        EXPECT_TRUE(m_disk->mounted()) << m_disk->error().toStdString();
        return m_disk->mounted();
    }

private:
    std::unique_ptr<SmallDisk::Mount> m_disk;
};

class MovedJournalKilledTest : public OutboxOnItsOwnDiskKilledTest
{
};

} // namespace

TEST_P(SmtpPathKilledTest, EveryAcceptedMessageIsThereExactlyOnceAfterTheRestart)
{
    killOnTheWayInAndRestart(GetParam());
}

TEST_P(OutboxOnItsOwnDiskKilledTest, EveryAcceptedMessageIsThereExactlyOnceAfterTheRestart)
{
    if (!SmallDisk::inside()) {
        SMALL_DISK_RUN_INSIDE();
        return;
    }
    ASSERT_TRUE(mountOutbox());
    killOnTheWayInAndRestart(GetParam());
}

// Two messages that a run with both folders on one disk had taken (synced
// in smtpin, answered 250) when it ended; the next start, with mailsout on
// a disk of its own, is killed on the way of the first or the second.
TEST_P(MovedJournalKilledTest, EveryMessageTakenIntoSmtpinIsThereExactlyOnceAfterTheRestart)
{
    if (!SmallDisk::inside()) {
        SMALL_DISK_RUN_INSIDE();
        return;
    }
    const KillStep &at = GetParam();
    const QList<QByteArray> messages = {messageNumbered(1), messageNumbered(2)};
    const QString smtpin = QDir(home.path()).filePath(QStringLiteral("smtpin"));
    ASSERT_TRUE(QDir().mkpath(smtpin));
    // As the earlier run left them: complete containers, in smtpin.
    const auto takeIntoSmtpin = [&] {
        for (qsizetype i = 0; i < messages.size(); ++i) {
            QFile taken(smtpin + QStringLiteral("/message-Taken%1.part").arg(i));
            ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
            taken.write(
                MessageStore::outgoingContainer("ann@example.org", {"bob@example.org"}, {}, "user", messages[i]));
        }
    };
    takeIntoSmtpin();
    ASSERT_TRUE(mountOutbox());
    for (const int occurrence : {1, 2}) {
        SCOPED_TRACE(occurrence);
        {
            StationProcess station(home.path(), at.step, occurrence);
            ASSERT_EQ(station.readLine(), "held at " + QByteArray(at.step));
            station.killHard();
            ASSERT_TRUE(station.killedHard());
        }
        const Outbox outbox = outboxAfterRestart(messages.size());
        EXPECT_EQ(outbox.otherFiles, QStringList()) << "no journal, no copy, no temporary file";
        for (const QByteArray &message : messages)
            EXPECT_EQ(outbox.messages.count(message), 1);
        EXPECT_EQ(outbox.messages.size(), 2);
        // Once more from the start, for the second message's turn.
        for (const QString &name : QDir(outboxFolder()).entryList({QStringLiteral("*.msg")}, QDir::Files))
            ASSERT_TRUE(QFile::remove(QDir(outboxFolder()).filePath(name)));
        takeIntoSmtpin();
    }
}

void SmtpPathKilledTest::killOnTheWayInAndRestart(const KillStep &at)
{
    const QByteArray first = messageNumbered(1);
    const QByteArray second = messageNumbered(2);
    bool secondAccepted = false;
    {
        StationProcess station(home.path(), at.step);
        ASSERT_NE(station.smtpPort(), 0);
        SmtpClient client(station.smtpPort());
        ASSERT_TRUE(client.connected());
        ASSERT_TRUE(client.command("HELO client.example").startsWith("250"));
        client.sendMessage(first);
        ASSERT_EQ(client.messageReply(), "250 2.0.0 Message accepted for delivery");
        client.sendMessage(second);
        // The station stops at the step with the second message.
        ASSERT_EQ(station.readLine(), "held at " + QByteArray(at.step));
        const QByteArray reply = client.messageReply(at.accepted ? kWaitMs : 200);
        secondAccepted = reply.startsWith("250");
        EXPECT_EQ(secondAccepted, at.accepted) << reply.toStdString();
        station.killHard();
        ASSERT_TRUE(station.killedHard());
    }

    const Outbox outbox = outboxAfterRestart(at.kept ? 2 : 1);
    EXPECT_EQ(outbox.otherFiles, QStringList()) << "no journal, no temporary file";
    EXPECT_EQ(outbox.messages.count(first), 1);
    EXPECT_EQ(outbox.messages.count(second), at.kept ? 1 : 0);
    EXPECT_EQ(outbox.messages.size(), at.kept ? 2 : 1);
}

TEST_P(LeftJournalKilledTest, EveryJournalIsPackedExactlyOnceAfterTheRestart)
{
    const KillStep &at = GetParam();
    const QList<QByteArray> messages = {messageNumbered(1), messageNumbered(2)};
    {
        ASSERT_TRUE(QDir().mkpath(outboxFolder()));
        const MessageStore store(home.path());
        for (const QByteArray &message : messages)
            ASSERT_TRUE(store.storeJournal({"bob@example.org"}, "user", message));
        StationProcess station(home.path(), at.step, 1);
        ASSERT_EQ(station.readLine(), "held at " + QByteArray(at.step));
        station.killHard();
        ASSERT_TRUE(station.killedHard());
    }

    const Outbox outbox = outboxAfterRestart(messages.size());
    EXPECT_EQ(outbox.otherFiles, QStringList()) << "no journal, no temporary file";
    for (const QByteArray &message : messages)
        EXPECT_EQ(outbox.messages.count(message), 1);
    EXPECT_EQ(outbox.messages.size(), 2);
}

INSTANTIATE_TEST_SUITE_P(AtEachStep, SmtpPathKilledTest, ::testing::ValuesIn(kSteps), testName);
INSTANTIATE_TEST_SUITE_P(AtEachStep, LeftJournalKilledTest, ::testing::ValuesIn(kLeftJournalSteps), testName);
INSTANTIATE_TEST_SUITE_P(AtEachStep, OutboxOnItsOwnDiskKilledTest, ::testing::ValuesIn(kSteps), testName);
INSTANTIATE_TEST_SUITE_P(AtEachStep, MovedJournalKilledTest, ::testing::ValuesIn(kMovedJournalSteps), testName);
