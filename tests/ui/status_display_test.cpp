// What the status area shows, worked out without widgets.

#include "kdx_status.h"
#include "link_edits.h"
#include "settings.h"
#include "station.h"
#include "status_display.h"
#include "status_view.h"
#include "temp_program_folder.h"
#include "transfer_counts.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Packs the first status byte from its parts: top bit set, mode in bits 4 to 6, direction in bit 3
// and status in bits 0 to 2. For example, mode 2, status 2 and a direction value of 1 give
// 0x80|0x20|0x08|0x02 = 0xAA. Mode and status must each fit in three bits or they overwrite each
// other.
TKdxStatusInfo kdxStatus(int mode, int status, TKdxS1Dir dir, int s2, int s3, qint8 offset)
{
    TKdxStatusInfo info;
    const char s1 = char(0x80 | (mode << 4) | (dir << 3) | status);
    // The signed offset goes in as the fourth byte, so values from -128 to 127 survive the cast.
    const char bytes[] = {s1, char(s2), char(s3), char(offset)};
    StrToStatusInfo(QByteArray(bytes, 4), info);
    return info;
}

// The base input for most cases below: a running KDX modem with expert view on, which each test
// then changes.
StationStatus runningKdx()
{
    StationStatus in;
    in.link.modemKindName = "KDX";
    in.link.astrMyCall = "DL1TOV";
    in.run.running = true;
    in.run.statusHint = QStringLiteral("KDX-Musb (COM1 / 38400)");
    in.expert = true;
    return in;
}

// ComputeStatus updates its percent argument in place. This helper starts it at 0 and throws it
// away, so tests of percent carry-over call ComputeStatus directly.
StatusUpdate compute(const StationStatus &in)
{
    double done = 0;
    return ComputeStatus(in, done);
}

} // namespace

TEST(StatusView, KdxPanelsFollowModeStateAndDirection)
{
    // A default OffsetLook is a hidden panel. std::nullopt, as in the busy case, means the update
    // carries no offset look at all.
    const OffsetLook hidden{};
    struct Case
    {
        const char *name;
        TKdxStatusInfo status;
        bool expert;
        PanelLook traffic, direction, pl, sl;
        std::optional<OffsetLook> offset;
    };
    const PanelLook plOff{"PL", gsWhiteOff}, slOff{"SL", gsWhiteOff}, dirOff{"DIR", gsWhiteOff};
    // Protocol level shows the second byte as is, while speed level shows the third byte plus one
    // (0 shows "1", 9 shows "10"). Busy and standby leave direction and levels off. A zero offset
    // is green and any other is red with its size and sign flag, while -128 hides the panel.
    const Case cases[] = {
        {"busy", kdxStatus(7, 2, sdISS, 3, 2, 4), true, {"BUSY", gsRed}, dirOff, plOff, slOff, std::nullopt},
        {"standby", kdxStatus(0, 3, sdIRS, 3, 2, 4), true, {"STANDBY", gsWhiteOff}, dirOff, plOff, slOff, hidden},
        {"ignore in a link mode", kdxStatus(2, 7, sdIRS, 2, 1, 0), true, {"---", gsWhiteOn}, {"IRS", gsGreen},
         {"2", gsGreen}, {"2", gsGreen}, OffsetLook{true, false, false, 0, gsGreen}},
        {"error", kdxStatus(2, 0, sdISS, 4, 9, -128), true, {"ERROR", gsRed}, {"ISS", gsRed}, {"4", gsGreen},
         {"10", gsGreen}, hidden},
        {"request", kdxStatus(1, 1, sdIRS, 1, 0, 5), false, {"REQEST", gsRed}, {"IRS", gsGreen}, {"1", gsGreen},
         {"1", gsGreen}, hidden},
        {"traffic, speed level 0 shows 1", kdxStatus(2, 2, sdISS, 3, 0, -3), true, {"TRAFFIC", gsGreen},
         {"ISS", gsRed}, {"3", gsGreen}, {"1", gsGreen}, OffsetLook{true, true, false, 3, gsRed}},
        {"over, positive offset", kdxStatus(6, 4, sdIRS, 3, 5, 12), true, {"OVER", gsYellow}, {"IRS", gsGreen},
         {"3", gsGreen}, {"6", gsGreen}, OffsetLook{true, false, true, 12, gsRed}},
        {"synch", kdxStatus(2, 6, sdIRS, 3, 5, 0), true, {"SYNCH", gsYellow}, {"IRS", gsGreen}, {"3", gsGreen},
         {"6", gsGreen}, OffsetLook{true, false, false, 0, gsGreen}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StationStatus in = runningKdx();
        in.link.kdxStatus = c.status;
        in.expert = c.expert;
        const StatusUpdate u = compute(in);
        EXPECT_EQ(u.traffic, c.traffic);
        EXPECT_EQ(u.direction, c.direction);
        EXPECT_EQ(u.protocolLevel, c.pl);
        EXPECT_EQ(u.speedLevel, c.sl);
        EXPECT_EQ(u.offset, c.offset);
        // No frequency is set in any case, so the frequency panel always reads "not set".
        EXPECT_EQ(u.qrg, (PanelLook{"not set", gsWhiteOff}));
    }
}

TEST(StatusView, PacketPanelsShowTheModeBoxAndTheLink)
{
    StationStatus in = runningKdx();
    // With a TNC, protocol level shows the packet mode text and traffic reads STBY. No speed level
    // or direction is produced.
    in.link.kind = &ModemKindOf(mtTnc);
    in.packetModeText = "1200";
    StatusUpdate u = compute(in);
    EXPECT_EQ(u.protocolLevel, (PanelLook{"1200", gsWhiteOff}));
    EXPECT_EQ(u.traffic, (PanelLook{"STBY", gsWhiteOff}));
    EXPECT_FALSE(u.speedLevel);
    EXPECT_FALSE(u.direction);

    // Once the step reaches login, both panels turn green and traffic reads CONNECT.
    in.step = psLogin;
    u = compute(in);
    EXPECT_EQ(u.protocolLevel, (PanelLook{"1200", gsGreen}));
    EXPECT_EQ(u.traffic, (PanelLook{"CONNECT", gsGreen}));
}

TEST(StatusView, CountersRoleAndChangeover)
{
    StationStatus in = runningKdx();
    in.bytesSent = 5;
    in.bytesQueued = 9;
    in.bytesReceived = 7;
    in.link.commandCount = 3;
    in.link.dataCount = 2;
    in.link.radioPortItems = 1;
    in.link.repeatRequestsFromPc = 2;
    in.serverRole = true;
    in.link.pollFast = true;
    // TX shows sent over queued bytes, and the buffer position is their difference, 9 − 5 = 4.
    // Data count adds the radio port items in brackets. Server role gives light blue and fast
    // polling gives green.
    StatusUpdate u = compute(in);
    EXPECT_EQ(u.byteTxCount, "TX: 5/9");
    EXPECT_EQ(u.txBufPosition, 4);
    EXPECT_EQ(u.byteRxCount, "RX: 7");
    EXPECT_EQ(u.cmdCount, "3");
    EXPECT_EQ(u.dataChnCount, "2 (TRX:1)");
    EXPECT_EQ(u.kdxReq, (PanelLook{"0", gsWhiteOff}));
    EXPECT_EQ(u.pcReq, (PanelLook{"2", gsRed}));
    EXPECT_EQ(u.kdxInfo, gsLightBlue);
    EXPECT_EQ(u.kdxFP, gsGreen);
    EXPECT_EQ(u.myCall, "DL1TOV");
    EXPECT_EQ(u.statusPictureHint, QStringLiteral("KDX-Musb (COM1 / 38400)"));
    EXPECT_EQ(u.changeoverColor, QColor(0xEA, 0xEA, 0xEA));

    // In step psMTC1 the changeover colour follows the direction: ISS gives FF8080 and IRS gives
    // A6FF80. The client role turns the info panel light green.
    in.serverRole = false;
    in.link.pollFast = false;
    in.step = psMTC1;
    in.link.kdxStatus = kdxStatus(2, 2, sdISS, 3, 1, 0);
    u = compute(in);
    EXPECT_EQ(u.kdxInfo, gsLightGreen);
    EXPECT_EQ(u.kdxFP, gsWhiteOn);
    EXPECT_EQ(u.changeoverColor, QColor(0xFF, 0x80, 0x80));
    in.link.kdxStatus = kdxStatus(2, 2, sdIRS, 3, 1, 0);
    EXPECT_EQ(compute(in).changeoverColor, QColor(0xA6, 0xFF, 0x80));

    // When the modem is not running, the hint changes, the info panels go off and the call sign is
    // emptied.
    in.run.running = false;
    u = compute(in);
    EXPECT_EQ(u.statusPictureHint, QStringLiteral("KDX not connected"));
    EXPECT_EQ(u.kdxInfo, gsWhiteOff);
    EXPECT_EQ(u.kdxFP, gsWhiteOff);
    EXPECT_EQ(u.myCall, "");
}

TEST(StatusView, RadioLine)
{
    struct Case
    {
        bool run;
        int access;
        std::optional<QString> line;
    };
    // Not running takes priority over the access value. Access 0, 1 and 2 each pick a text, and 2
    // includes port and baud. Access -1 gives no line at all.
    const Case cases[] = {
        {false, 2, QStringLiteral("TRX: disonnected")},
        {true, 0, QStringLiteral("TRX: Control is deactivated!")},
        {true, 1, QStringLiteral("TRX: Control via the KDX controller.")},
        {true, 2, QStringLiteral("TRX: Control via port: COM3 / Baud: 4800")},
        {true, -1, std::nullopt}, // no choice: the hint stays
    };
    for (const Case &c : cases) {
        StationStatus in = runningKdx();
        in.radio.controlRuns = c.run;
        in.radio.access = c.access;
        in.radio.port = 3;
        in.radio.baud = 4800;
        EXPECT_EQ(compute(in).qrgHint, c.line) << c.access;
    }
}

TEST(StatusView, TransferProgressKeepsItsPercentWithoutATotal)
{
    StationStatus in = runningKdx();
    double done = 0;
    in.link.dataMode = dmBinTx;
    in.progress.txDone = 250;
    in.progress.txTotal = 1000;
    // 250 of 1000 gives main progress 250, "25.00%", and a stored done value of 25.0.
    StatusUpdate u = ComputeStatus(in, done);
    EXPECT_EQ(u.mainProgressPosition, 250);
    EXPECT_EQ(u.percentLine, QStringLiteral("TX: 250/1000 (25.00%)"));
    EXPECT_DOUBLE_EQ(done, 25.0);

    in.link.dataMode = dmBinRx;
    in.progress.rxDone = 0;
    in.progress.rxTotal = 0;
    // With a total of 0 no new percent can be computed, so the stored 25.00 is shown again.
    u = ComputeStatus(in, done);
    EXPECT_EQ(u.percentLine, QStringLiteral("RX: 0/0 (25.00%)"));

    in.progress.rxDone = 1;
    in.progress.rxTotal = 3;
    // 1 of 3 is printed with two decimals as 33.33 and also replaces the stored value.
    EXPECT_EQ(ComputeStatus(in, done).percentLine, QStringLiteral("RX: 1/3 (33.33%)"));

    in.link.dataMode = dmNormal;
    // Normal mode produces no line or progress but keeps the stored percent.
    u = ComputeStatus(in, done);
    EXPECT_FALSE(u.percentLine);
    EXPECT_FALSE(u.mainProgressPosition);
    EXPECT_NEAR(done, 33.33, 0.01);
}

TEST(StatusView, MailboxLines)
{
    StationStatus in = runningKdx();
    StatusUpdate u = compute(in);
    EXPECT_EQ(u.msgOut, (MailboxLine{"OUTBOX: 0 msg with 0 bytes", QColor(0x80, 0x80, 0x80), false}));
    EXPECT_EQ(u.msgIn, (MailboxLine{"INBOX: 0 msg with 0 bytes", QColor(0x80, 0x80, 0x80), false}));
    // The fields are outbox count and bytes, then inbox count and bytes. 5000000000 does not fit
    // in 32 bits, so the byte counts must be wider. A non-empty outbox turns dark red and a
    // non-empty inbox dark green, each with the flag set; empty boxes stay grey with the flag
    // clear.
    in.mailboxes = {2, 5000000000LL, 1, 12};
    u = compute(in);
    EXPECT_EQ(u.msgOut, (MailboxLine{"OUTBOX: 2 msg with 5000000000 bytes", QColor(0x80, 0x00, 0x00), true}));
    EXPECT_EQ(u.msgIn, (MailboxLine{"INBOX: 1 msg with 12 bytes", QColor(0x00, 0x80, 0x00), true}));
}

TEST(StatusView, TheFrequencyPanelShowsTheFrequencyLitWhileItMayChange)
{
    using Hold = StationStatus::Radio::Hold;
    struct Case
    {
        std::optional<double> mhz;
        Hold hold;
        PanelLook look;
    };
    // The frequency is printed with five decimals. MayChange gives light blue, Held green and
    // Unknown off, and the colour follows the hold even with no frequency set.
    const Case cases[] = {
        {std::nullopt, Hold::Unknown, {"not set", gsWhiteOff}},
        {7.05, Hold::MayChange, {"7.05000 MHz", gsLightBlue}},
        {14.1075, Hold::Held, {"14.10750 MHz", gsGreen}},
        {std::nullopt, Hold::MayChange, {"not set", gsLightBlue}}, // the scanner's view before any tuning
    };
    for (const Case &c : cases) {
        StationStatus in = runningKdx();
        in.radio.frequencyMhz = c.mhz;
        in.radio.hold = c.hold;
        EXPECT_EQ(compute(in).qrg, c.look) << c.look.caption.toStdString();
    }
}

class StatusDisplayTest : public ::testing::Test
{
protected:
    TempProgramFolder folder;
    // The station uses the temporary folder, which is declared first and so exists before the
    // station is built.
    Station station{folder.path()};
    StatusDisplay display;
};

TEST_F(StatusDisplayTest, DrawsTheStatusTheStationComposes)
{
    // The server flag gives the light-blue info panel, 12 written bytes show as queued in "TX:
    // 0/12", and the one added command gives count "1".
    station.settings().setFlag(SettingId::mbtnServer, true);
    editDevice(station.link(), [&](TDeviceData &d) { d.astrMyCall = "DB0TOV"; });
    station.session().hf().countWritten(12);
    station.link().AddKdxCmd(0, "G", false, false);
    station.runControl().SetRunState(true);
    const StatusUpdate u = display.show(station.status());
    EXPECT_EQ(u.kdxInfo, gsLightBlue);
    EXPECT_EQ(u.myCall, "DB0TOV");
    EXPECT_EQ(u.byteTxCount, "TX: 0/12");
    EXPECT_EQ(u.cmdCount, "1");
}

TEST_F(StatusDisplayTest, DecoderTextsOnlyForNewAnswers)
{
    QSignalSpy texts(&display, &StatusDisplay::modemStatusText);
    QSignalSpy line(&display, &StatusDisplay::linkStatusText);
    StationStatus status = runningKdx();
    // The decoder texts repeat these four bytes in hex, and the second text adds the signed
    // offset.
    status.modemStatus = QByteArray("\xA2\x03\x05\xFB", 4);
    StrToStatusInfo(status.modemStatus, status.link.kdxStatus);
    status.linkStatusLine = "0 0 3 0 2";
    display.show(status);
    ASSERT_EQ(texts.count(), 1);
    EXPECT_EQ(texts[0][0].toString(), "STA: A20305FB");
    EXPECT_EQ(texts[0][1].toString(), "A20305FB Offset:-5");
    ASSERT_EQ(line.count(), 1);
    EXPECT_EQ(line[0][0].toString(), "0 0 3 0 2");

    // The same answers again, with the counters moving: no text is set anew.
    status.bytesReceived = 40;
    display.show(status);
    EXPECT_EQ(texts.count(), 1);
    EXPECT_EQ(line.count(), 1);
}

TEST_F(StatusDisplayTest, TheFifthLinkStatusNumberMarksARetry)
{
    QSignalSpy retry(&display, &StatusDisplay::retryMarked);
    // The fifth number 2 marks a retry only when the first argument says the line is complete. An
    // all-zero line marks nothing.
    TLinkStatusNumbers numbers = {0, 0, 3, 0, 2};
    display.ShowLinkStatus(true, numbers);
    EXPECT_EQ(retry.count(), 1);
    numbers = {0, 0, 3, 0, 2}; // stored before a bad piece: no mark from an incomplete line
    display.ShowLinkStatus(false, numbers);
    EXPECT_EQ(retry.count(), 1);
    numbers = {};
    display.ShowLinkStatus(true, numbers);
    EXPECT_EQ(retry.count(), 1);
}

TEST_F(StatusDisplayTest, TheTransferStartEmptiesTheProgressLine)
{
    QSignalSpy line(&display, &StatusDisplay::progressLineChanged);
    StationStatus status = runningKdx();
    status.link.dataMode = dmBinRx;
    status.progress.rxDone = 10;
    status.progress.rxTotal = 40;
    display.show(status);
    EXPECT_DOUBLE_EQ(display.extBinDone(), 25.0);
    // ResetBinProgress sets the stored percent to 0 and emits an empty progress line, the second
    // emission the spy records.
    display.ResetBinProgress();
    EXPECT_DOUBLE_EQ(display.extBinDone(), 0.0);
    ASSERT_EQ(line.count(), 2);
    EXPECT_EQ(line[0][0].toString(), "RX: 10/40 (25.00%)");
    EXPECT_EQ(line[1][0].toString(), "");

    // A new block starts from no percent at all.
    status.transfer = {true, false, 80};
    // A new block of 80 bytes first empties the line, then shows 0.00% instead of carrying over
    // the earlier 25 percent the way a zero total would.
    status.progress = {0, 80, 0, 0};
    display.show(status);
    ASSERT_EQ(line.count(), 4);
    EXPECT_EQ(line[2][0].toString(), "");
    EXPECT_EQ(line[3][0].toString(), "RX: 0/80 (0.00%)");
}
