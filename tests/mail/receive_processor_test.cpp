/*
 * Tests the receive side of a client's protocol: two static parsers first, then what received
 * bytes become once a client has called DB0SRV and its link has come up. Air::receive hands raw
 * frames to the station and Air::report hands it modem reports. The tests then read the result
 * back from the session record, the key store, the engine, the processor and the log. Each session
 * first gets a ten-byte header: the count 9, then nine more bytes, the last eight being the public
 * value. Only after that header are lines read.
 */
#include "air_fixture.h"

#include <QSignalSpy>

namespace {

// A client that has called and whose link came up.
class ReceiveProcessorTest : public ::testing::Test
{
protected:
    // The call must be accepted before the CONNECTED report arrives; together they leave the
    // engine in psConnect, which the reports-waiting test asserts before it feeds a welcome line.
    ReceiveProcessorTest()
    {
        EXPECT_TRUE(client.engine().call("DB0SRV"));
        Air::report(client, "(4) CONNECTED to DB0SRV");
    }

    // Shorthand for the processor that every received frame passes through.
    DataReceiveProcessor &processor() { return client.protocol().processor(); }

    TestStation client{"DL1CLI", false};
};

} // namespace

// Prefix case and surrounding blanks don't matter, and a negative number is kept. A tail that is
// empty, not a number, or a number followed by other characters ("12x") gives 1.
TEST(AnswerCode, ReadsTheNumberOrOne)
{
    const std::pair<QByteArray, qint32> cases[] = {
        {"ans:100", 100}, {" ANS:9000 ", 9000}, {"ans:abc", 1}, {"ans:", 1}, {"ans:12x", 1}, {"ans:-5", -5},
    };
    for (const auto &[line, code] : cases)
        EXPECT_EQ(DataReceiveProcessor::answerCode(line), code) << line.toStdString();
}

// In the ten-byte header the eight bytes after the first two are read most significant first,
// giving 0x0D0A000D01020304. A six-byte header is too short to hold a value, so nothing comes
// back.
TEST(HeaderValue, BytesThreeToTenMostSignificantFirst)
{
    EXPECT_EQ(DataReceiveProcessor::headerPublicValue(QByteArray("\x09\x01\x0D\x0A\x00\x0D\x01\x02\x03\x04", 10)),
              qint64(0x0D0A000D01020304));
    EXPECT_FALSE(DataReceiveProcessor::headerPublicValue(QByteArray("\x05\x01\x01\x02\x03\x04", 6)));
}

TEST_F(ReceiveProcessorTest, AHeaderWithLineEndsTravelsUnchanged)
{
    // CR, LF and zero bytes in the public value belong to the header, not to a line.
    const QByteArray value("\x0D\x0A\x00\x0D\xFF\x0A\x0D\x01", 8);
    // The first frame stops three bytes into the public value, so the processor must hold the
    // partial header and not treat the 0x0D 0x0A inside it as a line end.
    Air::receive(client, QByteArray("\x09\x01", 2) + value.left(3));
    // The rest of the value comes first, then the status line; its bracketed product word and
    // version identify the peer.
    Air::receive(client, value.mid(3) + "-s-[TOVmail 2.3.0.1]---[00001234]---\r");
    EXPECT_EQ(client.session().hf().con().astrRxHeader, QByteArray("\x09\x01", 2) + value);
    EXPECT_EQ(quint64(client.protocol().keys().GetAlicePublic()), 0x0D0A000DFF0A0D01ULL);
    EXPECT_TRUE(client.engine().peerIdentified());
    EXPECT_EQ(client.session().hf().con().strVer, QByteArray("2.3.0.1"));
}

// A line is only ended by CR. A LF is dropped, and a line keeps at most kMaxLine characters,
// however many frames it spans.
TEST_F(ReceiveProcessorTest, LinesAreAssembledAcrossFramesAndKeepTheirFirstEightyCharacters)
{
    Air::receive(client, QByteArray("\x09\x01", 2) + QByteArray(8, '\x22'));
    Air::receive(client, "a line in ");
    EXPECT_EQ(processor().pendingRxLine(), QByteArray("a line in "));
    // The LF between "two" and " frames" vanishes while the blank after it stays, so the two parts
    // join into one line.
    Air::receive(client, "two\n frames");
    EXPECT_EQ(processor().pendingRxLine(), QByteArray("a line in two frames"));
    // The pending line already holds 20 characters; of the 200 x's only enough are kept to reach
    // kMaxLine.
    Air::receive(client, QByteArray(200, 'x'));
    EXPECT_EQ(processor().pendingRxLine().size(), DataReceiveProcessor::kMaxLine);
    // CR ends the line and empties the buffer for the next one.
    Air::receive(client, "\r");
    EXPECT_TRUE(processor().pendingRxLine().isEmpty());
}

TEST_F(ReceiveProcessorTest, AnotherProductWordIsIgnoredAndTheSessionNumberStays)
{
    const qint64 sessionNumber = client.session().hf().con().int64Hash;
    ASSERT_NE(sessionNumber, 0);
    // The status line has the right shape but names another product. It must leave the session
    // number alone, leave bolSamePrg false and not identify the peer.
    Air::receive(client, QByteArray("\x09\x01", 2) + QByteArray(8, '\x33') + "-s-[OTHERml 2.3.0.1]---[00001234]---\r");
    EXPECT_EQ(client.session().hf().con().int64Hash, sessionNumber);
    EXPECT_FALSE(client.session().hf().con().bolSamePrg);
    EXPECT_FALSE(client.engine().peerIdentified());
}

TEST_F(ReceiveProcessorTest, AShortHeaderAndAMissingVersionMarkGiveTwoErrors)
{
    // A header of six bytes: the count 5, then five more.
    Air::receive(client, QByteArray("\x05\x01\x01\x02\x03\x04", 6) + "-s-[TOVmail 2.3.0.1 no mark\r");
    // The count 5 makes a six-byte header, shorter than the ten bytes needed for the public value,
    // so error 9003 is logged.
    EXPECT_TRUE(client.logged(QStringLiteral("ERROR 9003: Status ID Header Error. ")));
    // The status line lacks the closing "]---[" mark, so error 9002 is logged as well, and the
    // peer is refused.
    EXPECT_TRUE(client.logged(QStringLiteral("ERROR 9002: Status ID not found. ")));
    EXPECT_TRUE(client.engine().peerRefused());
}

TEST(CommandLines, OnlyTheExactPrefixIsACommandButTheWordIsTrimmedAndLowered)
{
    struct Case
    {
        QByteArray line;
        bool command;
    };
    // "cmd:" must match exactly in lower case. The word after it is trimmed and lowered, so "DISC
    // " counts, but "discard" is not "disc".
    for (const Case &c : {Case{"cmd:disc\r", true}, Case{"cmd:DISC  \r", true}, Case{"CMD:disc\r", false},
                          Case{"cmd:discard\r", false}}) {
        SCOPED_TRACE(c.line.toStdString());
        // Each case gets a fresh server, so a disconnect from one case can't leave its step for
        // the next.
        TestStation server("DB0SRV", true);
        Air::report(server, "(4) CONNECTED to DL1CLI");
        Air::receive(server, QByteArray("\x09\x01", 2) + QByteArray(8, '\x44') + c.line);
        // Only a recognised disconnect command moves the server on to psDiscMsg; any other line
        // leaves it in psConnect.
        EXPECT_EQ(server.engine().mainProStep(), c.command ? psDiscMsg : psConnect);
    }
}

TEST_F(ReceiveProcessorTest, EchoCountsNeverPassWhatWasHandedToTheModem)
{
    const TConData &con = client.session().hf().con();
    // Only 5 bytes are counted as written to the modem. The 10-byte echo below may then raise
    // intTxIst only to 5.
    client.session().hf().countWritten(5);
    // With hiding switched off, the echo line is counted rather than skipped.
    client.session().hf().setHideFirstTxEchoLine(false);
    processor().ProcessDataTxEcho("0123456789");
    EXPECT_EQ(con.intTxIst, 5);
}

// A server tells how many reports about returned mail wait ("mtr:" + count)
// with its answer to the login and to the caller's mail; a line of its
// welcome text at the connect that begins so is only text, and makes the
// client ask for nothing.
TEST_F(ReceiveProcessorTest, AReportsLineCountsOnlyInTheStepsWhereAServerSaysIt)
{
    // The spy gets one emission per counted "mtr:" line, carrying the count as its first argument.
    QSignalSpy told(&processor(), &DataReceiveProcessor::reportsWaitingReceived);
    ASSERT_EQ(client.engine().mainProStep(), psConnect);
    // In psConnect the line is welcome text, so even though it starts with "mtr:3" nothing is
    // emitted.
    Air::receive(client, QByteArray("\x09\x01", 2) + QByteArray(8, '\x55') + "mtr:3 reports? read the notice board\r");
    EXPECT_EQ(told.count(), 0) << "a welcome line";
    for (const TProStep step : {psLogin, psMTS1}) {
        client.engine().ChangeStatePro(step);
        Air::receive(client, "mtr:2\r");
        // takeFirst empties the spy, so each step must add exactly one emission of its own.
        ASSERT_EQ(told.count(), 1) << int(step);
        EXPECT_EQ(told.takeFirst().at(0).toInt(), 2);
    }
    // In psMTC2 a "mtr:" line is not a count, so nothing is emitted.
    client.engine().ChangeStatePro(psMTC2);
    Air::receive(client, "mtr:2\r");
    EXPECT_EQ(told.count(), 0) << "in a step where no server says it";
}

// A peer that floods its error lines: the answer's row carries a bounded
// part of their detail, and the next answer none of it.
TEST_F(ReceiveProcessorTest, APeersErrorLinesReachItsAnswerBounded)
{
    // The prefix is 42 characters long. Each of the 40 lines adds 5000 x's, far more than any
    // bound.
    const QByteArray fixed("ERROR 9022: MTC error do ReadMail (POP3). ");
    QByteArray flood = QByteArray("\x09\x01", 2) + QByteArray(8, '\x66');
    for (int line = 0; line < 40; ++line)
        flood += fixed + QByteArray(5000, 'x') + '\r';
    Air::receive(client, flood + "ans:9022\r");

    const QString answer = QStringLiteral("ERROR 9022: MTC error do ReadMail (POP3). Answer from TOVmail server DB0SRV.");
    const QStringList rows = client.logTexts.filter(answer);
    ASSERT_EQ(rows.size(), 1) << client.logDump().left(2000).toStdString();
    // Each error line is cut to kMaxErrorLine, so the first line's detail keeps kMaxErrorLine
    // minus 42 x's.
    const qsizetype firstDetail = DataReceiveProcessor::kMaxErrorLine - fixed.size();
    EXPECT_TRUE(rows[0].startsWith(answer + QLatin1Char(' ') + QString(firstDetail, QLatin1Char('x'))));
    // The detail joined over all 40 lines is bounded again, by kMaxPeerErrorDetail, after the
    // answer and one blank.
    EXPECT_LE(rows[0].size(), answer.size() + 1 + DataReceiveProcessor::kMaxPeerErrorDetail);

    // The first row held the answer plus its detail, so no row yet equals the bare answer text.
    EXPECT_FALSE(client.logged(answer));
    // No error lines precede this answer; its row must be the bare text, proving the flood's
    // detail was used up by the first answer.
    Air::receive(client, "ans:9022\r");
    EXPECT_TRUE(client.logged(answer)) << "the flood's detail went with its own answer";
}
