/*
 * Tests HostModeFramer, which builds frames to send and assembles the modem's answers into the
 * TCrcExtHostmode record it shares with the test. In CRC mode a frame is AA AA, the channel, a
 * flag byte, the data length minus one, the data and a two-byte CRC, and each AA after the header
 * is followed by a stuffed 00. Plain mode sends channel, flag, length and data with no header or
 * stuffing. The flag's low bit follows buildFrame's second argument, and its high bits carry the
 * first-frame and toggle marks. An answer is accepted only after buildFrame has sent something, so
 * every receive test builds a frame first.
 */
#include "crc16.h"
#include "host_answers.h"
#include "host_mode_framer.h"

#include <gtest/gtest.h>

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// Byte i is (7i + 0xA3) mod 256. Since 7 is odd, every value occurs once in each run of 256 bytes,
// and i = 1 gives 7 + 0xA3 = 0xAA, so AA appears at i = 1, 257, 513 and so on.
QByteArray pattern(int size)
{
    QByteArray bytes;
    for (int i = 0; i < size; ++i)
        bytes.append(static_cast<char>((i * 7 + 0xA3) & 0xFF)); // holds $AA now and then
    return bytes;
}

struct AnswerCase
{
    const char *name;
    QByteArray wire;
    quint8 channel;
    quint8 code;
    QByteArray payload; // an acknowledgement: its bytes as kept
};

// A CRC-mode acknowledgement as kept: channel, code and the CRC, low byte first.
QByteArray crcAckKept(quint8 channel)
{
    // A CRC-mode acknowledgement keeps its CRC as part of the answer, while text answers keep only
    // their text without the closing zero.
    QByteArray kept = body(channel, 0, {});
    const quint16 crc = Crc16OfBytes(kept);
    kept.append(static_cast<char>(crc & 0xFF));
    kept.append(static_cast<char>(crc >> 8));
    return kept;
}

QList<AnswerCase> crcAnswers()
{
    return {
        {"ack", crcAnswer(body(4, 0, {})), 4, 0, crcAckKept(4)},
        {"text", crcAnswer(body(0, 1, QByteArray("OK\0", 3))), 0, 1, "OK"},
        {"empty text", crcAnswer(body(0, 1, QByteArray(1, '\0'))), 0, 1, ""},
        {"link report", crcAnswer(body(4, 3, QByteArray("(4) CONNECTED to X\0", 19))), 4, 3, "(4) CONNECTED to X"},
        {"data with AA", crcAnswer(dataBody(4, 7, QByteArray("\xAA\x00\xAA\x55", 4), true)), 4, 7,
         QByteArray("\xAA\x00\xAA\x55", 4)},
        {"channel AA", crcAnswer(dataBody(0xAA, 7, "x", true)), 0xAA, 7, "x"},
        {"data 256", crcAnswer(dataBody(4, 7, pattern(256), true)), 4, 7, pattern(256)},
        {"data 1024", crcAnswer(dataBody(251, 7, pattern(1024), true)), 251, 7, pattern(1024)},
    };
}

QList<AnswerCase> plainAnswers()
{
    return {
        {"ack", body(1, 0, {}), 1, 0, body(1, 0, {})},
        {"text", body(0, 1, QByteArray("INFO\0", 5)), 0, 1, "INFO"},
        {"monitor", body(0, 4, QByteArray("fm A to B ctl I00\0", 18)), 0, 4, "fm A to B ctl I00"},
        {"data 256", dataBody(1, 7, pattern(256), false), 1, 7, pattern(256)},
    };
}

class FramerTest : public ::testing::Test
{
protected:
    TCrcExtHostmode hm;
    HostModeFramer framer{hm};

    // Writes a frame so an answer is awaited, then feeds the pieces.
    int acceptedCount(bool crcMode, const QList<QByteArray> &pieces)
    {
        // Building a frame on each call restarts the wait for an answer, so the same framer can be
        // fed again for the next split.
        framer.setCrcMode(crcMode);
        framer.buildFrame(4, true, "G");
        int accepted = 0;
        for (const QByteArray &piece : pieces)
            accepted += framer.receive(piece).kind == HostModeFramer::RxOutcome::Accepted ? 1 : 0;
        return accepted;
    }

    void expectEverySplitAcceptedOnce(bool crcMode, const AnswerCase &c)
    {
        SCOPED_TRACE(c.name);
        // The split runs from 0 to the full size, so the first and last passes pair the whole wire
        // with an empty piece.
        for (qsizetype split = 0; split <= c.wire.size(); ++split) {
            ASSERT_EQ(acceptedCount(crcMode, {c.wire.left(split), c.wire.mid(split)}), 1) << "split " << split;
            EXPECT_EQ(framer.answer(), c.payload);
            EXPECT_EQ(hm.bytAnsChn, c.channel);
            EXPECT_EQ(hm.bytAnsCode, c.code);
        }
        // Feeding one byte at a time checks that no intermediate state completes early or twice.
        QList<QByteArray> bytes;
        for (char b : c.wire)
            bytes.append(QByteArray(1, b));
        EXPECT_EQ(acceptedCount(crcMode, bytes), 1);
        EXPECT_EQ(framer.answer(), c.payload);
    }
};

} // namespace

TEST_F(FramerTest, CrcFramesCarryFirstFrameAndToggleBits)
{
    framer.startProtocol();
    // After startProtocol the flag byte runs 0x41, 0x81, 0x01: the first frame carries 0x40, later
    // frames alternate 0x80 and 0x00, and the low bit is set by the true argument.
    EXPECT_EQ(framer.buildFrame(255, true, "G"), hex("AAAAFF4100471D53"));
    EXPECT_EQ(framer.buildFrame(255, true, "G"), hex("AAAAFF8100478759"));
    EXPECT_EQ(framer.buildFrame(255, true, "G"), hex("AAAAFF0100476B55"));
    framer.startProtocol();
    // With false as the second argument the low bit stays clear, and startProtocol brings back the
    // first-frame 0x40.
    EXPECT_EQ(static_cast<quint8>(framer.buildFrame(4, false, "x").at(3)), 0x40);
    EXPECT_EQ(static_cast<quint8>(framer.buildFrame(4, false, "x").at(3)), 0x80);
}

TEST_F(FramerTest, CrcFramesStuffAaInChannelDataAndCrc)
{
    framer.startProtocol();
    // Channel AA, data byte AA and CRC byte AA are each followed by 00; byte 4 is 01 for two data
    // bytes.
    EXPECT_EQ(framer.buildFrame(0xAA, false, QByteArray("\xAA\x01", 2)), hex("AAAAAA004001AA00017666"));
    framer.buildFrame(4, false, "x"); // toggle back to 0
    // Here one CRC byte is AA, and it is stuffed too.
    EXPECT_EQ(framer.buildFrame(4, false, hex("43001C")), hex("AAAA04000243001CAA00ED"));
}

TEST_F(FramerTest, CrcFrameOf256Bytes)
{
    QByteArray data;
    for (int i = 0; i < 256; ++i)
        data.append(static_cast<char>(i));
    framer.startProtocol();
    const QByteArray frame = framer.buildFrame(4, false, data);
    EXPECT_EQ(static_cast<quint8>(frame.at(4)), 0xFF);
    // Data 0..255 holds one AA, so 2 header, 3 head, 256 data, 1 stuffed and 2 CRC bytes make 264;
    // byte 4 is 256 - 1 = 0xFF.
    EXPECT_EQ(frame.size(), 2 + 3 + 256 + 1 /* stuffed AA */ + 2);
    EXPECT_EQ(frame.right(2), hex("4890"));
}

TEST_F(FramerTest, PlainFramesAreUnframedBytes)
{
    framer.setCrcMode(false);
    framer.startProtocol();
    // In plain mode the frame is channel 00, flag 01, then 05 for the six bytes of JHOST0, then
    // the text, with no header and no toggle bits.
    EXPECT_EQ(framer.buildFrame(0, true, "JHOST0"), hex("0001054A484F535430"));
    // In plain mode, an AA in the channel or the data goes out unstuffed.
    EXPECT_EQ(framer.buildFrame(0xAA, false, QByteArray("\xAA", 1)), hex("AA0000AA"));
}

TEST_F(FramerTest, OversizedAndEmptyDataAreRefused)
{
    framer.startProtocol();
    const QByteArray first = framer.buildFrame(0, true, "MN");
    // Data must be 1 to 256 bytes. A refused frame leaves lastTx and the toggle as they were, so
    // the next frame carries 0x81 after the first 0x41.
    EXPECT_TRUE(framer.buildFrame(4, false, QByteArray(257, 'x')).isEmpty());
    EXPECT_TRUE(framer.buildFrame(4, false, QByteArray()).isEmpty());
    EXPECT_EQ(framer.lastTx(), first);
    EXPECT_EQ(static_cast<quint8>(framer.buildFrame(0, true, "MN").at(3)), 0x81); // toggle untouched
}

TEST_F(FramerTest, RepeatIsByteIdentical)
{
    framer.startProtocol();
    framer.buildFrame(0, true, "MN");
    const QByteArray second = framer.buildFrame(0, true, "%M1");
    // repeatFrame returns the last frame byte for byte and does not advance the toggle: the next
    // new frame carries 0x01, as it would without the repeat.
    EXPECT_EQ(framer.repeatFrame(), second);
    EXPECT_EQ(static_cast<quint8>(framer.buildFrame(0, true, "Y4").at(3)), 0x01);
}

TEST_F(FramerTest, EveryCrcAnswerIsAcceptedOnceHoweverItIsSplit)
{
    for (const AnswerCase &c : crcAnswers())
        expectEverySplitAcceptedOnce(true, c);
}

TEST_F(FramerTest, EveryPlainAnswerIsAcceptedOnceHoweverItIsSplit)
{
    for (const AnswerCase &c : plainAnswers())
        expectEverySplitAcceptedOnce(false, c);
}

TEST_F(FramerTest, LongDataAnswerCompletesOnItsLastByte)
{
    framer.buildFrame(251, true, "@S");
    const QByteArray wire = crcAnswer(dataBody(251, 7, QByteArray(1024, 'a'), true));
    EXPECT_EQ(static_cast<quint8>(wire.at(3)), 0x37);
    // Every byte but the last leaves the answer incomplete.
    EXPECT_EQ(framer.receive(wire.left(wire.size() - 1)).kind, HostModeFramer::RxOutcome::Incomplete);
    EXPECT_EQ(framer.receive(wire.right(1)).kind, HostModeFramer::RxOutcome::Accepted);
    EXPECT_EQ(framer.answer().size(), 1024);
}

TEST_F(FramerTest, BytesAfterAnAnswerAreDiscardedNotAppended)
{
    for (bool crcMode : {true, false}) {
        SCOPED_TRACE(crcMode);
        framer.setCrcMode(crcMode);
        framer.buildFrame(4, true, "G");
        const QByteArray ack = crcMode ? crcAnswer(body(4, 0, {})) : body(4, 0, {});
        const auto outcome = framer.receive(ack + "junk");
        // The kept acknowledgement is the channel and the code, plus the two CRC bytes in CRC
        // mode, and the four junk bytes after it are counted as discarded.
        EXPECT_EQ(outcome.kind, HostModeFramer::RxOutcome::Accepted);
        EXPECT_EQ(outcome.discardedBytes, 4);
        EXPECT_EQ(framer.answer().size(), crcMode ? 4 : 2) << "an acknowledgement keeps its own bytes only";
        // A second copy of the answer is not dispatched again.
        EXPECT_EQ(framer.receive(ack).kind, HostModeFramer::RxOutcome::Incomplete);
        EXPECT_TRUE(framer.answerOk());
    }
}

TEST_F(FramerTest, ModemRepeatRequest)
{
    framer.buildFrame(4, true, "G");
    // A repeat request is an outcome of its own: it is counted in repeatRequestsFromModem, leaves
    // no valid answer code and sets bytAnsChn to 0xFF.
    const auto outcome = framer.receive(hex("AAAAAA55AAAA0400"));
    EXPECT_EQ(outcome.kind, HostModeFramer::RxOutcome::RepeatRequested);
    EXPECT_EQ(framer.repeatRequestsFromModem(), 1);
    EXPECT_FALSE(framer.answerCodeValid());
    EXPECT_EQ(hm.bytAnsChn, 0xFF);
}

TEST_F(FramerTest, StuffingErrorRestartsTheHeaderSearch)
{
    framer.buildFrame(4, true, "G");
    // After header and channel, AA is followed by 12 instead of 00. The error records index 5 of
    // the fed bytes, the AA last read and the 12 received, and the search starts over, so the good
    // acknowledgement behind it is still accepted.
    const auto outcome = framer.receive(hex("AAAA04AA12") + crcAnswer(body(4, 0, {})));
    ASSERT_EQ(outcome.stuffingErrors.size(), 1);
    EXPECT_FALSE(outcome.stuffingErrors[0].headerSearch);
    EXPECT_EQ(outcome.stuffingErrors[0].position, 5);
    EXPECT_EQ(outcome.stuffingErrors[0].lastRead, 0xAA);
    EXPECT_EQ(outcome.stuffingErrors[0].received, 0x12);
    EXPECT_EQ(outcome.kind, HostModeFramer::RxOutcome::Accepted); // the next answer is found anew

    framer.buildFrame(4, true, "G");
    // An AA followed by 33 before any header was found is flagged with headerSearch set.
    const auto inHeader = framer.receive(hex("AA33"));
    ASSERT_EQ(inHeader.stuffingErrors.size(), 1);
    EXPECT_TRUE(inHeader.stuffingErrors[0].headerSearch);
}

TEST_F(FramerTest, BadCrcIsRejectedAndCounted)
{
    framer.buildFrame(0, true, "VER");
    QByteArray wire = crcAnswer(body(0, 1, QByteArray("OK\0", 3)));
    // Flipping the low bit of the last CRC byte fails the check; the framer counts one repeat
    // request of its own and marks the answer not OK.
    wire[wire.size() - 1] = static_cast<char>(wire.at(wire.size() - 1) ^ 0x01);
    const auto outcome = framer.receive(wire);
    EXPECT_EQ(outcome.kind, HostModeFramer::RxOutcome::CrcError);
    EXPECT_EQ(framer.repeatRequestsFromPc(), 1);
    EXPECT_FALSE(framer.answerOk());

    // The repeated frame's answer is taken normally.
    framer.repeatFrame();
    EXPECT_EQ(framer.receive(crcAnswer(body(0, 1, QByteArray("OK\0", 3)))).kind,
              HostModeFramer::RxOutcome::Accepted);
}

TEST_F(FramerTest, SimulatedReceiveErrorFailsEveryCheck)
{
    framer.buildFrame(0, true, "VER");
    // With the simulated receive error set, even a well-formed acknowledgement is reported as a
    // CRC error.
    framer.setSimulateRxCrcError(true);
    EXPECT_EQ(framer.receive(crcAnswer(body(0, 0, {}))).kind, HostModeFramer::RxOutcome::CrcError);
}

TEST_F(FramerTest, UnknownCodesNeverComplete)
{
    framer.setCrcMode(false);
    framer.buildFrame(0, true, "X");
    // Code 9 counts as a valid code, but even 300 more bytes never complete it, so the result
    // stays Incomplete.
    EXPECT_EQ(framer.receive(QByteArray("\x00\x09", 2) + QByteArray(300, '\0')).kind,
              HostModeFramer::RxOutcome::Incomplete);
    EXPECT_TRUE(framer.answerCodeValid());
    EXPECT_FALSE(framer.answerComplete());
}

TEST_F(FramerTest, CheckCrcHostAnswer)
{
    // A single byte is too short to hold a CRC; a body followed by its CRC, low byte first,
    // passes.
    EXPECT_FALSE(HostModeFramer::CheckCrcHostAnswer(QByteArray("\x01", 1)));
    QByteArray a = body(4, 0, {});
    const quint16 crc = Crc16OfBytes(a);
    a.append(static_cast<char>(crc & 0xFF));
    a.append(static_cast<char>(crc >> 8));
    EXPECT_TRUE(HostModeFramer::CheckCrcHostAnswer(a));
}
