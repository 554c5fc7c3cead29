// The local servers against hosts of the LAN that don't play fair. Every
// client is on loopback: 127.0.0.1 is the user's e-mail program, 127.0.0.2
// and up stand for other hosts (the servers are told that only 127.0.0.1 is
// this machine), since limits and throttling count per source address.
#include "local_server_fixture.h"
#include "login_throttle.h"
#include "pop3_session.h"
#include "smtp_session.h"

#include <QElapsedTimer>
#include <QTcpSocket>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using Sockets = std::vector<std::unique_ptr<QTcpSocket>>;

const QHostAddress kUserHost(QStringLiteral("127.0.0.1"));

QHostAddress lanHost(int n)
{
    return QHostAddress(QStringLiteral("127.0.0.%1").arg(n));
}

std::unique_ptr<QTcpSocket> connectFrom(const QHostAddress &from, quint16 port)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->bind(from);
    socket->connectToHost(QHostAddress::LocalHost, port);
    return socket;
}

QByteArray authPlain(const QByteArray &user, const QByteArray &password)
{
    return "AUTH PLAIN " + (QByteArray(1, '\0') + user + '\0' + password).toBase64() + "\r\n";
}

class HostileLanTest : public LocalServerFixture
{
protected:
    void SetUp() override
    {
        servers.setSameMachine([](const QHostAddress &peer) { return LoginThrottle::hostOf(peer) == kUserHost; });
        servers.SetServerState(true);
        ASSERT_TRUE(servers.IsRunning());
    }

    // The first line from the server.
    static QByteArray firstLine(QTcpSocket &socket)
    {
        if (!QTest::qWaitFor([&] { return socket.canReadLine(); }, kWaitMs))
            return {};
        return socket.readLine();
    }

    static bool closed(QTcpSocket &socket, int withinMs = kWaitMs)
    {
        return QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, withinMs);
    }

    int countLogged(const QString &text) const
    {
        const QStringList lines = logged();
        return static_cast<int>(std::count(lines.begin(), lines.end(), text));
    }
};

} // namespace

// --- the throttle's schedule, on a clock of its own ---

TEST(LoginThrottleTest, AnswersOfOneHostSlowDownAndComeOneAfterTheOther)
{
    LoginThrottle throttle;
    const QHostAddress host = lanHost(2);
    // Six failures made at once: each answer waits for the one before it.
    const qint64 expected[] = {1000, 3000, 7000, 15000, 30000, 45000};
    const LoginThrottle::Note notes[] = {LoginThrottle::Note::Entry, LoginThrottle::Note::BurstBegins,
                                         LoginThrottle::Note::Quiet, LoginThrottle::Note::Quiet,
                                         LoginThrottle::Note::Quiet, LoginThrottle::Note::Quiet};
    for (int i = 0; i < 6; ++i) {
        const LoginThrottle::Verdict verdict = throttle.failed(host, 0);
        EXPECT_EQ(verdict.answerAtMs, expected[i]) << "failure " << i + 1;
        EXPECT_EQ(verdict.note, notes[i]) << "failure " << i + 1;
    }
    // Another host is not held up by it; the same host seen through IPv6 is the same host.
    EXPECT_EQ(throttle.failed(lanHost(3), 0).answerAtMs, 1000);
    EXPECT_EQ(throttle.failed(QHostAddress(QStringLiteral("::ffff:127.0.0.2")), 0).answerAtMs, 60000);
    // A login forgets the host's failures; so does an hour without any.
    throttle.succeeded(lanHost(3));
    EXPECT_EQ(throttle.failed(lanHost(3), 0).note, LoginThrottle::Note::Entry);
    const LoginThrottle::Verdict later = throttle.failed(host, 60000 + LoginThrottle::kMemoryMs + 1);
    EXPECT_EQ(later.note, LoginThrottle::Note::Entry);
}

TEST(LoginThrottleTest, NoHostGetsMoreThanTenGuessesAMinuteAnswered)
{
    // An attacker with 8 connections asks again the moment each answer comes,
    // for ten minutes.
    LoginThrottle throttle;
    const QHostAddress host = lanHost(2);
    std::vector<qint64> askAt(8, 0);
    std::vector<qint64> answers;
    for (;;) {
        const auto next = std::min_element(askAt.begin(), askAt.end());
        if (*next > 10 * 60 * 1000)
            break;
        *next = throttle.failed(host, *next).answerAtMs;
        answers.push_back(*next);
    }
    std::sort(answers.begin(), answers.end());
    for (std::size_t first = 0; first < answers.size(); ++first) {
        const auto windowEnd = std::lower_bound(answers.begin(), answers.end(), answers[first] + 60000);
        EXPECT_LE(windowEnd - (answers.begin() + static_cast<std::ptrdiff_t>(first)), 10)
            << "answers in the minute from " << answers[first] << " ms";
    }
    EXPECT_GE(answers.size(), 30U) << "guesses are slowed down, not refused for good";
}

// --- over sockets ---

TEST_F(HostileLanTest, OneHostsConnectionsLeaveRoomForTheUser)
{
    const ConnectionLimits limits;
    Sockets attack;
    for (int i = 0; i < 200; ++i)
        attack.push_back(connectFrom(lanHost(2), servers.smtpPort()));
    std::vector<QTcpSocket *> greeted;
    int busy = 0;
    for (auto &socket : attack) {
        const QByteArray line = firstLine(*socket);
        if (line.startsWith("220 "))
            greeted.push_back(socket.get());
        busy += line == SmtpSession::busyReply();
    }
    ASSERT_EQ(static_cast<int>(greeted.size()), limits.maxPerAddress);
    EXPECT_EQ(busy, 200 - limits.maxPerAddress);

    // The held slots don't keep the user's e-mail program out.
    QElapsedTimer clock;
    clock.start();
    auto user = connectFrom(kUserHost, servers.smtpPort());
    EXPECT_TRUE(firstLine(*user).startsWith("220 "));
    EXPECT_LT(clock.elapsed(), 1000);
    // A host of the LAN still can't hand over mail without logging in.
    QTcpSocket *lan = greeted.front();
    lan->write("EHLO lan\r\nMAIL FROM:<x@example.org>\r\n");
    QByteArray answers;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (answers += lan->readAll()).contains("530 5.7.0"); }, kWaitMs));
}

TEST_F(HostileLanTest, BytesThatCompleteNoCommandDontKeepASlot)
{
    servers.setConnectionLimits({.idleTimeoutMs = 800, .loginTimeoutMs = 60000});
    auto trickle = connectFrom(lanHost(2), servers.pop3Port());
    auto talker = connectFrom(lanHost(3), servers.pop3Port());
    ASSERT_TRUE(firstLine(*trickle).startsWith("+OK"));
    ASSERT_TRUE(firstLine(*talker).startsWith("+OK"));
    QElapsedTimer clock;
    clock.start();
    // One byte every 200 ms never ends a command; a NOOP every 200 ms does.
    while (clock.elapsed() < 2500 && trickle->state() == QAbstractSocket::ConnectedState) {
        trickle->write("N");
        talker->write("NOOP\r\n");
        QTest::qWait(200);
    }
    EXPECT_EQ(trickle->state(), QAbstractSocket::UnconnectedState) << "dropped although it kept sending";
    EXPECT_LT(clock.elapsed(), 2500);
    EXPECT_EQ(talker->state(), QAbstractSocket::ConnectedState);
}

TEST_F(HostileLanTest, AClientThatOwesALoginIsDroppedInTime)
{
    servers.setConnectionLimits({.loginTimeoutMs = 600});
    auto stranger = connectFrom(lanHost(2), servers.smtpPort());
    auto user = connectFrom(kUserHost, servers.pop3Port());
    auto localMailer = connectFrom(kUserHost, servers.smtpPort());
    for (QTcpSocket *socket : {stranger.get(), user.get(), localMailer.get()})
        ASSERT_FALSE(firstLine(*socket).isEmpty());
    user->write(QByteArray("USER ") + kUser + "\r\nPASS " + kPassword + "\r\n");
    QElapsedTimer clock;
    clock.start();
    // Busy, but never logging in.
    while (clock.elapsed() < 1800) {
        stranger->write("NOOP\r\n");
        localMailer->write("NOOP\r\n");
        QTest::qWait(150);
    }
    EXPECT_EQ(stranger->state(), QAbstractSocket::UnconnectedState);
    EXPECT_EQ(user->state(), QAbstractSocket::ConnectedState) << "logged in";
    EXPECT_EQ(localMailer->state(), QAbstractSocket::ConnectedState) << "mail without AUTH owes no login";
}

TEST_F(HostileLanTest, GuessesAreAnsweredEverMoreSlowlyAndLoggedOncePerBurst)
{
    // Four connections of one host, each with a hundred guesses queued up.
    Sockets guessers;
    for (int i = 0; i < 4; ++i) {
        guessers.push_back(connectFrom(lanHost(2), servers.smtpPort()));
        ASSERT_TRUE(firstLine(*guessers.back()).startsWith("220 "));
        QByteArray guesses;
        for (int g = 0; g < 100; ++g)
            guesses += authPlain(kUser, "guess" + QByteArray::number(g));
        guessers.back()->write(guesses);
    }
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(5000);
    int answered = 0;
    for (auto &socket : guessers)
        answered += static_cast<int>(socket->readAll().count("535 5.7.8"));
    // Due at 1, 3 and 7 s: whatever the load, far from a hundred.
    EXPECT_GE(answered, 1);
    EXPECT_LE(answered, 3) << "in " << clock.elapsed() << " ms";

    // The user, on another address, logs in at once.
    clock.restart();
    auto user = connectFrom(kUserHost, servers.smtpPort());
    ASSERT_TRUE(firstLine(*user).startsWith("220 "));
    user->write(authPlain(kUser, kPassword));
    ASSERT_TRUE(QTest::qWaitFor([&] { return user->canReadLine(); }, kWaitMs));
    EXPECT_TRUE(user->readLine().startsWith("235 "));
    EXPECT_LT(clock.elapsed(), 1000);

    EXPECT_EQ(countLogged(QStringLiteral("SMTPs: Authentication for dl1abc failed!")), 1);
    EXPECT_EQ(countLogged(QStringLiteral("SMTPs: Repeated failed logins from 127.0.0.2: answers are delayed, "
                                         "further failures are not logged")),
              1);
}

TEST_F(HostileLanTest, AConnectionIsClosedAfterThreeFailedLogins)
{
    auto guesser = connectFrom(lanHost(3), servers.pop3Port());
    ASSERT_TRUE(firstLine(*guesser).startsWith("+OK"));
    QByteArray guesses;
    for (int g = 0; g < 50; ++g)
        guesses += QByteArray("USER ") + kUser + "\r\nPASS guess" + QByteArray::number(g) + "\r\n";
    guesser->write(guesses);
    // Answers due at 1, 3 and 7 s, then the connection goes.
    ASSERT_TRUE(closed(*guesser, 15000));
    EXPECT_EQ(guesser->readAll().count("-ERR POP3s: Authentication failed"), LoginThrottle::kMaxFailuresPerConnection);
}

TEST_F(HostileLanTest, FailedLoginsFromManyHostsLeaveTheServersAnswering)
{
    // One failure each from 60 hosts: each is a first failure, logged and answered after a second.
    constexpr int kHosts = 60;
    Sockets guessers;
    for (int i = 0; i < kHosts; ++i) {
        guessers.push_back(connectFrom(lanHost(10 + i), servers.pop3Port()));
        guessers.back()->write("USER dl1abc\r\nPASS wrong\r\n");
    }
    QElapsedTimer clock;
    clock.start();
    auto user = connectFrom(kUserHost, servers.pop3Port());
    EXPECT_TRUE(firstLine(*user).startsWith("+OK Welcome"));
    EXPECT_LT(clock.elapsed(), 1000);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return countLogged(QStringLiteral("POP3s: Authentication for dl1abc failed!")) == kHosts; }, kWaitMs));
    for (auto &socket : guessers) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return socket->bytesAvailable() > 0 && socket->readAll().contains("-ERR"); },
                                    kWaitMs));
    }
}
