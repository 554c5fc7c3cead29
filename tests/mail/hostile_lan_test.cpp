// The local servers against hosts of the LAN that don't play fair. Every
// client is on loopback: 127.0.0.1 is the user's e-mail program, 127.0.0.2
// and up stand for other hosts (the servers are told that only 127.0.0.1 is
// this machine), since limits and throttling count per source address.
#include "fake_clock.h"
#include "local_server_fixture.h"
#include "login_throttle.h"
#include "pop3_session.h"
#include "smtp_session.h"

#include <QElapsedTimer>
#include <QTcpSocket>

#include <algorithm>
#include <limits>
#include <memory>
#include <ostream>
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

namespace {

// Logins on a fake clock as the servers' connections make them: each waits
// for its host's turn, is checked then and answered when the throttle says.
// Times are counted from the start.
class ThrottleClock
{
public:
    ThrottleClock() { throttle.setSameMachine([](const QHostAddress &peer) { return peer == kUserHost; }); }

    qint64 now() const { return throttle.nowMs() - m_start; }
    void moveTo(qint64 ms)
    {
        ASSERT_GE(ms, now()) << "the clock never goes back";
        clock.advanceMs(ms - now());
    }
    qint64 turnOf(const QHostAddress &host) const { return throttle.turnAt(host) - m_start; }

    // A login asked for at askedAtMs (not before the last check): checked at
    // the host's turn; the verdict's time counted from the start.
    LoginThrottle::Verdict check(const QHostAddress &host, qint64 askedAtMs, bool right = false)
    {
        moveTo(std::max(askedAtMs, now()));
        moveTo(turnOf(host));
        LoginThrottle::Verdict verdict = throttle.judged(host, right);
        verdict.answerAtMs -= m_start;
        return verdict;
    }

    FakeClock clock;
    LoginThrottle throttle{clock};

private:
    const qint64 m_start = clock.monotonicMs();
};

// The times of the answers to connections of host that each ask again the
// moment their answer comes, until untilMs.
std::vector<qint64> answersToEagerConnections(ThrottleClock &time, const QHostAddress &host, int connections,
                                              qint64 untilMs)
{
    std::vector<qint64> askAt(static_cast<std::size_t>(connections), 0);
    std::vector<qint64> answers;
    for (;;) {
        // The connection that has waited longest is checked first.
        const auto next = std::min_element(askAt.begin(), askAt.end());
        if (std::max(*next, time.turnOf(host)) > untilMs)
            break;
        *next = time.check(host, *next).answerAtMs;
        if (*next <= untilMs)
            answers.push_back(*next);
    }
    return answers;
}

// The most answers in any window of windowMs.
long mostAnswersWithin(std::vector<qint64> answers, qint64 windowMs)
{
    std::sort(answers.begin(), answers.end());
    long most = 0;
    for (auto first = answers.begin(); first != answers.end(); ++first)
        most = std::max<long>(most, std::lower_bound(first, answers.end(), *first + windowMs) - first);
    return most;
}

} // namespace

TEST(LoginThrottleTest, AnswersOfOneHostSlowDownAndComeOneAfterTheOther)
{
    ThrottleClock time;
    const QHostAddress host = lanHost(2);
    // Six logins asked at once: each is checked at its turn, after the answer before it.
    const qint64 expected[] = {1000, 3000, 7000, 15000, 30000, 45000};
    const LoginThrottle::Note notes[] = {LoginThrottle::Note::Entry, LoginThrottle::Note::BurstBegins,
                                         LoginThrottle::Note::Quiet, LoginThrottle::Note::Quiet,
                                         LoginThrottle::Note::Quiet, LoginThrottle::Note::Quiet};
    for (int i = 0; i < 6; ++i) {
        const LoginThrottle::Verdict verdict = time.check(host, 0);
        EXPECT_EQ(verdict.answerAtMs, expected[i]) << "failure " << i + 1;
        EXPECT_EQ(verdict.note, notes[i]) << "failure " << i + 1;
    }
    // The same host seen through IPv6 is the same host.
    EXPECT_EQ(time.turnOf(QHostAddress(QStringLiteral("::ffff:127.0.0.2"))), 60000);
    // A login forgets the host's failures; so does an hour without any.
    time.check(host, 0, true);
    EXPECT_EQ(time.turnOf(host), time.now());
    EXPECT_EQ(time.check(host, 0).note, LoginThrottle::Note::Entry);
    time.check(host, 0);
    const LoginThrottle::Verdict later = time.check(host, time.now() + LoginThrottle::kMemoryMs + 1);
    EXPECT_EQ(later.note, LoginThrottle::Note::Entry);
}

TEST(LoginThrottleTest, ARightPasswordWaitsForTheTurnLikeAWrongOne)
{
    ThrottleClock time;
    const QHostAddress host = lanHost(2);
    ASSERT_EQ(time.check(host, 0).answerAtMs, 1000);
    // Asked at once, right or wrong: nothing is checked before the turn,
    // and then the answer comes at once either way.
    EXPECT_EQ(time.turnOf(host), 3000);
    const LoginThrottle::Verdict right = time.check(host, 10, true);
    EXPECT_EQ(time.now(), 3000);
    EXPECT_EQ(right.answerAtMs, 3000);
    // A host that never failed is told at once.
    EXPECT_EQ(time.check(kUserHost, time.now(), true).answerAtMs, time.now());
}

TEST(LoginThrottleTest, NoHostGetsMoreThanTenGuessesAMinuteAnswered)
{
    // An attacker with 8 connections asks again the moment each answer comes,
    // for ten minutes.
    ThrottleClock time;
    const std::vector<qint64> answers = answersToEagerConnections(time, lanHost(2), 8, 10 * 60 * 1000);
    EXPECT_LE(mostAnswersWithin(answers, 60000), 10);
    EXPECT_LE(mostAnswersWithin(answers, 30000), 10);
    EXPECT_GE(answers.size(), 30U) << "guesses are slowed down, not refused for good";
}

TEST(LoginThrottleTest, EightConnectionsThatNeverWaitForARefusalLearnAHandfulIn30Seconds)
{
    // Each of 8 connections of one host sends a guess, takes "no answer
    // within 50 ms" for a refusal and opens a new connection for the next.
    // A guess whose client has left before its turn is never checked.
    ThrottleClock time;
    const QHostAddress host = lanHost(2);
    constexpr qint64 kPatienceMs = 50;
    int told = 0;
    int checked = 0;
    for (qint64 sentAt = 0; sentAt < 30000; sentAt += kPatienceMs / 8) {
        time.moveTo(std::max(sentAt, time.now()));
        if (time.turnOf(host) > sentAt + kPatienceMs)
            continue; // left before its turn
        const LoginThrottle::Verdict verdict = time.check(host, sentAt);
        ++checked;
        told += verdict.answerAtMs <= sentAt + kPatienceMs;
    }
    EXPECT_LE(checked, 10);
    EXPECT_LE(told, 10);
    EXPECT_GE(told, 3) << "the turns still come";
}

TEST(LoginThrottleTest, AllOtherHostsTogetherAreAnsweredAtMostEveryTwoSeconds)
{
    // A hundred addresses of the LAN guess at once, each asking again the moment its answer comes.
    ThrottleClock time;
    std::vector<qint64> askAt(100, 0);
    std::vector<qint64> answers;
    for (;;) {
        std::size_t next = 0;
        qint64 nextCheck = std::numeric_limits<qint64>::max();
        for (std::size_t i = 0; i < askAt.size(); ++i) {
            const qint64 checkAt = std::max({askAt[i], time.now(), time.turnOf(lanHost(static_cast<int>(10 + i)))});
            if (checkAt < nextCheck) {
                nextCheck = checkAt;
                next = i;
            }
        }
        if (nextCheck > 30000)
            break;
        askAt[next] = time.check(lanHost(static_cast<int>(10 + next)), askAt[next]).answerAtMs;
        answers.push_back(askAt[next]);
    }
    EXPECT_LE(static_cast<qint64>(answers.size()), 1 + 30000 / LoginThrottle::kOtherHostsGapMs);
    EXPECT_GE(answers.size(), 10U);
    // This machine is not held up by them.
    EXPECT_EQ(time.turnOf(kUserHost), time.now());
    EXPECT_EQ(time.check(kUserHost, time.now()).answerAtMs, time.now() + LoginThrottle::kFirstDelayMs);
    // Nor is a host of the LAN once they have stopped.
    const qint64 quiet = time.now() + 10 * LoginThrottle::kOtherHostsGapMs;
    time.moveTo(quiet);
    EXPECT_EQ(time.turnOf(lanHost(200)), quiet);
}

TEST(LoginThrottleTest, EveryLoopbackAddressIsThisOneMachine)
{
    FakeClock clock;
    LoginThrottle throttle(clock);
    const QHostAddress loopbacks[] = {QHostAddress(QStringLiteral("127.0.0.1")),
                                      QHostAddress(QStringLiteral("127.9.8.7")),
                                      QHostAddress(QStringLiteral("::ffff:127.0.0.3")), QHostAddress::LocalHostIPv6};
    for (const QHostAddress &address : loopbacks)
        EXPECT_TRUE(throttle.isSameMachine(address)) << address.toString().toStdString();
    EXPECT_FALSE(throttle.isSameMachine(QHostAddress(QStringLiteral("192.168.1.20"))));
    // Failing from one loopback address makes every other one wait for the same turn.
    throttle.judged(loopbacks[0], false);
    for (const QHostAddress &address : loopbacks)
        EXPECT_EQ(throttle.turnAt(address), clock.monotonicMs() + 3000) << address.toString().toStdString();
    // A host of the LAN has turns of its own.
    EXPECT_EQ(throttle.turnAt(QHostAddress(QStringLiteral("192.168.1.20"))), clock.monotonicMs());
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
    // Eight connections of one host, each with a hundred guesses queued up.
    Sockets guessers;
    for (int i = 0; i < 8; ++i) {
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

TEST_F(HostileLanTest, FailedLoginsFromManyHostsAreBoundTogetherAndLeaveTheUserServed)
{
    // One wrong login each from 60 hosts, at once.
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
    // The user's own login is not held up by them.
    user->write(QByteArray("USER ") + kUser + "\r\nPASS " + kPassword + "\r\n");
    QByteArray userAnswers;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (userAnswers += user->readAll()).contains("+OK maildrop"); }, kWaitMs));
    EXPECT_LT(clock.elapsed(), 1000);
    // The hosts together get one answer, then one every 2 s: due at 1 and 3 s, not 60.
    QTest::qWait(3500);
    int refused = 0;
    for (auto &socket : guessers)
        refused += static_cast<int>(socket->readAll().count("-ERR POP3s: Authentication failed"));
    EXPECT_GE(refused, 1);
    EXPECT_LE(refused, 2) << "in " << clock.elapsed() << " ms";
    EXPECT_EQ(countLogged(QStringLiteral("POP3s: Authentication for dl1abc failed!")), refused)
        << "a login waiting for its turn is not checked yet";
}

TEST_F(HostileLanTest, NineHostsHoldingAllTheyMayLeaveTheUserItsSlots)
{
    const ConnectionLimits limits;
    // Hosts 127.0.0.2 to .10 each open as many connections as a host may hold, on both servers.
    Sockets lan;
    for (int host = 2; host <= 10; ++host) {
        for (int i = 0; i < limits.maxPerAddress; ++i) {
            lan.push_back(connectFrom(lanHost(host), servers.pop3Port()));
            lan.push_back(connectFrom(lanHost(host), servers.smtpPort()));
        }
    }
    int greeted = 0;
    for (auto &socket : lan) {
        const QByteArray line = firstLine(*socket);
        ASSERT_FALSE(line.isEmpty());
        greeted += line.startsWith("+OK Welcome") || line.startsWith("220 ");
    }
    EXPECT_EQ(greeted, 2 * (limits.maxConnections - limits.keptForThisMachine));

    // The user's e-mail program gets all its connections, on both servers, at once.
    QElapsedTimer clock;
    clock.start();
    Sockets user;
    for (int i = 0; i < limits.keptForThisMachine; ++i) {
        user.push_back(connectFrom(kUserHost, servers.pop3Port()));
        user.push_back(connectFrom(kUserHost, servers.smtpPort()));
    }
    for (auto &socket : user) {
        const QByteArray line = firstLine(*socket);
        EXPECT_TRUE(line.startsWith("+OK Welcome") || line.startsWith("220 ")) << line.toStdString();
    }
    EXPECT_LT(clock.elapsed(), 1000);
    // And the kept slots stay the user's: no host of the LAN gets one meanwhile.
    auto late = connectFrom(lanHost(11), servers.smtpPort());
    EXPECT_EQ(firstLine(*late), SmtpSession::busyReply());
}

namespace {

// A client of one of the servers, as a guesser drives it.
struct LoginProtocol
{
    const char *name;
    const char *logPrefix;
    const char *greeting;
    quint16 (LocalMailServers::*port)() const;
    QByteArray (*login)(const QByteArray &user, const QByteArray &password);
    const char *accepted; // the answer to a right login begins so
    const char *refused;  // and to a wrong one
};

void PrintTo(const LoginProtocol &protocol, std::ostream *out)
{
    *out << protocol.name;
}

QByteArray pop3Login(const QByteArray &user, const QByteArray &password)
{
    return "USER " + user + "\r\nPASS " + password + "\r\n";
}

const LoginProtocol kLoginProtocols[] = {
    {"Pop3", "POP3s", "+OK Welcome", &LocalMailServers::pop3Port, &pop3Login, "+OK maildrop",
     "-ERR POP3s: Authentication failed"},
    {"Smtp", "SMTPs", "220 ", &LocalMailServers::smtpPort, &authPlain, "235 ", "535 "},
};

// The servers on a fake clock that the test moves, so that what the
// throttle decides depends on nothing but the test, however loaded the machine.
class GuesserTest : public HostileLanTest, public ::testing::WithParamInterface<LoginProtocol>
{
protected:
    void SetUp() override
    {
        lanServers.setSameMachine([](const QHostAddress &peer) { return LoginThrottle::hostOf(peer) == kUserHost; });
        lanServers.SetServerState(true);
        ASSERT_TRUE(lanServers.IsRunning());
    }
    void TearDown() override { lanServers.SetServerState(false); }

    quint16 port() const { return (lanServers.*GetParam().port)(); }
    QByteArray login(const QByteArray &password) const { return GetParam().login(kUser, password); }
    static bool answered(const QByteArray &bytes)
    {
        return bytes.contains(GetParam().accepted) || bytes.contains(GetParam().refused);
    }

    FakeClock clock;
    LocalMailServers lanServers{log, settings, store, counts, flags, clock};
};

} // namespace

TEST_P(GuesserTest, AGuesserThatNeverWaitsForARefusalIsNotToldItsRightGuess)
{
    // 127.0.0.2 opens a connection per guess and takes "no answer within
    // 50 ms" for a refusal. Its twelfth guess is the password.
    constexpr int kPatienceMs = 50;
    Sockets spent;
    QByteArray heard;
    for (int guess = 1; guess <= 12; ++guess) {
        auto socket = connectFrom(lanHost(2), port());
        ASSERT_TRUE(firstLine(*socket).startsWith(GetParam().greeting)) << "guess " << guess;
        socket->write(login(guess == 12 ? QByteArray(kPassword) : "guess" + QByteArray::number(guess)));
        if (guess == 12) {
            // It even waits out the first delay.
            clock.advanceMs(LoginThrottle::kFirstDelayMs);
            QTest::qWait(LoginThrottle::kFirstDelayMs);
        } else {
            clock.advanceMs(kPatienceMs);
            QTest::qWait(kPatienceMs);
        }
        heard += socket->readAll();
        EXPECT_FALSE(answered(heard)) << "guess " << guess << ": " << heard.toStdString();
        socket->abort();
        spent.push_back(std::move(socket));
    }
    // Only the first guess was checked: the rest left before the host's turn.
    const QString prefix = QString::fromLatin1(GetParam().logPrefix);
    EXPECT_EQ(countLogged(prefix + QStringLiteral(": Authentication for dl1abc failed!")), 1);
    EXPECT_FALSE(hasLogged(prefix + QStringLiteral(": Authentication for \"dl1abc\" OK!")));

    // A client of the host that waits for its turn (3 s after the first
    // guess) is let in then: slowed down, not shut out.
    auto patient = connectFrom(lanHost(2), port());
    ASSERT_TRUE(firstLine(*patient).startsWith(GetParam().greeting));
    patient->write(login(kPassword));
    QTest::qWait(kPatienceMs);
    EXPECT_FALSE(answered(patient->readAll())) << "before its turn";
    clock.advanceMs(3000);
    QByteArray answer;
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered(answer += patient->readAll()); }, kWaitMs));
    EXPECT_TRUE(answer.contains(GetParam().accepted)) << answer.toStdString();
}

INSTANTIATE_TEST_SUITE_P(BothServers, GuesserTest, ::testing::ValuesIn(kLoginProtocols),
                         [](const ::testing::TestParamInfo<LoginProtocol> &info) { return std::string(info.param.name); });
