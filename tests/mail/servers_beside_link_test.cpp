// The local servers share the main thread with the host-mode poll tick: a
// station RUNning in the client role on the simulated modem, and the user's
// e-mail program fetching messages far larger than the sockets can hold.
#include "ether.h"
#include "keystream_coder.h"
#include "message_container.h"
#include "modem_link_probe.h"
#include "pop3_session.h"
#include "run_station.h"

#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr const char *kUser = "dl1abc";
constexpr const char *kPassword = "pw";
constexpr int kWaitMs = 30000;
// Far more than the kernel keeps for a socket pair whose reader holds back
// (some MB on loopback): the server must wait for its client.
constexpr qsizetype kLargeBytes = 12 * 1024 * 1024;

// Lines of text that differ from each other, some beginning with a dot.
QByteArray largeMessage(int n)
{
    QByteArray message = "From: ann@example.org\r\nTo: bob@example.org\r\nSubject: large " + QByteArray::number(n)
                         + "\r\nMessage-ID: <large" + QByteArray::number(n) + "@example.org>\r\n\r\n";
    message.reserve(kLargeBytes + 100);
    for (int line = 0; message.size() < kLargeBytes; ++line)
        message += (line % 41 == 0 ? "." : "") + QByteArray::number(qint64(line) * 7919 % 100003) + " position report line "
                   + QByteArray::number(line) + "\r\n";
    return message;
}

class ServersBesideLinkTest : public ::testing::Test
{
protected:
    ServersBesideLinkTest()
    {
        station.createProgramFolders();
        station.loadSetupAtStart(0);
        client.setForRun("DL1ABC", clCom);
        Settings &settings = station.settings();
        settings.setText(SettingId::aedtPopUserName, kUser);
        settings.setPassword(SettingId::aedtPopPw, kPassword);
        QObject::connect(&inside(client.link).pollMachine(), &PollMachine::stepExecuted, [this] { ++steps; });
    }

    void putIn(const QByteArray &content) const
    {
        ASSERT_TRUE(station.store().storeNumbered(MailFolder::MailsIn, MessageFileKind::Packed,
                                                  MessageContainer::pack(content, RandomKey64())));
    }

    void runStation()
    {
        station.runControl().mbtnConKdxClick();
        ASSERT_TRUE(QTest::qWaitFor([&] { return client.runState() == RunState::Running; }, kWaitMs))
            << client.log();
        ASSERT_TRUE(station.mailServers().IsRunning());
    }

    // A client that reads only when told: its socket keeps 64 kB, the kernel
    // a little more, and the server holds the rest back.
    std::unique_ptr<QTcpSocket> loggedInClient()
    {
        auto socket = std::make_unique<QTcpSocket>();
        socket->setReadBufferSize(64 * 1024);
        socket->connectToHost(QHostAddress::LocalHost, station.mailServers().pop3Port());
        for (const QByteArray &command : {QByteArray(), "USER " + QByteArray(kUser), "PASS " + QByteArray(kPassword)}) {
            if (!command.isEmpty())
                socket->write(command + "\r\n");
            if (!QTest::qWaitFor([&] { return socket->canReadLine(); }, kWaitMs))
                return nullptr;
            if (!socket->readLine().startsWith("+OK"))
                return nullptr;
        }
        return socket;
    }

    // Reads, from now on as fast as it comes, until what came ends with
    // `end`; empty when it doesn't in time.
    static QByteArray readUntil(QTcpSocket &socket, QByteArrayView end)
    {
        socket.setReadBufferSize(0);
        QByteArray received;
        const bool ended = QTest::qWaitFor(
            [&] {
                received += socket.readAll();
                return received.endsWith(end);
            },
            kWaitMs);
        return ended ? received : QByteArray();
    }

    Ether ether;
    SimulatedStation client{ether};
    Station &station = client.station;
    int steps = 0;
};

} // namespace

// The reader holds back, so most of a message is still the server's to
// send: the poll tick keeps coming meanwhile, another client is served, and
// the message arrives intact once the reader reads. Then the same for every
// message asked at once.
TEST_F(ServersBesideLinkTest, PollStepsGoOnWhileLargeMessagesWaitForTheirReader)
{
    QList<QByteArray> messages;
    for (int n = 1; n <= 2; ++n) {
        messages.append(largeMessage(n));
        putIn(messages.back());
    }
    runStation();
    const std::unique_ptr<QTcpSocket> pop = loggedInClient();
    ASSERT_TRUE(pop);

    pop->write("RETR 1\r\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return pop->canReadLine(); }, kWaitMs));
    EXPECT_EQ(pop->readLine(), "+OK message follows\r\n");
    int stepsBefore = steps;
    EXPECT_TRUE(QTest::qWaitFor([&] { return steps >= stepsBefore + 5; }, kWaitMs));
    // Nor does another client wait for it.
    EXPECT_TRUE(loggedInClient()) << "a second client is served meanwhile";
    EXPECT_TRUE(readUntil(*pop, "\r\n.\r\n") == Pop3Session::multiLineBody(messages[0])) << "the message, intact";

    pop->setReadBufferSize(64 * 1024);
    pop->write("RETR 2\r\nRETR 1\r\nQUIT\r\n");
    stepsBefore = steps;
    EXPECT_TRUE(QTest::qWaitFor([&] { return steps >= stepsBefore + 5; }, kWaitMs));
    const QByteArray signOff = "+OK Server signing off (maildrop empty)\r\n";
    const QByteArray expected = "+OK message follows\r\n" + Pop3Session::multiLineBody(messages[1])
                                + "+OK message follows\r\n" + Pop3Session::multiLineBody(messages[0]) + signOff;
    const QByteArray received = readUntil(*pop, signOff);
    EXPECT_EQ(received.size(), expected.size());
    EXPECT_TRUE(received == expected) << "both messages intact, in the order asked";
    EXPECT_EQ(station.store().listMessageFiles(MailFolder::MailsIn).size(), 2) << "nothing was marked";
    EXPECT_EQ(client.runState(), RunState::Running);
}
