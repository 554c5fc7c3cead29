/*
 * Tests ReadTrxCivAnswer, which gathers radio bytes across calls in astrTrxRxSavData and, at each
 * FD end byte, accepts only a frequency report sent from the radio to the controller. An accepted
 * report sets bolNewQrg and extQrgLastRead in megahertz; anything else leaves both untouched and
 * is discarded, and the buffer never exceeds kCivReportMaxBytes. runningIcom sets bolTrxRun, which
 * the reader needs.
 */
#include "trx_settings.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace {

// Radio control running an IC-703 at its default address $68.
TTrxSettings runningIcom()
{
    TTrxSettings s;
    SetTrxType(s, 3, 0, true);
    s.bolTrxRun = true;
    return s;
}

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// Preamble FE FE, E0 then 68, command 00, five BCD data bytes least significant first, end FD: 00
// 00 07 14 00 reads as 0014070000 Hz, which is 14.07 MHz.
const QByteArray kReport1407 = hex("FEFEE068000000071400FD");

} // namespace

TEST(ReadTrxCivAnswer, FrequencyReportFromTheRadio)
{
    TTrxSettings s = runningIcom();
    ReadTrxCivAnswer(s, kReport1407);
    EXPECT_TRUE(s.bolNewQrg);
    EXPECT_DOUBLE_EQ(s.extQrgLastRead, 14.07);
    EXPECT_TRUE(s.astrTrxRxSavData.isEmpty());
}

TEST(ReadTrxCivAnswer, ReportSplitOverCallsIsReadAsOne)
{
    // Every cut from one byte to all but the last leaves the report unfinished after the first
    // call, so nothing may be reported until the second.
    for (qsizetype cut = 1; cut < kReport1407.size(); ++cut) {
        SCOPED_TRACE(cut);
        TTrxSettings s = runningIcom();
        ReadTrxCivAnswer(s, kReport1407.left(cut));
        EXPECT_FALSE(s.bolNewQrg);
        ReadTrxCivAnswer(s, kReport1407.mid(cut));
        EXPECT_TRUE(s.bolNewQrg);
        EXPECT_DOUBLE_EQ(s.extQrgLastRead, 14.07);
    }
    TTrxSettings s = runningIcom();
    for (const char byte : kReport1407)
        ReadTrxCivAnswer(s, QByteArrayView(&byte, 1));
    EXPECT_DOUBLE_EQ(s.extQrgLastRead, 14.07);
}

TEST(ReadTrxCivAnswer, HighestTenDigitFrequency)
{
    TTrxSettings s = runningIcom();
    // All ten BCD digits 9 give 9999999999 Hz, the largest the five data bytes can hold.
    ReadTrxCivAnswer(s, hex("FEFEE068009999999999FD"));
    EXPECT_DOUBLE_EQ(s.extQrgLastRead, 9999.999999);
}

TEST(ReadTrxCivAnswer, DropsEverythingButAFrequencyReportFromTheRadio)
{
    struct Row
    {
        const char *what;
        const char *bytes;
    };
    // Each row breaks one condition of a report: address order, command byte, radio address, data
    // length, a non-decimal digit, or an acknowledge; the old value 3.5 must survive.
    // QByteArray::fromHex skips the spaces in some rows.
    const Row rows[] = {
        {"echo of our own frame", "FEFE68E0050000071400FD"},
        {"other command", "FEFEE068030000071400FD"},
        {"other radio", "FEFEE06A000000071400FD"},
        {"four data bytes", "FEFEE06800000007 14FD"},
        {"six data bytes", "FEFEE0680000000714 0000FD"},
        {"header only", "FEFEE06800FD"},
        {"shorter than a header", "FEFEFD"},
        {"lone end byte", "FD"},
        {"hex digit in the BCD", "FEFEE0680000000A1400FD"},
        {"hex digit in the high half", "FEFEE068000000A71400FD"},
        {"acknowledge", "FEFEE068FBFD"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        TTrxSettings s = runningIcom();
        s.extQrgLastRead = 3.5;
        ReadTrxCivAnswer(s, hex(r.bytes));
        EXPECT_FALSE(s.bolNewQrg);
        EXPECT_DOUBLE_EQ(s.extQrgLastRead, 3.5);
        EXPECT_TRUE(s.astrTrxRxSavData.isEmpty());
    }
}

TEST(ReadTrxCivAnswer, LoneEndByteEmptiesTheBuffer)
{
    TTrxSettings s = runningIcom();
    ReadTrxCivAnswer(s, hex("FEFEE068"));
    // The unfinished frame waits in the buffer until an end byte arrives; FD alone then ends and
    // discards it.
    EXPECT_EQ(s.astrTrxRxSavData.size(), 4);
    ReadTrxCivAnswer(s, hex("FD"));
    EXPECT_TRUE(s.astrTrxRxSavData.isEmpty());
    ReadTrxCivAnswer(s, kReport1407);
    EXPECT_DOUBLE_EQ(s.extQrgLastRead, 14.07);
}

TEST(ReadTrxCivAnswer, SeveralReportsInOneChunkTheLastCounts)
{
    TTrxSettings s = runningIcom();
    // Two reports and an echo in one chunk: the last report, 00 00 07 05 00 giving 7.05, wins, and
    // the trailing FE FE stays buffered for the next call.
    ReadTrxCivAnswer(s, kReport1407 + hex("FEFE68E00700FD") + hex("FEFEE068000000050700FD") + hex("FEFE"));
    EXPECT_DOUBLE_EQ(s.extQrgLastRead, 7.05);
    EXPECT_EQ(s.astrTrxRxSavData, hex("FEFE"));
}

TEST(ReadTrxCivAnswer, OnlyWhileRadioControlRunsTheIcomCivFamily)
{
    TTrxSettings stopped = runningIcom();
    stopped.bolTrxRun = false;
    ReadTrxCivAnswer(stopped, kReport1407);
    EXPECT_FALSE(stopped.bolNewQrg);

    TTrxSettings marine;
    // A radio type outside the family the reader handles leaves even the buffer empty.
    SetTrxType(marine, 22, 0x68, false);
    marine.bolTrxRun = true;
    ReadTrxCivAnswer(marine, kReport1407);
    EXPECT_FALSE(marine.bolNewQrg);
    EXPECT_TRUE(marine.astrTrxRxSavData.isEmpty());
}

TEST(ReadTrxCivAnswer, GarbageWithoutEndByteKeepsTheBufferSmall)
{
    TTrxSettings s = runningIcom();
    // A megabyte without an end byte must not grow the buffer past the bound; the next end byte
    // closes the overlong piece, which is dropped along with the report that ended it.
    const QByteArray noise(1 << 20, char(0x55));
    ReadTrxCivAnswer(s, noise);
    EXPECT_LE(s.astrTrxRxSavData.size(), kCivReportMaxBytes);
    ReadTrxCivAnswer(s, kReport1407); // the overlong piece ends here and is dropped
    EXPECT_FALSE(s.bolNewQrg);
    ReadTrxCivAnswer(s, kReport1407);
    EXPECT_DOUBLE_EQ(s.extQrgLastRead, 14.07);
}

TEST(ReadTrxCivAnswer, RandomBytesNeverRaiseAndStayBounded)
{
    // A fixed seed keeps the run repeatable; any accepted report must hold a BCD value below 10000
    // MHz.
    QRandomGenerator random(2113);
    TTrxSettings s = runningIcom();
    for (int round = 0; round < 2000; ++round) {
        QByteArray chunk(random.bounded(1, 40), Qt::Uninitialized);
        for (char &c : chunk)
            c = static_cast<char>(random.bounded(256));
        ReadTrxCivAnswer(s, chunk);
        ASSERT_LE(s.astrTrxRxSavData.size(), kCivReportMaxBytes);
        if (s.bolNewQrg) {
            EXPECT_GE(s.extQrgLastRead, 0.0);
            EXPECT_LT(s.extQrgLastRead, 10000.0);
        }
    }
}
