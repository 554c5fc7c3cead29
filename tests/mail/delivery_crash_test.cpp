#include "delivery_ledger.h"
#include "ether.h"
#include "internet_mail_servers.h"
#include "message_headers.h"
#include "message_store.h"
#include "modem_simulator.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTime>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sys/types.h>

// A station killed (SIGKILL) at every step of the relay and of the transfer
// of mail to the client, or its link cut there: two station processes on
// simulated modems of one ether, dovecot as the caller's mailbox, the SMTP
// sink refusing one recipient for good. The client holds A, B (to one good
// and one refused recipient) and C; the caller's mailbox holds two messages.
// Whatever point it is, the next calls leave every message exactly once
// where it belongs: A, B and C once at the sink (B to the good recipient),
// both incoming messages and the report about B once in the client's inbox,
// the outbox and the mailbox empty.

namespace {

constexpr const char *kClientCall = "DL1CLI";
constexpr const char *kServerCall = "DB0SRV";
constexpr const char *kRecipient = "bob@example.net";
constexpr const char *kRefused = "refused@example.net";
constexpr int kStartMs = 30000;
constexpr int kSessionMs = 40000;
constexpr int kMostSessions = 4;
constexpr int kSlowRestartMs = 180000; // a restart and a whole session at 300 bytes/s

enum class Side : quint8 { Client, Server };
enum class Fault : quint8 { Kill, Cut };

struct CrashCase
{
    const char *point; // checkpoint, ":N" for its N-th pass
    Side side;
    Fault fault;
};

void PrintTo(const CrashCase &c, std::ostream *out)
{
    *out << c.point;
}

std::string caseName(const ::testing::TestParamInfo<CrashCase> &info)
{
    std::string name = info.param.fault == Fault::Kill ? "Killed" : "LinkCut";
    name += info.param.side == Side::Client ? "InTheClientAt_" : "InTheServerAt_";
    for (const char *c = info.param.point; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

QByteArray outgoing(const QByteArray &subject)
{
    return "From: Alice <alice@example.org>\r\nTo: " + QByteArray(kRecipient) + "\r\nSubject: " + subject
           + "\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\n\r\nBody of " + subject + ".\r\n";
}

QByteArray incoming(int n)
{
    return "From: Carol <carol@example.net>\r\nTo: alice@example.org\r\nSubject: Incoming " + QByteArray::number(n)
           + "\r\nDate: Mon, 1 Jan 2024 11:00:00 +0000\r\n\r\nHello " + QByteArray::number(n) + ".\r\n";
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// One station process (station_process.cpp) and what it said.
class StationProcess
{
public:
    void start(const QStringList &arguments, const QString &caFile)
    {
        m_lines.clear();
        m_process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TOVMAIL_CA_FILE"), caFile);
        m_process->setProcessEnvironment(env);
        m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(m_process.get(), &QProcess::readyReadStandardOutput, [this] {
            m_buffer += m_process->readAllStandardOutput();
            qsizetype end;
            while ((end = m_buffer.indexOf('\n')) >= 0) {
                if (qEnvironmentVariableIsSet("TOVMAIL_TRACE_STATIONS"))
                    qInfo("%s %lld: %s", QTime::currentTime().toString("hh:mm:ss.zzz").toLatin1().constData(), m_process->processId(), m_buffer.left(end).constData());
                m_lines << m_buffer.left(end);
                m_buffer.remove(0, end + 1);
            }
        });
        m_process->start(QStringLiteral(TOVMAIL_TEST_STATION), arguments);
    }

    ~StationProcess()
    {
        if (m_process && m_process->state() != QProcess::NotRunning) {
            ::kill(pid_t(m_process->processId()), SIGCONT);
            m_process->closeWriteChannel(); // it ends when its input does
            if (!m_process->waitForFinished(5000)) {
                m_process->kill();
                m_process->waitForFinished(5000);
            }
        }
    }

    // Waits for a line that starts with prefix, said after line number `from`; its index or -1.
    qsizetype waitForLine(const QByteArray &prefix, int timeoutMs, qsizetype from = 0)
    {
        qsizetype found = -1;
        (void)QTest::qWaitFor(
            [&] {
                for (qsizetype i = from; i < m_lines.size(); ++i) {
                    if (m_lines[i].startsWith(prefix)) {
                        found = i;
                        return true;
                    }
                }
                return !running();
            },
            timeoutMs);
        return found;
    }

    void say(const QByteArray &line) { m_process->write(line + '\n'); }
    bool running() const { return m_process && m_process->state() != QProcess::NotRunning; }
    bool killed() const { return !running() && m_process->exitStatus() == QProcess::CrashExit; }
    qint64 pid() const { return m_process->processId(); }
    qsizetype lineCount() const { return m_lines.size(); }
    QList<QByteArray> lines() const { return m_lines; }

    bool stopped() const
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid()));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray text = stat.readAll();
        const qsizetype close = text.lastIndexOf(')');
        return close > 0 && text.mid(close + 2, 1) == "T";
    }

private:
    std::unique_ptr<QProcess> m_process;
    QByteArray m_buffer;
    QList<QByteArray> m_lines;
};

// Two station processes, their simulated modems, the internet servers and
// the client's outbox of A, B and C.
class StationProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsSet("TOVMAIL_KEEP_TEST_DIRS")) {
            for (QTemporaryDir *home : {&serverHome, &clientHome})
                home->setAutoRemove(false);
            qInfo("server %s, client %s", qPrintable(serverHome.path()), qPrintable(clientHome.path()));
        }
        SmtpSink::Options smtp = InternetMailServers::defaultSmtpOptions();
        smtp.rejectedRecipients = {kRefused};
        QString error;
        ASSERT_TRUE(internet.start(&error, smtp)) << error.toStdString();
        for (int n = 1; n <= 2; ++n)
            internet.pop3.addMessage(InternetMailServers::kPop3User, incoming(n));
        for (const QString &folder : {QStringLiteral("mailsout"), QStringLiteral("mailsin")})
            ASSERT_TRUE(QDir().mkpath(clientHome.filePath(folder)));
        const MessageStore store(clientHome.path());
        QString why;
        for (const char *subject : {"A", "B", "C"}) {
            QList<QByteArray> to{kRecipient};
            if (QByteArray(subject) == "B")
                to << kRefused;
            ASSERT_TRUE(store.storeOutgoingMessage(InternetMailServers::kSmtpUser, to, {}, InternetMailServers::kPop3User,
                                                   outgoing(subject), &why))
                << why.toStdString();
        }
        for (ModemSimulator *sim : {&serverSim, &clientSim})
            sim->identity().kind = SimKind::KdxHf;
        serverPort = serverSim.listenTcp();
        clientPort = clientSim.listenTcp();
        ASSERT_NE(serverPort, 0);
        ASSERT_NE(clientPort, 0);
    }

    QStringList arguments(Side side, const QStringList &fault = {}) const
    {
        const bool server = side == Side::Server;
        QStringList args{QStringLiteral("--home"), server ? serverHome.path() : clientHome.path(),
                         QStringLiteral("--call"), QString::fromLatin1(server ? kServerCall : kClientCall),
                         QStringLiteral("--role"), server ? QStringLiteral("server") : QStringLiteral("client"),
                         QStringLiteral("--modem-port"), QString::number(server ? serverPort : clientPort)};
        if (!server)
            args << QStringLiteral("--pop3-port") << QString::number(internet.pop3.pop3sPort())
                 << QStringLiteral("--smtp-port") << QString::number(internet.smtp.plainPort());
        return args + fault;
    }

    void launch(Side side, const QStringList &fault = {})
    {
        process(side).start(arguments(side, fault), internet.certificates.caFile);
    }
    void waitReady(Side side)
    {
        StationProcess &p = process(side);
        ASSERT_GE(p.waitForLine("ready", kStartMs), 0) << "the station did not come up: " << p.lines().join('|').toStdString();
    }

    // Both stations up, the client's modem the simulator's pseudo-terminal
    // (dev/com1); the client killed in its session at the checkpoint (once it
    // has packed its outbox), its modem still holding the link.
    void killClientInASessionOnItsPty(const QString &point = QStringLiteral("mts.packed"))
    {
        const QString pty = clientSim.openPty();
        ASSERT_FALSE(pty.isEmpty());
        ASSERT_TRUE(QDir().mkpath(clientHome.filePath(QStringLiteral("dev"))));
        ASSERT_TRUE(QFile::link(pty, clientHome.filePath(QStringLiteral("dev/com1"))));
        launch(Side::Server);
        launch(Side::Client, onThePty + QStringList{QStringLiteral("--kill-at"), point});
        waitReady(Side::Server);
        waitReady(Side::Client);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(call());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !client.running(); }, kSessionMs)) << "the checkpoint never came";
        ASSERT_TRUE(client.killed());
        ASSERT_TRUE(clientSim.isLinked()) << "the modem outlives the program";
    }
    const QStringList onThePty{QStringLiteral("--com"), QStringLiteral("1")};

    StationProcess &process(Side side) { return side == Side::Server ? server : client; }
    ModemSimulator &sim(Side side) { return side == Side::Server ? serverSim : clientSim; }

    // The client calls; true once the call is placed.
    bool call()
    {
        for (int tries = 0; tries < 100; ++tries) {
            const qsizetype from = client.lineCount();
            client.say(QByteArray("call ") + kServerCall);
            const qsizetype at = client.waitForLine("", 5000, from);
            if (at >= 0 && client.lines()[at] == "called")
                return true;
            QTest::qWait(200);
        }
        return false;
    }

    // A whole session: the call and its end on both sides.
    void session()
    {
        const qsizetype clientFrom = client.lineCount();
        const qsizetype serverFrom = server.lineCount();
        ASSERT_TRUE(call());
        ASSERT_GE(client.waitForLine("idle", kSessionMs, clientFrom), 0) << "the session did not end";
        ASSERT_GE(server.waitForLine("idle", kSessionMs, serverFrom), 0);
    }

    // Two byte-equal messages D more in the outbox: five in all.
    void holdTwoEqualMessagesMore()
    {
        const MessageStore store(clientHome.path());
        QString why;
        for (int n = 0; n < 2; ++n) {
            ASSERT_TRUE(store.storeOutgoingMessage(InternetMailServers::kSmtpUser, {kRecipient}, {},
                                                   InternetMailServers::kPop3User, outgoing("D"), &why))
                << why.toStdString();
            expectedRelayed << QStringLiteral("D > bob@example.net");
        }
        ASSERT_EQ(outbox().size(), 5);
    }

    // The air as slow as a real HF link: the server's answer takes seconds.
    // Read as a link comes up: fastAir speeds up the links after.
    void slowAir(int bytesPerSecond = 300)
    {
        for (ModemSimulator *modem : {&serverSim, &clientSim})
            modem->knobs().airBytesPerSecond = bytesPerSecond;
    }
    void fastAir() { slowAir(0); }

    // The program log from the last start with a call on its command line.
    QString logOfTheRestart() const
    {
        const QString log = programLog(clientHome.path());
        return log.mid(log.lastIndexOf(QStringLiteral("CMD line: set hiscall to")));
    }

    // Five messages, the air at 300 bytes/s, the client killed at its first
    // "relayed" line with the server still answering; back once the server's
    // answer has gone into the dead client's modem and the turn with it.
    void killClientWhileTheServerAnswers()
    {
        holdTwoEqualMessagesMore();
        slowAir();
        if (HasFatalFailure())
            return;
        killClientInASessionOnItsPty(QStringLiteral("mts.settled:1"));
        if (HasFatalFailure())
            return;
        EXPECT_EQ(outbox().size(), 4) << state();
        ASSERT_TRUE(QTest::qWaitFor([&] { return clientSim.isSendingSide(); }, kSessionMs)) << state();
    }

    void restartClientWithACall()
    {
        launch(Side::Client, onThePty + QStringList{QStringLiteral("--arg=-r"),
                                                    QStringLiteral("--arg=-c:%1").arg(QLatin1String(kServerCall))});
    }

    // The next calls settle everything; then the client has nothing to send
    // and the mailbox nothing to fetch, and every message is once where it belongs.
    void expectEveryMessageOnceWhereItBelongs()
    {
        for (int n = 0; n < kMostSessions && !settled(); ++n) {
            session();
            if (HasFatalFailure())
                return;
        }
        EXPECT_EQ(relayed(), sorted(expectedRelayed)) << state();
        EXPECT_EQ(inbox(), (QStringList{QStringLiteral("Incoming 1"), QStringLiteral("Incoming 2"),
                                        QStringLiteral("Undelivered Mail Returned to Sender")}))
            << state();
        EXPECT_TRUE(settled()) << state();
    }

    QStringList relayed() const
    {
        QStringList out;
        for (const SmtpSink::Received &r : internet.smtp.received())
            out << ReadMessageHeaders(r.message).subject + QStringLiteral(" > ") + QString::fromLatin1(r.recipients.join(','));
        return sorted(out);
    }
    QStringList subjectsIn(const QString &home, MailFolder folder) const
    {
        QStringList out;
        for (const QString &path : MessageStore(home).listMessageFiles(folder))
            out << ReadMessageHeaders(MessageStore::readMessageFile(path).value_or("")).subject;
        return sorted(out);
    }
    QStringList inbox() const { return subjectsIn(clientHome.path(), MailFolder::MailsIn); }
    QStringList outbox() const { return subjectsIn(clientHome.path(), MailFolder::MailsOut); }
    int mailbox() const { return int(internet.pop3.messages(InternetMailServers::kPop3User).size()); }
    int reportsWaiting() const
    {
        return int(DeliveryFiles::waitingReports(DeliveryFiles::callerFolder(serverHome.path(), kClientCall)).size());
    }
    bool settled() const { return outbox().isEmpty() && mailbox() == 0 && reportsWaiting() == 0; }

    std::string state() const
    {
        return ("relayed: " + relayed().join(QStringLiteral(", ")) + "\ninbox: " + inbox().join(QStringLiteral(", "))
                + "\noutbox: " + outbox().join(QStringLiteral(", ")) + "\nmailbox: " + QString::number(mailbox())
                + "\nreports waiting: " + QString::number(reportsWaiting()) + "\n--- server log:\n"
                + programLog(serverHome.path()) + "--- client log:\n" + programLog(clientHome.path()))
            .toStdString();
    }
    static QString programLog(const QString &home)
    {
        QString text;
        const QDir logs(home + QStringLiteral("/log"));
        for (const QString &name : logs.entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name)) {
            QFile file(logs.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                text += QString::fromLatin1(file.readAll());
        }
        return text;
    }

    QStringList expectedRelayed{QStringLiteral("A > bob@example.net"), QStringLiteral("B > bob@example.net"),
                                QStringLiteral("C > bob@example.net")};
    InternetMailServers internet;
    Ether ether;
    ModemSimulator serverSim{SimIdentity{}, &ether};
    ModemSimulator clientSim{SimIdentity{}, &ether};
    quint16 serverPort = 0;
    quint16 clientPort = 0;
    QTemporaryDir serverHome;
    QTemporaryDir clientHome;
    StationProcess server;
    StationProcess client;
};

class DeliveryCrashTest : public StationProcessTest, public ::testing::WithParamInterface<CrashCase>
{
};

} // namespace

TEST_P(DeliveryCrashTest, NothingIsLostAndNothingArrivesTwice)
{
    const CrashCase c = GetParam();
    const QString point = QString::fromLatin1(c.point);
    const QStringList fault{c.fault == Fault::Kill ? QStringLiteral("--kill-at") : QStringLiteral("--stop-at"), point};
    launch(Side::Server, c.side == Side::Server ? fault : QStringList());
    launch(Side::Client, c.side == Side::Client ? fault : QStringList());
    waitReady(Side::Server);
    waitReady(Side::Client);
    if (HasFatalFailure())
        return;
    StationProcess &hit = process(c.side);
    StationProcess &peer = process(c.side == Side::Server ? Side::Client : Side::Server);
    const qsizetype peerFrom = peer.lineCount();

    ASSERT_TRUE(call());
    if (c.fault == Fault::Kill) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !hit.running(); }, kSessionMs)) << "the checkpoint never came";
        ASSERT_TRUE(hit.killed());
        // Its modem loses the link as the process dies with it (power cycled).
        sim(c.side).reboot();
        ASSERT_GE(peer.waitForLine("idle", kSessionMs, peerFrom), 0);
        launch(c.side);
        waitReady(c.side);
    } else {
        ASSERT_GE(hit.waitForLine("checkpoint", kSessionMs), 0) << "the checkpoint never came";
        ASSERT_TRUE(QTest::qWaitFor([&] { return hit.stopped(); }, 5000));
        const qsizetype hitFrom = hit.lineCount();
        sim(c.side).cutLink();
        ::kill(pid_t(hit.pid()), SIGCONT);
        ASSERT_GE(hit.waitForLine("idle", kSessionMs, hitFrom), 0);
        ASSERT_GE(peer.waitForLine("idle", kSessionMs, peerFrom), 0);
    }
    if (HasFatalFailure())
        return;
    expectEveryMessageOnceWhereItBelongs();
}

// The client killed while its modem, the simulator's pseudo-terminal, holds
// the link: started again it opens the same device as the user it runs as,
// ends the link left from before and serves the next calls.
TEST_F(StationProcessTest, AKilledStationOpensItsSimulatedModemAgainAndEndsTheOldLink)
{
    const qsizetype serverFrom = server.lineCount();
    killClientInASessionOnItsPty();
    if (HasFatalFailure())
        return;

    launch(Side::Client, onThePty);
    waitReady(Side::Client);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !clientSim.isLinked(); }, kSessionMs)) << state();
    EXPECT_EQ(programLog(clientHome.path())
                  .count(QStringLiteral("The modem was still linked from before the start: the link is ended.")),
              1)
        << state();
    ASSERT_GE(server.waitForLine("idle", kSessionMs, serverFrom), 0) << "the server's session did not end";
    expectEveryMessageOnceWhereItBelongs();
}

// The same kill, and the client started again with a call on its command
// line, as a user would: the call waits until the modem is set up and the
// old link is ended, so the session runs at once and the mail handed in
// before the kill reaches the internet, once.
TEST_F(StationProcessTest, AKilledClientStartedWithACallCallsOnceTheOldLinkIsEnded)
{
    constexpr qint64 kMostMsAfterRestart = 90000;
    killClientInASessionOnItsPty();
    if (HasFatalFailure())
        return;

    QElapsedTimer sinceRestart;
    sinceRestart.start();
    launch(Side::Client, onThePty + QStringList{QStringLiteral("--arg=-r"), QStringLiteral("--arg=-c:%1").arg(QLatin1String(kServerCall))});
    ASSERT_GE(client.waitForLine("idle", int(kMostMsAfterRestart)), 0) << "no session ended\n" << state();
    EXPECT_LE(sinceRestart.elapsed(), kMostMsAfterRestart);
    EXPECT_EQ(relayed(), (QStringList{QStringLiteral("A > bob@example.net"), QStringLiteral("B > bob@example.net"),
                                      QStringLiteral("C > bob@example.net")}))
        << state();
    EXPECT_TRUE(outbox().isEmpty()) << state();
    const QString log = programLog(clientHome.path());
    const qsizetype restart = log.lastIndexOf(QStringLiteral("CMD line: Run execute..."));
    const qsizetype ended = log.indexOf(QStringLiteral("The modem was still linked from before the start: the link is ended."), restart);
    const qsizetype calling = log.indexOf(QStringLiteral("CMD line: automatic calling DB0SRV..."), restart);
    EXPECT_TRUE(restart >= 0 && ended > restart && calling > ended) << state();
    EXPECT_GT(calling, log.indexOf(QStringLiteral("Initialization completed."), restart)) << state();
    expectEveryMessageOnceWhereItBelongs();
}

// The client killed at its first "relayed" line, the server still answering
// at 300 bytes/s, and started again with a call once that answer lies in its
// modem: the old answer is dropped, never read as a session's, the old link
// is ended and the call goes out; the four unsettled messages reach the
// internet once, with none of the five lost.
TEST_F(StationProcessTest, AClientKilledWhileTheServerAnswersDropsTheOldAnswerAndCallsAgain)
{
    killClientWhileTheServerAnswers();
    if (HasFatalFailure())
        return;
    ASSERT_GT(clientSim.pendingAnswers(4), 0);

    restartClientWithACall();
    ASSERT_GE(client.waitForLine("idle", kSlowRestartMs), 0) << "no session ended\n" << state();
    fastAir();
    const QString log = logOfTheRestart();
    const qsizetype dropped = log.indexOf(QStringLiteral("Data the modem held from before the start are dropped."));
    const qsizetype ended = log.indexOf(QStringLiteral("The modem was still linked from before the start: the link is ended."));
    const qsizetype calling = log.indexOf(QStringLiteral("CMD line: automatic calling DB0SRV..."));
    EXPECT_TRUE(dropped >= 0 && ended >= 0 && calling > ended && calling > dropped) << state();
    // Neither its "Ok" nor any other answer of the old session was read.
    EXPECT_FALSE(log.left(calling).contains(QStringLiteral("from TOVmail server"))) << state();
    expectEveryMessageOnceWhereItBelongs();
    EXPECT_TRUE(outbox().isEmpty()) << state();
}

// The same kill, but the client's end of the old link is lost on the air: its
// call waits, and goes out once the server, giving up on the dead caller, has
// ended the link.
TEST_F(StationProcessTest, AWaitingCallGoesOutOnceThePeerHasEndedTheOldLink)
{
    killClientWhileTheServerAnswers();
    if (HasFatalFailure())
        return;
    clientSim.knobs().lostDisconnect = true;
    const auto disconnects = [&] {
        const QList<ReceivedFrame> &frames = clientSim.receivedFrames();
        return std::count_if(frames.cbegin(), frames.cend(),
                             [](const ReceivedFrame &f) { return f.command && f.data == "D"; });
    };
    const auto disconnectsBefore = disconnects();

    restartClientWithACall();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return logOfTheRestart().contains(
                QStringLiteral("The modem was still linked from before the start: the link is ended."));
        },
        kSlowRestartMs))
        << state();
    // Its disconnect went nowhere: the call waits on the standing link.
    ASSERT_TRUE(QTest::qWaitFor([&] { return disconnects() > disconnectsBefore; }, kSessionMs));
    ASSERT_TRUE(clientSim.isLinked());
    EXPECT_FALSE(logOfTheRestart().contains(QStringLiteral("CMD line: automatic calling"))) << state();

    const qsizetype serverFrom = server.lineCount();
    server.say("peer-limit 1000");
    ASSERT_GE(server.waitForLine("ok", 5000, serverFrom), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !clientSim.isLinked(); }, kSlowRestartMs)) << state();
    clientSim.knobs().lostDisconnect = false;
    ASSERT_GE(client.waitForLine("idle", kSlowRestartMs), 0) << "no session ended\n" << state();
    fastAir();
    const QString log = logOfTheRestart();
    const qsizetype ended = log.indexOf(QStringLiteral("The modem's link has ended."));
    const qsizetype calling = log.indexOf(QStringLiteral("CMD line: automatic calling DB0SRV..."));
    EXPECT_TRUE(ended >= 0 && calling > ended) << state();
    EXPECT_TRUE(programLog(serverHome.path()).contains(QStringLiteral("DL1CLI did not go on in"))) << state();
    expectEveryMessageOnceWhereItBelongs();
}

INSTANTIATE_TEST_SUITE_P(
    EveryStep, DeliveryCrashTest,
    ::testing::Values(
        // the relay, at the server
        CrashCase{"relay.unpacked", Side::Server, Fault::Kill}, CrashCase{"relay.sending:2", Side::Server, Fault::Kill},
        CrashCase{"relay.noted:2", Side::Server, Fault::Kill}, CrashCase{"relay.settled:1", Side::Server, Fault::Kill},
        CrashCase{"relay.answering", Side::Server, Fault::Kill},
        // the relay, at the client
        CrashCase{"mts.packed", Side::Client, Fault::Kill}, CrashCase{"mts.settled:2", Side::Client, Fault::Kill},
        CrashCase{"mts.confirmed", Side::Client, Fault::Kill},
        // mail to the client, at the server
        CrashCase{"mtc.fetched", Side::Server, Fault::Kill}, CrashCase{"mtc.sent", Side::Server, Fault::Kill},
        CrashCase{"mtcd.received", Side::Server, Fault::Kill}, CrashCase{"mtcd.deleted", Side::Server, Fault::Kill},
        // mail to the client, at the client
        CrashCase{"mtc.staged", Side::Client, Fault::Kill}, CrashCase{"mtc.journaled", Side::Client, Fault::Kill},
        CrashCase{"mtc.placing", Side::Client, Fault::Kill}, CrashCase{"mtc.placed", Side::Client, Fault::Kill},
        CrashCase{"mtc.remembered", Side::Client, Fault::Kill}, CrashCase{"mtc.stored", Side::Client, Fault::Kill},
        // the link cut in the middle of each
        CrashCase{"relay.sending:2", Side::Server, Fault::Cut}, CrashCase{"relay.settled:2", Side::Server, Fault::Cut},
        CrashCase{"mts.settled:1", Side::Client, Fault::Cut}, CrashCase{"mtc.sent", Side::Server, Fault::Cut},
        CrashCase{"mtc.journaled", Side::Client, Fault::Cut}, CrashCase{"mtc.stored", Side::Client, Fault::Cut},
        CrashCase{"mtcd.received", Side::Server, Fault::Cut}),
    caseName);
