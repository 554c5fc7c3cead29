#include "sim_fixture.h"
#include "telnet_codec.h"

TEST(Telnet, DecoderGivesTheSameResultHoweverTheInputIsSplit)
{
    // Data with an escaped $FF, an option request, a refusal, a subnegotiation
    // with an escaped $FF inside, and a NOP.
    static const char raw[] = "a\xFF\xFF" "b\xFF\xFD\x18" "c\xFF\xFC\x01"
                              "\xFF\xFA\x18\x01\xFF\xFF\xFF\xF0" "d\xFF\xF1" "e";
    const QByteArray input(raw, sizeof raw - 1);
    const QByteArray data("a\xFF" "bcde", 6);
    const QByteArray replies("\xFF\xFC\x18", 3);

    for (int split = 0; split <= input.size(); ++split) {
        TelnetDecoder decoder;
        TelnetDecoder::Output first = decoder.feed(input.left(split));
        const TelnetDecoder::Output second = decoder.feed(input.mid(split));
        EXPECT_EQ(first.data + second.data, data) << "split at " << split;
        EXPECT_EQ(first.replies + second.replies, replies) << "split at " << split;
    }
    TelnetDecoder bytewise;
    QByteArray out;
    for (char c : input)
        out += bytewise.feed(QByteArray(1, c)).data;
    EXPECT_EQ(out, data);
}

TEST(Telnet, WillIsRefusedWithDont)
{
    TelnetDecoder decoder;
    EXPECT_EQ(decoder.feed("\xFF\xFB\x03").replies, QByteArray("\xFF\xFE\x03", 3));
    EXPECT_EQ(decoder.feed("\xFF\xFE\x03").replies, QByteArray()); // a refusal is not answered
}

TEST(Telnet, LoopbackPortSpeaksTerminalAndHostMode)
{
    ModemSimulator sim;
    const quint16 port = sim.listenTcp();
    ASSERT_NE(port, 0);
    EXPECT_EQ(sim.address(), QStringLiteral("tcp 127.0.0.1 %1").arg(port));
    TcpClient pc(port);
    ASSERT_TRUE(pc.isConnected());

    // An option request split over two segments, then a command line.
    pc.write("\xFF");
    pc.write("\xFD\x18VER #\r");
    const QByteArray version = "cmd: #0:E#1:3.12#2:1.05#3:ATT\r\n";
    ASSERT_TRUE(pc.waitForBytes(3 + version.size()));
    EXPECT_EQ(pc.takeAll(), QByteArray("\xFF\xFC\x18", 3) + version);

    // Plain host mode: the frame for channel 255 goes out with its $FF
    // doubled, and so does the answer.
    pc.write("\x1bJHOST1\r");
    ASSERT_TRUE(pc.waitFor([&] { return sim.mode() == SimMode::HostPlain; }));
    pc.write(QByteArray("\xFF\xFF\x01\x00G", 5));
    ASSERT_TRUE(pc.waitForBytes(6));
    EXPECT_EQ(pc.takeAll(), QByteArray("\xFF\xFF\x01\xFF\xFF\x00", 6));
    ASSERT_EQ(sim.receivedFrames().size(), 1);
    EXPECT_EQ(sim.receivedFrames()[0].channel, 255);
}

TEST(Telnet, NewConnectionReplacesTheOldOne)
{
    ModemSimulator sim;
    const quint16 port = sim.listenTcp();
    TcpClient first(port);
    ASSERT_TRUE(first.isConnected());
    TcpClient second(port);
    ASSERT_TRUE(second.isConnected());
    second.write("VER #\r");
    ASSERT_TRUE(second.waitForBytes(8));
    EXPECT_TRUE(first.buffer.isEmpty());
}
