/*
 * Tests decoding of KDX status bytes into TKdxStatusInfo and the text and rate lookups built on
 * it. StrToStatusInfo takes up to four bytes into bytS1..bytS4, keeps old bytes where the answer
 * is short, and decodes mode, direction, status, offset and validity from what it then holds.
 * GetStatusSpeed and GetMaxSpeed read their rates from GetVarnikSpeed's table, indexed by level
 * and speed.
 */
#include "kdx_status.h"

#include <gtest/gtest.h>

TEST(KdxStatus, VarnikArqReceivingInTraffic)
{
    TKdxStatusInfo info;
    // The test expects A2 03 05 FB to give VARNIK ARQ, IRS and TRAFFIC; FB read as a signed byte
    // is -5.
    StrToStatusInfo(QByteArray::fromHex("A20305FB"), info);
    EXPECT_TRUE(info.bolValid);
    EXPECT_EQ(info.Mode, smVarnikArq);
    EXPECT_EQ(S1ModeToStr(info.Mode), QStringLiteral("VARNIK ARQ"));
    EXPECT_EQ(info.Dir, sdIRS);
    EXPECT_EQ(info.Status, stTraffic);
    EXPECT_EQ(S1StatusToStr(info.Status), QStringLiteral("TRAFFIC"));
    EXPECT_EQ(info.FreqOffset, -5);
    // 2722 is the table entry for level 3, speed 5, and it is also the top rate of level 3.
    EXPECT_EQ(GetStatusSpeed(info), 2722);
    EXPECT_EQ(GetMaxSpeed(info), 2722);
}

TEST(KdxStatus, BitThreeMeansThisStationSends)
{
    TKdxStatusInfo info;
    // 0xAA differs from 0xA2 only in bit 0x08, and the direction turns from IRS to ISS while mode
    // and status stay the same.
    StrToStatusInfo(QByteArray::fromHex("AA"), info);
    EXPECT_EQ(info.Dir, sdISS);
    EXPECT_EQ(info.Status, stTraffic);
    EXPECT_EQ(info.Mode, smVarnikArq);
}

TEST(KdxStatus, InvalidFirstByteClearsRawBytesAndKeepsTheDecodedFields)
{
    TKdxStatusInfo info;
    StrToStatusInfo(QByteArray::fromHex("EB0405FB"), info); // LISTEN, ISS, IDLE
    // 0x22 is not a valid first byte: all four raw bytes go to 0 and the offset to -128, yet mode,
    // direction and status keep the LISTEN, ISS and IDLE decoded before.
    StrToStatusInfo(QByteArray::fromHex("22010203"), info);
    EXPECT_FALSE(info.bolValid);
    EXPECT_EQ(info.bytS1, 0);
    EXPECT_EQ(info.bytS2, 0);
    EXPECT_EQ(info.bytS3, 0);
    EXPECT_EQ(info.bytS4, 0);
    EXPECT_EQ(info.FreqOffset, -128);
    EXPECT_EQ(info.Mode, smListen);
    EXPECT_EQ(info.Dir, sdISS);
    EXPECT_EQ(info.Status, stIdle);
}

TEST(KdxStatus, ShortAnswerReplacesOnlyTheBytesItHas)
{
    TKdxStatusInfo info;
    StrToStatusInfo(QByteArray::fromHex("A20305FB"), info);
    // Two bytes replace only bytS1 and bytS2; bytS3 and bytS4 keep 05 and FB from before.
    StrToStatusInfo(QByteArray::fromHex("A404"), info);
    EXPECT_EQ(info.bytS1, 0xA4);
    EXPECT_EQ(info.bytS2, 4);
    EXPECT_EQ(info.bytS3, 5);
    EXPECT_EQ(info.bytS4, 0xFB);
    EXPECT_EQ(info.Status, stOver);
    // Level 4 gives a top rate of 5513.
    EXPECT_EQ(GetStatusSpeed(info), 1070);
    EXPECT_EQ(GetMaxSpeed(info), 5513);

    StrToStatusInfo(QByteArray(), info); // nothing new: decoded again as it stands
    EXPECT_EQ(info.bytS1, 0xA4);
    EXPECT_TRUE(info.bolValid);
}

TEST(KdxStatus, OffsetMinus128OfAValidStatusIsStillAValue)
{
    TKdxStatusInfo info;
    // 0x80 as a signed byte is -128, the same number an invalid status leaves, so only bolValid
    // tells the two apart.
    StrToStatusInfo(QByteArray::fromHex("A0010080"), info);
    EXPECT_TRUE(info.bolValid);
    EXPECT_EQ(info.FreqOffset, -128);
    ClearStatusInfo(info);
    EXPECT_FALSE(info.bolValid);
}

TEST(KdxStatus, RateTable)
{
    struct Row
    {
        int level;
        int speed;
        int rate;
    };
    // Any level or speed outside the table, negative ones included, gives 0.
    const Row rows[] = {
        {1, 0, 200},  {1, 1, 0},     {2, 0, 100},   {2, 3, 700},   {2, 4, 0},    {3, 0, 77},
        {3, 4, 2040}, {3, 5, 2722},  {3, 6, 0},     {4, 0, 47},    {4, 6, 2200}, {4, 9, 5513},
        {4, 10, 0},   {0, 0, 0},     {5, 0, 0},     {4, -1, 0},    {-1, 0, 0},
    };
    for (const Row &row : rows)
        EXPECT_EQ(GetVarnikSpeed(row.level, row.speed), row.rate) << row.level << "/" << row.speed;
}

TEST(KdxStatus, TopRatePerProtocolLevel)
{
    // With bytS3 at 0 the top rate depends on bytS2 alone; levels 0 and 5 have none.
    const int expected[] = {0, 200, 700, 2722, 5513, 0};
    for (int level = 0; level <= 5; ++level) {
        TKdxStatusInfo info;
        info.bytS2 = static_cast<quint8>(level);
        info.bytS3 = 0;
        EXPECT_EQ(GetMaxSpeed(info), expected[level]) << level;
    }
}

TEST(KdxStatus, Texts)
{
    const char *modes[] = {"STANDBY", "AMTOR-ARQ", "VARNIK ARQ", "AMTOR-FEC", "VARNIK-FEC", "RTTY / CW",
                           "LISTEN", "BUSY", "UNKNOWN"};
    const char *states[] = {"ERROR", "REQEST", "TRAFFIC", "IDLE", "OVER", "PHASE", "SYNCH", "IGNORE", "UNKNOWN"};
    for (int i = 0; i <= 8; ++i) {
        EXPECT_EQ(S1ModeToStr(i), QString::fromLatin1(modes[i]));
        EXPECT_EQ(S1StatusToStr(i), QString::fromLatin1(states[i]));
    }
    EXPECT_EQ(S1ModeToStr(-1), QStringLiteral("UNKNOWN"));
}
