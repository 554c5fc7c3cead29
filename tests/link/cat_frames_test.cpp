/*
 * Checks the CAT frame builders against golden bytes. TrxQrgFrames turns an rx and a tx frequency
 * in MHz into the frames of the model's family, or gives nullopt when a frequency does not fit
 * that family's digits. TrxStartFrames and TrxReleaseFrames give steps that pair bytes with a
 * pause. CivFrame and the NMEA checksum helpers are checked on their own. Every case builds its
 * settings through radio(), which goes through SetTrxType the way the settings do.
 */
#include "cat_frames.h"
#include "qrg_text.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// The record as the settings leave it for a model, with its default address.
TTrxSettings radio(int model, std::optional<quint8> civAddr = std::nullopt)
{
    TTrxSettings s;
    // With no address given, 0 is passed together with true as the last argument; with one given,
    // it is passed with false, so an explicit 0 stays 0 in the frames (see
    // ConfiguredAddressGoesIntoTheFrames).
    SetTrxType(s, static_cast<quint8>(model), civAddr.value_or(0), !civAddr.has_value());
    return s;
}

QByteArray hex(const char *text)
{
    // Binary golden frames are written as hex text so a row reads byte by byte next to the text
    // families.
    return QByteArray::fromHex(text);
}

// Drops pauseAfterMs so start and release rows compare bytes only; the pauses are checked in their
// own tests.
QByteArrayList frameBytes(const TrxCatSteps &steps)
{
    QByteArrayList out;
    for (const TrxCatStep &s : steps)
        out.append(s.bytes);
    return out;
}

} // namespace

TEST(TrxQrgFrames, GoldenFramesOfEveryFamily)
{
    struct Row
    {
        const char *what;
        int model;
        double rx;
        double tx;
        QByteArrayList frames;
    };
    // A tx of 0 in a two-frame family means the tx frame repeats rx (FURUNO, NMEA, THRANE rows).
    // An empty list means the model's family sends nothing, as for model 22.
    const Row rows[] = {
        {"BARRETT", 0, 14.07, 0, {"PC9999R14070000T14070000\r\n"}},
        {"BARRETT below 10 MHz, tx not sent", 0, 7.05, 14.1, {"PC9999R07050000T07050000\r\n"}},
        {"CODAN", 1, 14.07, 0, {"freq 14070.000\r\n"}},
        {"CODAN below 10 MHz", 1, 7.05, 0, {"freq 07050.000\r\n"}},
        {"CODAN Hz", 1, 3.123456, 0, {"freq 03123.456\r\n"}},
        {"FURUNO tx 0 is rx", 2, 14.07, 0, {"FR1407000\r", "FT1407000\r"}},
        {"FURUNO split", 2, 14.07, 14.1, {"FR1407000\r", "FT1410000\r"}},
        {"ICOM CI-V", 3, 14.07, 0, {hex("FEFE68E00700FD"), hex("FEFE68E0050000071400FD")}},
        {"ICOM CI-V below 10 MHz", 16, 7.05, 0, {hex("FEFE94E00700FD"), hex("FEFE94E0050000050700FD")}},
        {"ICOM CI-V Hz", 16, 29.999999, 0, {hex("FEFE94E00700FD"), hex("FEFE94E0059999992900FD")}},
        {"ICOM CI-V above 100 MHz", 16, 144.8, 0, {hex("FEFE94E00700FD"), hex("FEFE94E0050000804401FD")}},
        {"ICOM CI-V MAR sends nothing", 22, 14.07, 0, {}},
        {"ICOM NMEA", 25, 14.07, 14.1,
         {"$PICOA,90,08,RXF,14.070000*35\r\n", "$PICOA,90,08,TXF,14.100000*35\r\n"}},
        {"ICOM NMEA tx 0 is rx", 26, 7.05, 0,
         {"$PICOA,90,02,RXF,7.050000*0F\r\n", "$PICOA,90,02,TXF,7.050000*09\r\n"}},
        {"JRC", 27, 14.07, 0, {"FR140700\r", "FT140700\r"}},
        {"JRC below 10 MHz", 29, 7.05, 7.0512, {"FR070500\r", "FT070512\r"}},
        {"KENWOOD", 30, 7.05, 0, {"FA00007050000;"}},
        {"KENWOOD zero", 30, 0, 0, {"FA00000000000;"}},
        {"THRANE", 31, 14.07, 14.1, {hex("C224140700"), hex("C324141000")}},
        {"THRANE below 10 MHz", 32, 7.0512, 0, {hex("C224070512"), hex("C324070512")}},
        {"YAESU 5B1", 36, 14.07, 0, {hex("0140700001")}},
        {"YAESU 5B1 FT-847 wraps CAT on and off", 37, 14.07, 0,
         {hex("0000000000"), hex("0140700001"), hex("0000000080")}},
        {"YAESU 5B1 VX-1700(8x7)", 52, 7.05, 0, {hex("0070500001")}},
        {"YAESU 5B1 above 100 MHz", 36, 145.5, 0, {hex("1455000001")}},
        {"YAESU 5B2", 33, 14.07, 0, {hex("007040010A")}},
        {"YAESU 5B2 below 10 MHz", 51, 7.05, 0, {hex("005070000A")}},
        {"YAESU A", 34, 7.05, 0, {"FA07050000;"}},
        {"YAESU A FT-9000", 50, 14.07, 0, {"FA14070000;"}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        // Every row uses the model's default address, which is why model 3 frames carry 68 and
        // model 16 frames carry 94.
        const std::optional<QByteArrayList> frames = TrxQrgFrames(radio(r.model), r.rx, r.tx);
        // nullopt is a refusal, so it must not occur for any of these in-range rows before the
        // lists are compared.
        ASSERT_TRUE(frames.has_value());
        EXPECT_EQ(*frames, r.frames);
    }
}

TEST(TrxQrgFrames, RefusesFrequenciesTheDigitsCannotHold)
{
    struct Row
    {
        const char *what;
        int model;
        double rx;
        double tx;
    };
    // NaN compares false with every bound, and the row requires it to be refused as well.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // BARRETT carries eight digits, two before the point and six after. 99.9999996 rounds to
    // 100.000000 at six decimals, which needs nine digits, so it is refused rather than cut. The
    // tx rows show that two-frequency families check tx too.
    const Row rows[] = {
        {"BARRETT 100 MHz", 0, 100.0, 0},
        {"BARRETT rounds up to 100 MHz", 0, 99.9999996, 0},
        {"CODAN", 1, 123.0, 0},
        {"FURUNO tx too high", 2, 14.07, 120.0},
        {"ICOM CI-V 10 GHz", 3, 10000.0, 0},
        {"JRC", 27, 100.0, 0},
        {"KENWOOD", 30, 100000.0, 0},
        {"THRANE tx", 31, 14.07, 100.0},
        {"YAESU 5B1", 36, 1000.0, 0},
        {"YAESU 5B2", 33, 1000.0, 0},
        {"YAESU A", 43, 100.0, 0},
        {"negative", 30, -7.05, 0},
        {"no number", 3, nan, 0},
        {"NMEA negative tx", 25, 14.07, -1.0},
        {"NMEA infinity", 25, std::numeric_limits<double>::infinity(), 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(TrxQrgFrames(radio(r.model), r.rx, r.tx), std::nullopt);
    }
}

TEST(TrxQrgFrames, LongestFrequencyTextIsRefusedNotWrapped)
{
    // Twenty nines parse to 100 MHz, which is at or above the limit of the first three families.
    // KENWOOD writes Hz in eleven digits, so 100 MHz becomes 00100000000 and still fits.
    const double mhz = StrToQrg(QByteArray(20, '9')); // 100 MHz
    EXPECT_EQ(TrxQrgFrames(radio(0), mhz, 0), std::nullopt);
    EXPECT_EQ(TrxQrgFrames(radio(2), mhz, 0), std::nullopt);
    EXPECT_EQ(TrxQrgFrames(radio(31), mhz, 0), std::nullopt);
    EXPECT_EQ(TrxQrgFrames(radio(30), mhz, 0), QByteArrayList{"FA00100000000;"});
}

TEST(TrxQrgFrames, EdgesThatStillFit)
{
    // The largest value for each family's digits: 99.999999 MHz for BARRETT, 9999.999999 for CI-V
    // (10000 is refused above), and 99999.999999 for KENWOOD (100000 is refused above).
    EXPECT_EQ(TrxQrgFrames(radio(0), 99.999999, 0), QByteArrayList{"PC9999R99999999T99999999\r\n"});
    EXPECT_EQ(TrxQrgFrames(radio(3), 9999.999999, 0),
              (QByteArrayList{hex("FEFE68E00700FD"), hex("FEFE68E0059999999999FD")}));
    EXPECT_EQ(TrxQrgFrames(radio(30), 99999.999999, 0), QByteArrayList{"FA99999999999;"});
    // A single-frequency family doesn't look at tx.
    EXPECT_EQ(TrxQrgFrames(radio(30), 7.05, 1e9), QByteArrayList{"FA00007050000;"});
}

TEST(TrxQrgFrames, ConfiguredAddressGoesIntoTheFrames)
{
    // The configured 0x42 takes the place of model 16's default 94 in both frames.
    EXPECT_EQ(TrxQrgFrames(radio(16, 0x42), 14.07, 0),
              (QByteArrayList{hex("FEFE42E00700FD"), hex("FEFE42E0050000071400FD")}));
    // An address left at 0 stays 0, as stored.
    EXPECT_EQ(TrxQrgFrames(radio(16, 0), 14.07, 0)->first(), hex("FEFE00E00700FD"));
}

TEST(TrxQrgFrames, NoFamilyNoFrames)
{
    TTrxSettings s;
    // A type that belongs to no family gives an engaged but empty list, not nullopt, and no start
    // or release steps.
    s.bytRcTyp = 12;
    EXPECT_EQ(TrxQrgFrames(s, 14.07, 0), QByteArrayList{});
    EXPECT_TRUE(TrxStartFrames(s).isEmpty());
    EXPECT_TRUE(TrxReleaseFrames(s).isEmpty());
}

TEST(TrxStartFrames, GoldenFramesOfEveryFamily)
{
    struct Row
    {
        const char *what;
        int model;
        QByteArrayList frames;
    };
    // An empty list means the family sends nothing when it starts; the FT-9000 row shows that a
    // single model can send nothing even though others of its family do.
    const Row rows[] = {
        {"BARRETT", 0, {}},
        {"CODAN", 1, {}},
        {"FURUNO", 2, {"\r\n", "\r\n", "AG2\r\n", "BW3\r\n", "EM1\r\n", "SQR\r\n"}},
        {"ICOM CI-V", 3, {hex("FEFE68E00700FD"), hex("FEFE68E00601FD"), hex("FEFE68E0161203FD")}},
        {"ICOM CI-V MAR", 22, {hex("FEFE8AE00700FD"), hex("FEFE8AE01A360021FD"), hex("FEFE8AE01A05030602FD")}},
        {"ICOM NMEA", 25,
         {"\r\n", "\r\n", "$PICOA,90,00,REMOTE,ON*58\r\n", "$PICOA,90,08,REMOTE,ON*50\r\n",
          "$PICOA,90,08,MODE,USB*12\r\n", "$PICOA,90,08,MODE,J3E*6A\r\n"}},
        {"JRC", 28, {"\r", "\r", "M0\r", "SQ00\r"}},
        {"KENWOOD", 30, {";", ";", "AI0;", "MD2;", "GT001;", "FT0;", "FR0;"}},
        {"THRANE", 31, {}},
        {"YAESU 5B1 FT-847", 37, {hex("0000000000"), hex("000000008E"), hex("0100000007"), hex("0000000080")}},
        {"YAESU 5B1", 38, {hex("0A00000007"), hex("0000000082"), hex("0000000085")}},
        {"YAESU 5B1 VX-1700(8x7)", 52, {hex("0A00000007"), hex("0000000082"), hex("0000000085")}},
        {"YAESU 5B2", 45, {hex("0000000005"), hex("000000010C"), hex("0000000001")}},
        {"YAESU A FT-450", 34, {";", ";", "AI0;", "MD02;", "GT04;", "FT0;"}},
        {"YAESU A FT-950", 43, {";", ";", "AI0;", "MD02;", "GT04;", "FR0;", "FT2;"}},
        {"YAESU A FT-2000", 49, {";", ";", "AI0;", "MD02;", "GT04;", "FR0;", "FT2;"}},
        {"YAESU A FT-9000", 50, {}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(frameBytes(TrxStartFrames(radio(r.model))), r.frames);
    }
}

TEST(TrxStartFrames, NmeaWaitsASecondAfterTheTwoLineEnds)
{
    // Model 23 is an NMEA model. Of its six steps, only the second line end (index 1) waits 1000
    // ms before the REMOTE sentences.
    const TrxCatSteps steps = TrxStartFrames(radio(23));
    ASSERT_EQ(steps.size(), 6);
    for (qsizetype i = 0; i < steps.size(); ++i)
        EXPECT_EQ(steps[i].pauseAfterMs, i == 1 ? 1000 : 0) << i;
}

TEST(TrxStartFrames, ModelOutsideTheTableTakesTheFamilysCommonFrames)
{
    TTrxSettings s = radio(37); // FT-847
    // Model 200 is in no model table, so both builders fall back to the family's common frames.
    // The start frames match models 38 and 52, and the frequency frame loses the FT-847's CAT on
    // and off wrap seen in the golden rows.
    SetTrxType(s, 200, 0, false);
    EXPECT_EQ(frameBytes(TrxStartFrames(s)).first(), hex("0A00000007"));
    EXPECT_EQ(TrxQrgFrames(s, 14.07, 0), QByteArrayList{hex("0140700001")});
}

TEST(TrxReleaseFrames, OnlyTheMarineIcomFamiliesRelease)
{
    // The MAR release mirrors its start frames with different trailing bytes.
    EXPECT_EQ(frameBytes(TrxReleaseFrames(radio(22))),
              (QByteArrayList{hex("FEFE8AE00700FD"), hex("FEFE8AE01A360001FD"), hex("FEFE8AE01A05030603FD")}));
    const TrxCatSteps nmea = TrxReleaseFrames(radio(25));
    ASSERT_EQ(nmea.size(), 1);
    // NMEA release is one sentence followed by a 1000 ms pause.
    EXPECT_EQ(nmea.first(), (TrxCatStep{"$PICOA,90,08,REMOTE,OFF*1E\r\n", 1000}));
    // Every other family listed, each text and binary one included, releases with no steps.
    for (int model : {0, 1, 2, 3, 27, 30, 31, 37, 33, 34, 50})
        EXPECT_TRUE(TrxReleaseFrames(radio(model)).isEmpty()) << model;
}

TEST(CivFrame, WrapsThePayload)
{
    // The frame is FE FE, the address, E0, the payload and FD, so an empty payload still gives
    // five bytes.
    EXPECT_EQ(CivFrame(0x5C, hex("0300")), hex("FEFE5CE00300FD"));
    EXPECT_EQ(CivFrame(0x5C, {}), hex("FEFE5CE0FD"));
}

TEST(NmeaChecksum, XorBetweenDollarAndStar)
{
    // The checksum is the XOR of the bytes between '$' and '*', written as two uppercase hex
    // digits. "$A*" XORs only 'A' and gives 41, and "$*" gives 00. A missing '$' or '*' gives an
    // empty result.
    EXPECT_EQ(GetNmeaChecksum("$GPGGA,092750.000,5321.6802,N,00630.3372,W,1,8,1.03,61.7,M,55.2,M,,*"), "76");
    EXPECT_EQ(GetNmeaChecksum("$*"), "00");
    EXPECT_EQ(GetNmeaChecksum("$A*"), "41");
    EXPECT_EQ(GetNmeaChecksum("$PICOA,90,00,REMOTE,ON"), QByteArray());
    EXPECT_EQ(GetNmeaChecksum("PICOA,90,00,REMOTE,ON*"), QByteArray());
    EXPECT_EQ(GetNmeaChecksum("$"), QByteArray());
    EXPECT_EQ(GetNmeaChecksum("*"), QByteArray());
    EXPECT_EQ(GetNmeaChecksum(""), QByteArray());
}

TEST(NmeaChecksum, AddCompletesTheSentence)
{
    const QByteArray full = "$PICOA,90,00,REMOTE,ON*58";
    // AddNmeaChecksum adds whichever of '$' and '*' is missing before it appends the checksum, so
    // all four spellings give the same sentence.
    EXPECT_EQ(AddNmeaChecksum("PICOA,90,00,REMOTE,ON"), full);
    EXPECT_EQ(AddNmeaChecksum("$PICOA,90,00,REMOTE,ON"), full);
    EXPECT_EQ(AddNmeaChecksum("PICOA,90,00,REMOTE,ON*"), full);
    EXPECT_EQ(AddNmeaChecksum("$PICOA,90,00,REMOTE,ON*"), full);
    // Empty input stays empty, while "$" and "*" both grow to "$*00".
    EXPECT_EQ(AddNmeaChecksum(""), QByteArray());
    EXPECT_EQ(AddNmeaChecksum("$"), "$*00");
    EXPECT_EQ(AddNmeaChecksum("*"), "$*00");
    // NmeaSentence is the checksummed sentence followed by CR LF.
    EXPECT_EQ(NmeaSentence("PICOA,90,00,REMOTE,ON"), full + "\r\n");
}
