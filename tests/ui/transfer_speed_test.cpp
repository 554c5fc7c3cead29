// The statistics behind the speed graph, driven by a fake clock.

#include "fake_clock.h"
#include "log_recorder.h"
#include "settings.h"
#include "station.h"
#include "status_display.h"
#include "temp_program_folder.h"
#include "transfer_counts.h"
#include "transfer_speed.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// The fixture tests TransferSpeed alone, with a StatusDisplay fed by the station's publisher so
// markers carry its percent. The capturer only records paths.
class TransferSpeedTest : public ::testing::Test
{
protected:
    TransferSpeedTest()
    {
        folder.mkdir(QStringLiteral("log"));
        speed.setClock(clock);
        // The capturer records each requested path and returns captureWorks, so tests can force a
        // failure without writing any file.
        speed.setCapturer([this](const QString &path) {
            captured << path;
            return captureWorks;
        });
        // These calls name the pictures. A send is named own call to peer, and a receive is
        // reversed, as the last test shows.
        station.session().hf().setMyCall("DL1TOV");
        station.session().hf().setPeer({}, "DB0TOV");
        // The percent of the markers is the status area's, drawn from what the station sends.
        QObject::connect(&station.statusPublisher(), &StationStatusPublisher::statusChanged, &status,
                         &StatusDisplay::show);
    }

    BinaryTransfer &binary() { return station.protocol().binary(); }

    void startSending(qint64 total)
    {
        station.link().setDataMode(dmBinTx);
        setProgressField(binary(), &BinaryProgress::txDone, 0);
        setProgressField(binary(), &BinaryProgress::txTotal, total);
        // The reset comes after the counters are set, so the statistics start at a count of 0 and
        // at the clock's present time.
        speed.ResetSpeedDisplay();
    }

    // One timer tick per second up to `second`, the counter growing `perSecond`.
    void runTo(int second, qint64 perSecond)
    {
        // elapsed carries over between calls, so runTo(2) followed by runTo(6) adds four more
        // one-second ticks.
        while (elapsed < second) {
            ++elapsed;
            clock.advanceMs(1000);
            setProgressField(binary(), &BinaryProgress::txDone, binary().progress().txDone + perSecond);
            station.statusPublisher().refresh(); // as the echo's count would
            speed.timSpeedTimer();
        }
    }

    TempProgramFolder folder;
    Station station{folder.path()};
    StatusDisplay status;
    TransferSpeed speed{station, status};
    FakeClock clock;
    LogRecorder log{station.log()};
    QStringList captured;
    bool captureWorks = true;
    int elapsed = 0;
};

} // namespace

TEST(TransferSpeedText, TimesAreTimesOfDay)
{
    EXPECT_EQ(TransferSpeed::timeText(0), "00:00:00");
    EXPECT_EQ(TransferSpeed::timeText(3 * 3600 + 25 * 60 + 7), "03:25:07");
    // Times wrap at a day: 86461 s shows as 00:01:01.
    EXPECT_EQ(TransferSpeed::timeText(24 * 3600 + 61), "00:01:01");
}

TEST_F(TransferSpeedTest, AShortBlockEndsWithItsRate)
{
    station.settings().setFlag(SettingId::mbtnAutoCap, true);
    QSignalSpy markers(&speed, &TransferSpeed::markerInserted);
    QSignalSpy shown(&speed, &TransferSpeed::panelShown);
    startSending(1000);
    EXPECT_TRUE(speed.timSpeed().isActive());
    clock.advanceMs(4000);
    setProgressField(binary(), &BinaryProgress::txDone, 1000);
    // 1000 bytes in 4 s are 8000 bits / 4 = 2000 b/s. Finishing stops the timer and emits one last
    // marker.
    speed.FinishSpeedDisplay();

    EXPECT_FALSE(speed.timSpeed().isActive());
    ASSERT_EQ(markers.count(), 1); // the forced final marker
    EXPECT_TRUE(captured.isEmpty()); // under 25 s: no picture
    EXPECT_TRUE(log.texts().contains("BIN TX complete... 2000 b/s (1000 bytes in 00:00:04)"))
        << log.texts().join('|').toStdString();
    EXPECT_EQ(speed.labels().timeRemain, "00:00:00");
    // The panel is reported shown at the reset and hidden at the finish.
    ASSERT_EQ(shown.count(), 2);
    EXPECT_TRUE(shown[0][0].toBool());
    EXPECT_FALSE(shown[1][0].toBool());
}

TEST_F(TransferSpeedTest, FinishLines)
{
    struct Case
    {
        TDataMode mode;
        qint64 done, total;
        int seconds;
        const char *line;
    };
    // Rates are bits per second: 500 bytes in 4 s give 1000, and 10 in 8 s give 10. A zero-second
    // block counts as one second, so 100 bytes give 800. Fewer bytes than the total produce the
    // interruption wording.
    const Case cases[] = {
        {dmBinTx, 500, 1000, 4, "BIN-TX unexpected interruption... 1000 b/s (500 of 1000 bytes in 00:00:04)"},
        {dmBinRx, 2000, 2000, 8, "BIN RX complete... 2000 b/s (2000 bytes in 00:00:08)"},
        {dmBinRx, 10, 2000, 8, "BIN-RX unexpected interruption... 10 b/s (10 of 2000 bytes in 00:00:08)"},
        {dmBinTx, 100, 100, 0, "BIN TX complete... 800 b/s (100 bytes in 00:00:01)"}, // at least one second
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        log.entries.clear();
        station.link().setDataMode(c.mode);
        speed.ResetSpeedDisplay();
        clock.advanceMs(c.seconds * 1000);
        setProgressField(binary(), &BinaryProgress::txDone, c.done);
        // Both the send and receive counts are set, so the data mode alone decides which pair the
        // line reports.
        setProgressField(binary(), &BinaryProgress::rxDone, c.done);
        setProgressField(binary(), &BinaryProgress::txTotal, c.total);
        setProgressField(binary(), &BinaryProgress::rxTotal, c.total);
        speed.FinishSpeedDisplay();
        EXPECT_TRUE(log.texts().contains(QString::fromLatin1(c.line))) << log.texts().join('|').toStdString();
    }

    // Outside a transfer (the session end after it) nothing is logged.
    log.entries.clear();
    // In normal mode, finishing writes no line.
    station.link().setDataMode(dmNormal);
    speed.FinishSpeedDisplay();
    EXPECT_TRUE(log.texts().isEmpty());
}

TEST_F(TransferSpeedTest, AveragesRiseOverNineteenSamples)
{
    QSignalSpy markers(&speed, &TransferSpeed::markerInserted);
    startSending(10000);
    runTo(2, 100);
    // 100 bytes a second are 800 b/s. 42 is 800/19 and 168 below is 4 × 800/19, each rounded.
    EXPECT_EQ(speed.intSpeedA(), 42); // 800 b/s / 19
    EXPECT_EQ(speed.intSpeedD(), 42);
    runTo(6, 100);
    EXPECT_EQ(speed.labels().timeRemain, "00:00:00"); // not before the 7th second
    runTo(8, 100);
    EXPECT_EQ(speed.intSpeedA(), 168);
    // At 8 s, 800 of 10000 bytes are sent. 9200 bytes at 168 b/s take 438 s, 7:18, and the
    // transfer time adds the 8 s already spent.
    EXPECT_EQ(speed.labels().timeRemain, "00:07:18"); // 9200 bytes at 168 b/s
    EXPECT_EQ(speed.labels().timeTrans, "00:07:26");
    runTo(40, 100);
    EXPECT_EQ(speed.intSpeedA(), 800);
    EXPECT_EQ(speed.intSpeedD(), 800);
    EXPECT_EQ(speed.labels().speedA, "800 b/s");
    // Forty seconds with a marker every 5 s give 8 markers. The last carries 800 b/s and 40 %,
    // since 4000 of 10000 bytes are sent.
    ASSERT_EQ(markers.count(), 8); // every 5 s
    EXPECT_EQ(markers.last()[1].toInt(), 800);
    EXPECT_EQ(markers.last()[3].toInt(), 40); // 4000 of 10000 bytes
}

TEST_F(TransferSpeedTest, TheOverallRateNeverPassesThePeak)
{
    startSending(10000);
    runTo(2, 500);
    // 500 bytes a second for two seconds peak at 4000/19, about 211. The overall 1000 bytes in 4 s
    // would be 2000 b/s, yet intSpeedD stays at that peak.
    runTo(4, 0); // stalled: the overall rate now lies above the current one
    EXPECT_EQ(speed.intSpeedA(), 211);
    EXPECT_EQ(speed.intSpeedAMax(), 211);
    EXPECT_EQ(speed.intSpeedD(), 211);
    runTo(40, 0);
    EXPECT_EQ(speed.intSpeedA(), 1); // never 0: it divides
    EXPECT_GE(speed.intSpeedD(), 1);
}

TEST_F(TransferSpeedTest, ATenMinuteTransferLeavesThreePictures)
{
    station.settings().setFlag(SettingId::mbtnAutoCap, true);
    // The slash in the peer's call becomes an underscore in the file name.
    station.session().hf().setPeer({}, "DB0TOV/P"); // never a folder
    startSending(1000000);
    // 610 s give two pictures during the run and a third at the finish.
    runTo(610, 100);
    speed.FinishSpeedDisplay();
    const QString log = folder.filePath(QStringLiteral("log/"));
    EXPECT_EQ(captured, (QStringList{log + "261214120500 - DL1TOV to DB0TOV_P.bmp",
                                     log + "261214121000 - DL1TOV to DB0TOV_P.bmp",
                                     log + "261214121010 - DL1TOV to DB0TOV_P.bmp"}));
    // `this->` is needed because the local `log` path hides the member recorder.
    EXPECT_EQ(this->log.texts().count("Capture speed display OK!"), 3);
}

TEST_F(TransferSpeedTest, AFailedPictureIsLoggedAndTheTransferGoesOn)
{
    station.settings().setFlag(SettingId::mbtnAutoCap, true);
    captureWorks = false;
    station.link().setDataMode(dmBinRx);
    setProgressField(binary(), &BinaryProgress::rxTotal, 100);
    speed.ResetSpeedDisplay();
    clock.advanceMs(30000);
    setProgressField(binary(), &BinaryProgress::rxDone, 100);
    // The failed capture is tried once and logged, and the finish line still follows: 800 bits /
    // 30 s, about 27 b/s.
    speed.FinishSpeedDisplay();
    ASSERT_EQ(captured.size(), 1);
    EXPECT_TRUE(captured[0].endsWith("261214120030 - DB0TOV to DL1TOV.bmp"));
    EXPECT_TRUE(log.texts().contains("Capture speed display failed..."));
    EXPECT_TRUE(log.texts().contains("BIN RX complete... 27 b/s (100 bytes in 00:00:30)"));
}
