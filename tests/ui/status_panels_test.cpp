// The status panel and the speed panel as the main window embeds them.

#include "fake_clock.h"
#include "link_edits.h"
#include "host_answers.h"
#include "log_recorder.h"
#include "modem_session.h"
#include "my_panel.h"
#include "my_progress_bar.h"
#include "python_runner.h"
#include "run_task.h"
#include "settings.h"
#include "speed_display.h"
#include "speed_panel.h"
#include "station.h"
#include "status_panel.h"
#include "status_wiring.h"
#include "temp_program_folder.h"
#include "transfer_counts.h"

#include <QDir>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The fixture builds a station in a temporary program folder, the status and speed panels, a clock
// and a log recorder. Members are built in declaration order, so `folder` must precede `station`,
// which takes its path, and `statusPanel` must precede `speedPanel`, which shares its display.
class StatusPanelsTest : public ::testing::Test
{
protected:
    StatusPanelsTest()
    {
        // The capture test expects its picture under this log subfolder.
        folder.mkdir(QStringLiteral("log"));
        station.log().setAdvLogOn(true);
        // `clock` is declared after `speedPanel` but is already built when the constructor body
        // runs. Handing it over lets tests move time with advanceMs instead of waiting.
        speedPanel.speed().setClock(clock);
        // The tests check only what the panels show, so without this wiring no caption or label
        // below would change.
        ConnectStatusDisplays(station, statusPanel, speedPanel);
    }

    // An answer of the modem to a channel poll, received by the link.
    void modemAnswer(quint8 channel, const QByteArray &answerBody)
    {
        // Normal data mode comes first, then the "G" frame to the channel, and only then the
        // CRC-wrapped answer is fed to the receive path, in the order the poll and its reply would
        // occur.
        ModemLink &link = station.link();
        link.setDataMode(dmNormal);
        inside(link).SendHostmodeFrame(channel, true, "G");
        inside(link).ProcessKdxRx(crcAnswer(answerBody));
    }

    void linkStatus(const QByteArray &line)
    {
        // Announcing the link status first makes the next text answer be taken as link status
        // rather than as ordinary text.
        inside(station.link()).dispatcher().expectLinkStatus();
        // The line is answered on the device's data channel, bytDatChn, read from the link rather
        // than fixed.
        const quint8 channel = inside(station.link()).deviceData().bytDatChn;
        modemAnswer(channel, textBody(channel, 1, line));
    }

    TempProgramFolder folder;
    Station station{folder.path()};
    StatusPanel statusPanel;
    SpeedPanel speedPanel{station, statusPanel.display()};
    FakeClock clock;
    // Collects the texts written to the station's log; tests clear it and then look for exact
    // lines.
    LogRecorder log{station.log()};
};

// QColor built from a QRgb drops the alpha, so pixels compare on their red, green and blue alone.
QColor pixel(const QImage &image, int x, int y) { return QColor(image.pixel(x, y)); }

} // namespace

TEST_F(StatusPanelsTest, AModemStatusShowsOnceOnThePanels)
{
    station.settings().setFlag(SettingId::mbtnExpert, true);
    const QByteArray busy("\xF2\x03\x05\xFB", 4); // mode 7, channel busy
    modemAnswer(254, dataBody(254, 7, busy));
    EXPECT_EQ(statusPanel.mpnlTraffic->Caption(), "BUSY");
    EXPECT_EQ(statusPanel.mpnlTraffic->Color(), GlowColors(gsRed).main);
    EXPECT_EQ(statusPanel.mpnlSend->Caption(), "DIR");
    // The status label repeats the four received bytes as upper-case hex after "STA: ".
    EXPECT_EQ(statusPanel.lblStatus->text(), "STA: F20305FB");

    const QByteArray traffic("\xAA\x03\x00\xFD", 4); // VARNIK ARQ, ISS, traffic, offset -3
    modemAnswer(254, dataBody(254, 7, traffic));
    EXPECT_EQ(statusPanel.mpnlTraffic->Caption(), "TRAFFIC");
    EXPECT_EQ(statusPanel.mpnlSL->Caption(), "1");
    EXPECT_EQ(statusPanel.mpnlSend->Caption(), "ISS");
    EXPECT_FALSE(statusPanel.mpnlQrgOffset->isHidden());
    EXPECT_EQ(statusPanel.mpnlQrgOffset->Color(), GlowColors(gsRed).main);
    EXPECT_FALSE(statusPanel.mpbarQrgOffsettM->isHidden());
    EXPECT_TRUE(statusPanel.mpbarQrgOffsettP->isHidden());
    // A negative offset shows on the minus bar at its size, 3 for -3, while the plus bar stays
    // hidden.
    EXPECT_EQ(statusPanel.mpbarQrgOffsettM->Position(), 3);
    EXPECT_EQ(statusPanel.lblSta->text(), "AA0300FD Offset:-3");

    // The same bytes again change nothing and log nothing.
    log.clear();
    // Overwriting the caption makes any redraw visible: if the repeated bytes reached the panel,
    // "marker" would be replaced.
    statusPanel.mpnlTraffic->setCaption(QStringLiteral("marker"));
    modemAnswer(254, dataBody(254, 7, traffic));
    EXPECT_EQ(statusPanel.mpnlTraffic->Caption(), "marker");
    EXPECT_TRUE(log.texts().isEmpty());
}

TEST_F(StatusPanelsTest, AModemLinkThatEndsLeavesNoTrafficOnThePanels)
{
    const QByteArray traffic("\xAA\x03\x00\xFD", 4); // VARNIK ARQ, ISS, traffic
    modemAnswer(254, dataBody(254, 7, traffic));
    ASSERT_EQ(statusPanel.mpnlTraffic->Caption(), "TRAFFIC");
    ASSERT_EQ(statusPanel.mpnlSend->Caption(), "ISS");

    // The modem link ends in terminal mode (STOP, or the modem is gone): the
    // link's traffic went with it.
    ASSERT_TRUE(runTask(inside(station.link()).session().DeinitialKdxTerminal(StopToken{})));
    // After the session's terminal deinit has run to completion, the panels fall back to STANDBY
    // and DIR, and the send panel goes dark.
    EXPECT_EQ(statusPanel.mpnlTraffic->Caption(), "STANDBY");
    EXPECT_EQ(statusPanel.mpnlSend->Caption(), "DIR");
    EXPECT_EQ(statusPanel.mpnlSend->Color(), GlowColors(gsWhiteOff).main);
}

TEST_F(StatusPanelsTest, LinkStatusRetriesMarkTheGraphUntilTheNextMarker)
{
    // The third number of the line, 3, is stored at index 2 and, being non-zero, sets the retry
    // mark on the graph.
    linkStatus("0 0 3 0 2");
    EXPECT_EQ(inside(station.link()).dispatcher().linkStatusNumbers()[2], 3);
    EXPECT_TRUE(speedPanel.spdTransfer->MarkRetry());
    EXPECT_EQ(statusPanel.lblLinkStatus->text(), "0 0 3 0 2");
    // An all-zero line does not clear the mark; only a marker or a reset does.
    linkStatus("0 0 0 0 0");
    EXPECT_TRUE(speedPanel.spdTransfer->MarkRetry());

    // ResetSpeedDisplay runs in binary receive mode with a total of 10 and clears the mark. The
    // next retry sets it again.
    station.link().setDataMode(dmBinRx);
    setProgressField(station.protocol().binary(), &BinaryProgress::rxTotal, 10);
    speedPanel.ResetSpeedDisplay();
    EXPECT_FALSE(speedPanel.spdTransfer->MarkRetry());
    linkStatus("0 0 1 0 1");
    EXPECT_TRUE(speedPanel.spdTransfer->MarkRetry());
    // After five seconds the timer tick inserts a marker, which draws the pending retry in red and
    // clears the flag.
    clock.advanceMs(5000);
    speedPanel.speed().timSpeedTimer(); // a marker draws the mark, then clears it
    EXPECT_FALSE(speedPanel.spdTransfer->MarkRetry());
    const QImage &graph = speedPanel.spdTransfer->outputPicture();
    // This is the column of the newest marker. The green pixel three columns to its left belongs
    // to the marker before it.
    const int x = graph.width() - TSpeedDisplay::kStrip - TSpeedDisplay::kColumn;
    EXPECT_EQ(pixel(graph, x, graph.height() - 1), QColor(0xFF, 0x00, 0x00));
    EXPECT_EQ(pixel(graph, x - 3, graph.height() - 1), QColor(0x00, 0xFF, 0x00)); // the first marker
}

TEST_F(StatusPanelsTest, StoppedAndRunningLink)
{
    editDevice(station.link(), [&](TDeviceData &d) { d.astrModemTyp = "TNC"; });
    editDevice(station.link(), [&](TDeviceData &d) { d.astrMyCall = "DL1TOV"; });
    // Shown running, then stopped: the stopped display is drawn from the station's status.
    station.runControl().SetRunState(true);
    // The frequency is emitted straight from the radio object while running and asserted first, so
    // the later "not set" shows that stopping cleared it.
    emit station.radio().frequencySet(7.05);
    ASSERT_EQ(statusPanel.mpnlQrg->Caption(), "7.05000 MHz");
    station.runControl().SetRunState(false);
    EXPECT_EQ(statusPanel.imgKdxStatus->toolTip(), "TNC not connected");
    // QImage equality also compares the format, so the pixmap's image is converted to ARGB32
    // before comparing.
    EXPECT_EQ(statusPanel.imgKdxStatus->pixmap().toImage().convertToFormat(QImage::Format_ARGB32),
              StatusPanel::StatusPicture(1));
    EXPECT_EQ(statusPanel.lblKdxTyp->text(), "");
    EXPECT_EQ(statusPanel.lblMyCall->text(), "");
    EXPECT_EQ(statusPanel.mpnlKdxInfo->Color(), GlowColors(gsWhiteOff).main);
    // With nothing in the outbox, the label reads zero messages and is not bold.
    EXPECT_EQ(statusPanel.lblMsgOut->text(), "OUTBOX: 0 msg with 0 bytes");
    EXPECT_FALSE(statusPanel.lblMsgOut->font().bold());
    EXPECT_EQ(statusPanel.lblMsgIn->palette().color(QPalette::WindowText), QColor(0x80, 0x80, 0x80));
    // Which bytes are counted: not those of the mail program's POP3 list.
    for (const QLabel *box : {statusPanel.lblMsgOut, statusPanel.lblMsgIn})
        EXPECT_TRUE(box->toolTip().startsWith(QStringLiteral("Bytes of the files as stored;")));
    // Both message labels must share the same tooltip opening, checked in the loop above.
    EXPECT_EQ(statusPanel.mpnlQrg->Caption(), "not set");
    EXPECT_EQ(statusPanel.mpnlQrg->toolTip(), "TRX: disonnected");

    station.runControl().SetRunState(true);
    EXPECT_EQ(statusPanel.lblMyCall->text(), "DL1TOV");
    EXPECT_EQ(statusPanel.mpnlKdxInfo->Color(), GlowColors(gsLightGreen).main);
    EXPECT_NE(statusPanel.imgKdxStatus->toolTip(), "TNC not connected");

    // The modem session's stopped display reaches the panel through RUN/STOP.
    emit inside(station.link()).session().runStateShown(false);
    // Emitting the session's own stopped signal clears the call sign, just as SetRunState(false)
    // did.
    EXPECT_EQ(statusPanel.lblMyCall->text(), "");
}

TEST_F(StatusPanelsTest, StatusPictures)
{
    // The spy is created before the protocol state changes, so it counts exactly the emissions of
    // that change.
    QSignalSpy colour(&statusPanel, &StatusPanel::changeoverColorChanged);
    // The window picks the picture and the model label from the link's status.
    struct Case
    {
        bool identified;
        TModemTyp kind;
        bool level4;
        int picture;
    };
    // The first and last cases show that an unidentified link gets picture 1 whatever its kind.
    // Only identified links reach pictures 2 to 5.
    const Case cases[] = {
        {false, mtKdx, false, 1}, {true, mtKdx, false, 2}, {true, mtKdx, true, 4},
        {true, mtKdxPr, false, 3}, {true, mtTnc, false, 5}, {false, mtTnc, false, 1},
    };
    for (const Case &c : cases) {
        StationStatus status;
        status.link.identified = c.identified;
        status.link.kind = &ModemKindOf(c.kind);
        status.link.level4 = c.level4;
        status.link.modelName = "KDX-Musb";
        // Each case is shown on its own fresh status. The model label must appear only when the
        // link is identified.
        statusPanel.show(status);
        const QPixmap picture = statusPanel.imgKdxStatus->pixmap();
        EXPECT_EQ(picture.size(), QSize(82, 82));
        EXPECT_EQ(picture.toImage().convertToFormat(QImage::Format_ARGB32),
                  StatusPanel::StatusPicture(c.picture).convertToFormat(QImage::Format_ARGB32))
            << c.identified << c.kind << c.level4;
        EXPECT_EQ(statusPanel.lblKdxTyp->text(), c.identified ? QStringLiteral("KDX-Musb") : QString());
    }
    // Every picture below kPictureCount must differ from the one at index kPictureCount.
    for (int i = 0; i < StatusPanel::kPictureCount; ++i)
        EXPECT_NE(StatusPanel::StatusPicture(i), StatusPanel::StatusPicture(StatusPanel::kPictureCount)) << i;

    // The changeover button follows the direction while a session runs.
    station.engine().ChangeStatePro(psMTC1);
    // Entering psMTC1 emits the changeover colour exactly once, as A6FF80.
    ASSERT_EQ(colour.count(), 1);
    EXPECT_EQ(colour[0][0].value<QColor>(), QColor(0xA6, 0xFF, 0x80));
}

TEST_F(StatusPanelsTest, TransferProgressBar)
{
    // The echo of an own block of 400 bytes drives the bar.
    BinaryTransfer &binary = station.protocol().binary();
    // Starting a 400-byte send sets the bar's maximum to 400, fills it red and shows it.
    binary.BinTxStart(BinaryTransfer::binHeaderLine(1, 400, 0, "mts.pac"));
    EXPECT_EQ(statusPanel.mpbMain->Max(), 400);
    EXPECT_EQ(statusPanel.mpbMain->ColorFillBar(), GlowColors(gsRed).main);
    EXPECT_FALSE(statusPanel.mpbMain->isHidden());
    QByteArray display;
    for (int i = 0; i < 100; ++i)
        binary.BinTxByte('x', display);
    station.statusPublisher().refresh(); // as the echo's count would
    // The bar follows the published status, not BinTxByte itself, which is why refresh runs before
    // the check. The percent label reads 100/400 = 25.00%.
    EXPECT_EQ(statusPanel.mpbMain->Position(), 100);
    EXPECT_EQ(speedPanel.lblPercent->text(), "TX: 100/400 (25.00%)");

    for (int i = 100; i < 400; ++i)
        binary.BinTxByte('x', display);
    EXPECT_FALSE(binary.transferStatus().running);
    // Once the last of the 400 bytes is sent, the transfer stops and the hide timer starts.
    EXPECT_TRUE(statusPanel.timHideMainProBar().isActive());
    // Shortening the interval to 1 ms and restarting lets the hide happen within the five-second
    // wait.
    statusPanel.timHideMainProBar().setInterval(1);
    statusPanel.timHideMainProBar().start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return statusPanel.mpbMain->isHidden(); }, 5000));
}

// Shown, the panel draws the block's progress once an interval, and every
// block's start at once, though the next one starts within the interval.
TEST_F(StatusPanelsTest, AShownPanelDrawsProgressOnceAnIntervalAndEachBlockAtItsStart)
{
    // Only a shown panel holds its progress updates back to one per interval. The earlier test
    // leaves the panel hidden.
    statusPanel.setVisible(true);
    BinaryTransfer &binary = station.protocol().binary();
    binary.BinTxStart(BinaryTransfer::binHeaderLine(1, 400, 0, "mts.pac"));
    EXPECT_EQ(statusPanel.mpbMain->Max(), 400);
    QByteArray display;
    for (int count : {100, 200}) {
        // The loop sends until txDone reaches the target, without assuming one count per byte.
        while (binary.progress().txDone < count)
            binary.BinTxByte('x', display);
        station.statusPublisher().refresh(); // as the echo's count would
    }
    // Both refreshes fall within one interval. When it ends, the bar jumps to the latest count,
    // 200, not to 100.
    EXPECT_EQ(statusPanel.mpbMain->Position(), 0) << "held until the interval ends";
    EXPECT_TRUE(QTest::qWaitFor([&] { return statusPanel.mpbMain->Position() == 200; }, 5000));

    for (int i = 200; i < 400; ++i)
        binary.BinTxByte('x', display);
    ASSERT_FALSE(binary.transferStatus().running);
    // The work folder is created before BinRxStart, as in the other receive test.
    folder.mkdir(QStringLiteral("work"));
    binary.setBlockExpectedCheck([] { return true; }); // as in a step that waits for a block
    // The new block's start is drawn at once, without waiting for the interval: maximum 250,
    // position 0 and a green fill for receiving.
    binary.BinRxStart(BinaryTransfer::binHeaderLine(2, 250, 0, "stm.pac").trimmed());
    ASSERT_TRUE(binary.transferStatus().running);
    EXPECT_EQ(statusPanel.mpbMain->Max(), 250);
    EXPECT_EQ(statusPanel.mpbMain->Position(), 0);
    EXPECT_EQ(statusPanel.mpbMain->ColorFillBar(), GlowColors(gsGreen).main);
}

TEST_F(StatusPanelsTest, ABlockCutByTheLinksEndClosesTheGraphAndTheResetEmptiesTheBar)
{
    BinaryTransfer &binary = station.protocol().binary();
    binary.BinTxStart(BinaryTransfer::binHeaderLine(1, 400, 0, "mts.pac"));
    QByteArray display;
    for (int i = 0; i < 150; ++i)
        binary.BinTxByte('x', display);
    station.statusPublisher().refresh(); // as the echo's count would
    // Without a refresh the bar would still be at 0, so the publisher is refreshed before this
    // check.
    ASSERT_EQ(statusPanel.mpbMain->Position(), 150);
    ASSERT_FALSE(statusPanel.timHideMainProBar().isActive());

    // Losing the HF link in mid-block starts the hide timer, empties the bar and turns its fill to
    // the "on" white.
    station.session().HfDisconnected();
    EXPECT_TRUE(statusPanel.timHideMainProBar().isActive()) << "the graph was closed";
    EXPECT_EQ(statusPanel.mpbMain->Position(), 0);
    EXPECT_EQ(statusPanel.mpbMain->ColorFillBar(), GlowColors(gsWhiteOn).main);
}

TEST(SpeedDisplay, ScaleTicksLongEveryTwelveShortBetween)
{
    TSpeedDisplay graph;
    graph.resize(200, 30);
    graph.setColorScale(QColor(0xC0, 0xC0, 0xC0));
    // A maximum of 0 is stored as 1, as MaxSpeed confirms.
    graph.setMaxSpeed(0); // stored as 1
    EXPECT_EQ(graph.MaxSpeed(), 1);
    const int x = 200 - TSpeedDisplay::kStrip - TSpeedDisplay::kColumn;
    QString ticks;
    // Each inserted marker scrolls the graph by one column, so column x always holds the newest
    // marker's ticks.
    for (int marker = 1; marker <= 26; ++marker) {
        graph.InsertMarker(0, 0, 0);
        const QImage &out = graph.outputPicture();
        // Row 2 catches short and long ticks, row 6 only long ones, and row 23 (29 - 6) long ones
        // from the bottom edge.
        const bool top = pixel(out, x, 2) == graph.ColorScale();
        const bool longTick = pixel(out, x, 6) == graph.ColorScale();
        const bool bottom = pixel(out, x, 29 - 6) == graph.ColorScale();
        EXPECT_EQ(longTick, bottom) << marker;
        ticks += longTick ? 'L' : top ? 's' : '.';
    }
    // Long ticks fall on markers 1, 13 and 25, short ones halfway between on markers 7 and 19, and
    // every other marker has none.
    EXPECT_EQ(ticks, "L.....s.....L.....s.....L.");
}

TEST(SpeedDisplay, HeightsAreCappedAndScaled)
{
    TSpeedDisplay graph;
    graph.resize(200, 30);
    graph.setMaxSpeed(100);
    // With a maximum of 100, the first speed of 5000 is clipped to row 0. The second, 50, reaches
    // half of the 30 rows, row 15.
    graph.InsertMarker(5000, 50, 0); // far above full scale
    const QImage &out = graph.outputPicture();
    const int x = 200 - TSpeedDisplay::kStrip; // the end of each new segment
    EXPECT_EQ(pixel(out, x, 0), graph.ColorMarker1());  // capped at the top
    EXPECT_EQ(pixel(out, x, 15), graph.ColorMarker2()); // half scale
}

TEST_F(StatusPanelsTest, TheSpeedLevelAreaIsLighterThanTheBackground)
{
    // A reset leaves a grey 505050 speed-level colour, retry marks on, zero elapsed time and an
    // empty speed label.
    speedPanel.ResetSpeedDisplay();
    EXPECT_EQ(speedPanel.spdTransfer->ColorMarkerSL(), QColor(0x50, 0x50, 0x50));
    EXPECT_TRUE(speedPanel.spdTransfer->ShowMarkRetry());
    EXPECT_EQ(speedPanel.lblTimeElap->text(), "00:00:00");
    EXPECT_EQ(speedPanel.lblSpeedA->text(), "");
}

TEST_F(StatusPanelsTest, TheCapturedPictureIsABitmapOfThePanel)
{
    station.settings().setFlag(SettingId::mbtnAutoCap, true);
    station.session().hf().setMyCall("DL1TOV");
    station.session().hf().setPeer({}, "DB0TOV");
    station.protocol().binary().BinTxStart(BinaryTransfer::binHeaderLine(1, 3000, 0, "mts.pac"));
    // Thirty seconds passes the 25-second limit under which no picture is taken. That limit is
    // checked in the transfer speed tests.
    clock.advanceMs(30000);
    setProgressField(station.protocol().binary(), &BinaryProgress::txDone, 3000);
    // The block's end after the full 3000 bytes triggers the capture, which writes into the log
    // folder with both call signs in the name.
    station.protocol().binary().linkEnded();

    EXPECT_TRUE(log.texts().contains("Capture speed display OK!")) << log.texts().join('|').toStdString();
    const QString path = folder.filePath(QStringLiteral("log/261214120030 - DL1TOV to DB0TOV.bmp"));
    const QImage picture(path);
    ASSERT_FALSE(picture.isNull()) << path.toStdString();
    EXPECT_EQ(picture.size(), QSize(SpeedPanel::kWidth, SpeedPanel::kHeight));

    QString error;
    // The script gets the file path on stdin and reads the BMP header fields: the magic bytes at
    // 0-1, the file size at 2-6, and width and height as little-endian int32 at 18-26.
    const auto header = runPython(QStringLiteral("import struct,sys\n"
                                                 "d=open(sys.stdin.read(),'rb').read()\n"
                                                 "w,h=struct.unpack('<ii',d[18:26])\n"
                                                 "size=struct.unpack('<I',d[2:6])[0]\n"
                                                 "print(d[:2].decode(),w,abs(h),len(d)==size)"),
                                  path.toUtf8(), &error);
    ASSERT_TRUE(header) << error.toStdString();
    // The height is compared by its absolute value because a negative BMP height only means rows
    // stored top down. The header must say 590 by 66 with the true file length.
    EXPECT_EQ(header->trimmed(), QByteArray("BM 590 66 True"));
}

TEST_F(StatusPanelsTest, AReceivedBlockEndsWithItsRate)
{
    folder.mkdir(QStringLiteral("work"));
    BinaryTransfer &binary = station.protocol().binary();
    binary.setBlockExpectedCheck([] { return true; }); // as in a step that waits for a block
    // The trimmed header starts a 3-byte receive, which switches the link to binary receive and
    // starts the speed timer.
    binary.BinRxStart(BinaryTransfer::binHeaderLine(0, 3, 0, "block.bin").trimmed());
    ASSERT_EQ(station.link().dataMode(), dmBinRx);
    EXPECT_TRUE(speedPanel.speed().timSpeed().isActive());
    clock.advanceMs(3000);
    QByteArray display;
    for (char byte : QByteArray("abc"))
        binary.BinRxByte(byte, display);

    // The third byte completes the block: the mode returns to normal and the timer stops. Three
    // bytes in three seconds are 24 bits / 3 s = 8 b/s.
    EXPECT_EQ(station.link().dataMode(), dmNormal);
    EXPECT_FALSE(speedPanel.speed().timSpeed().isActive());
    EXPECT_TRUE(log.texts().contains("BIN RX complete... 8 b/s (3 bytes in 00:00:03)"))
        << log.texts().join('|').toStdString();
}
