/*
 * Tests the telnet layer two ways: TelnetCodec as a pure encoder and decoder of byte strings, and
 * TelnetClient over a real loopback TCP connection to a QTcpServer peer. The codec must double
 * outgoing 0xFF bytes, strip commands from incoming data, answer them, and give the same result
 * however the stream is cut. The client tests run the Qt event loop and watch its signals for
 * connect, data, disconnect and failure.
 */
#include "telnet_client.h"
#include "telnet_codec.h"
#include "unanswered_port.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// One table row: the input stream, the data it must yield and the reply bytes the codec must send
// back.
struct DecodeCase
{
    const char *name;
    QByteArray in;
    QByteArray data;
    QByteArray reply;
};

// Reads while the event loop runs, so both ends of the connection move.
QByteArray readAtLeast(QTcpSocket &socket, int count)
{
    QByteArray bytes;
    (void)QTest::qWaitFor(
        [&] {
            bytes += socket.readAll();
            return bytes.size() >= count;
        },
        5000);
    return bytes;
}

} // namespace

TEST(TelnetCodec, DoublesEveryFfOnTheWayOut)
{
    EXPECT_EQ(TelnetCodec::DoubleIacBytes(hex("41FF42FFFF")), hex("41FFFF42FFFFFFFF"));
}

TEST(TelnetCodec, DecodesLikeADumbTerminalHoweverTheStreamIsSplit)
{
    const QList<DecodeCase> cases = {
        {"plain data", "abc", "abc", {}},
        {"escaped FF", hex("41FFFF42"), hex("41FF42"), {}},
        {"DO TTYPE", hex("41FFFD1842"), "AB", hex("FFFB18")},
        {"TTYPE SEND", hex("FFFA1801FFF0") + "x", "x", hex("FFFA180064756D62FFF0")},
        {"DO other", hex("FFFD1F"), {}, hex("FFFC1F")},
        {"WILL ECHO", hex("FFFB01"), {}, hex("FFFD01")},
        {"WILL other", hex("FFFB05"), {}, hex("FFFE05")},
        {"NOP and GA", hex("41FFF142FFF943"), "ABC", {}},
        {"FF inside SB", hex("FFFA18FFFF01FFF044"), "D", {}},
    };
    for (const DecodeCase &c : cases) {
        // split runs from 0 to the full size, so each case is also fed as an empty chunk then the
        // whole stream, and the reverse; a command cut at any byte must decode the same.
        for (qsizetype split = 0; split <= c.in.size(); ++split) {
            TelnetCodec codec;
            const auto first = codec.decode(c.in.left(split));
            const auto second = codec.decode(c.in.mid(split));
            EXPECT_EQ(first.data + second.data, c.data) << c.name << " split " << split;
            EXPECT_EQ(first.reply + second.reply, c.reply) << c.name << " split " << split;
        }
    }
}

TEST(TelnetCodec, AnswersAnOptionOnlyWhenItChanges)
{
    TelnetCodec codec;
    EXPECT_EQ(codec.decode(hex("FFFB01")).reply, hex("FFFD01"));
    // A second WILL for an option already agreed must get no reply.
    EXPECT_TRUE(codec.decode(hex("FFFB01")).reply.isEmpty()); // no negotiation loop
    EXPECT_EQ(codec.decode(hex("FFFC01")).reply, hex("FFFE01"));
    EXPECT_TRUE(codec.decode(hex("FFFC01")).reply.isEmpty());
}

TEST(TelnetClient, CarriesFfBothWaysAndAnswersNegotiation)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    TelnetClient client;
    QSignalSpy connected(&client, &TelnetClient::connected);
    QSignalSpy data(&client, &TelnetClient::dataAvailable);
    client.connectToHost(QStringLiteral("127.0.0.1"), server.serverPort(), 5000);
    ASSERT_TRUE(server.waitForNewConnection(5000));
    QTcpSocket *peer = server.nextPendingConnection();
    ASSERT_TRUE(QTest::qWaitFor([&] { return connected.size() == 1; }, 5000));
    EXPECT_TRUE(client.isOpen());

    client.write(hex("AAFF01"));
    EXPECT_EQ(readAtLeast(*peer, 4), hex("AAFFFF01"));

    // The escaped FF is cut across two writes (AA FF, then FF 55), so the client must hold the
    // lone FF until the next chunk; the data must come out as AA FF 55.
    peer->write(hex("FFFD18") + hex("AAFF"));
    peer->write(hex("FF55"));
    peer->flush();
    QByteArray got;
    (void)QTest::qWaitFor(
        [&] {
            // Rebuilt from every captured signal on each poll, since the data may arrive in
            // several dataAvailable signals.
            got.clear();
            for (const auto &args : data)
                got += args.at(0).toByteArray();
            return got.size() >= 3;
        },
        5000);
    EXPECT_EQ(got, hex("AAFF55"));
    EXPECT_EQ(readAtLeast(*peer, 3), hex("FFFB18"));

    QSignalSpy gone(&client, &TelnetClient::disconnected);
    peer->close();
    EXPECT_TRUE(gone.wait(5000));
    EXPECT_FALSE(client.isOpen());
}

TEST(TelnetClient, RefusedConnectionFailsAtOnce)
{
    // Listening then closing leaves a loopback port with nothing behind it, so the connect is
    // refused.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 closedPort = probe.serverPort();
    probe.close();

    TelnetClient client;
    QSignalSpy failed(&client, &TelnetClient::connectFailed);
    QElapsedTimer timer;
    timer.start();
    client.connectToHost(QStringLiteral("127.0.0.1"), closedPort, 5000);
    ASSERT_TRUE(failed.wait(5000));
    // Well under the 5000 ms connect timeout: a refusal must fail at once, not wait for the timer.
    EXPECT_LT(timer.elapsed(), 3000);
    EXPECT_FALSE(client.isOpen());
    EXPECT_FALSE(client.isConnecting());
}

TEST(TelnetClient, UnansweredConnectionTimesOut)
{
    UnansweredPort unanswered;
    ASSERT_NE(unanswered.port(), 0);

    TelnetClient client;
    QSignalSpy failed(&client, &TelnetClient::connectFailed);
    QSignalSpy connected(&client, &TelnetClient::connected);
    // The short 400 ms timeout makes the client give up on its own before the spy's 5000 ms wait.
    client.connectToHost(QStringLiteral("127.0.0.1"), unanswered.port(), 400);
    ASSERT_TRUE(failed.wait(5000));
    EXPECT_TRUE(connected.isEmpty());
    EXPECT_EQ(failed[0][0].toString(), QStringLiteral("Connection timed out"));
}
