/*
 * Tests StationController brought up without windows, mostly by calling its timer slots
 * timStartupTimer and timMainTimer by hand instead of waiting for them. Each test builds a
 * ControllerFixture and calls start() before any check: start hands the program arguments to the
 * controller, sets the run settings for DL1ABC, and links a COM port to a path in the program
 * folder that is not created here. The fixture records every RunState that RunControl reports and
 * every log text. The tests check those records together with signal spies, settings.ini, the
 * parsed command line and the protocol engine's step.
 */
#include "log_recorder.h"
#include "modem_link_probe.h"
#include "pty_pair.h"
#include "run_station.h"
#include "message_store.h"
#include "station.h"
#include "station_controller.h"
#include "temp_program_folder.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A station without windows in a fresh program folder, its modem on COM1,
// which leads nowhere: a RUN it is asked for ends stopped at once.
struct ControllerFixture
{
    // A non-empty prg becomes the [PRG] section of settings.ini, with \r\n line ends, written
    // after the members are built but before start(); the run-at-start case passes KdxOn=1 this
    // way. Connecting here records every run state from start() on.
    explicit ControllerFixture(const QByteArray &prg = {})
    {
        if (!prg.isEmpty()) {
            QFile ini(folder.filePath(QStringLiteral("settings.ini")));
            EXPECT_TRUE(ini.open(QIODevice::WriteOnly));
            ini.write("[PRG]\r\n" + prg);
        }
        QObject::connect(&station.runControl(), &RunControl::runStateChanged,
                         [this](RunState state) { runStates.append(state); });
    }

    void start(const QList<QByteArray> &arguments)
    {
        // The controller is started first and the run settings and COM link follow; the link
        // points at folder/no-tty, which nothing here creates, so a RUN has nothing behind its
        // port.
        controller.startWithoutWindows(arguments);
        setRunSettings(station, "DL1ABC");
        EXPECT_TRUE(PtyPair::linkDeviceAsComPort(folder.path(), kComNumber, folder.filePath(QStringLiteral("no-tty"))));
    }

    // Only the first recorded state is looked at, so a RUN that later ends stopped still counts as
    // pressed, and an empty list, RUN never pressed, gives false.
    bool runPressed() const { return !runStates.isEmpty() && runStates.first() == RunState::Starting; }
    QByteArray settingsIni() const
    {
        QFile ini(folder.filePath(QStringLiteral("settings.ini")));
        // An unreadable file gives an empty array, so the contains checks on it simply fail.
        return ini.open(QIODevice::ReadOnly) ? ini.readAll() : QByteArray();
    }

    // Declaration order is build order: the station needs the folder's path, and the controller
    // reference and the recorder need the built station.
    TempProgramFolder folder;
    Station station{folder.path()};
    StationController &controller = station.controller();
    LogRecorder records{station.log()};
    QList<RunState> runStates;
};

} // namespace

TEST(StationController, WithoutWindowsItComesUpAndHoldsRunForTheCommandLine)
{
    ControllerFixture f;
    QSignalSpy pending(&f.controller, &StationController::startupPendingChanged);
    // Two arguments: the call is kept upper-cased, DL2XYZ, and the frequency 7,05, written with a
    // comma, is stored as 07050000.
    f.start({"-c:dl2xyz", "-f:7,05"});
    EXPECT_TRUE(QDir(f.folder.filePath(QStringLiteral("mailcout"))).exists());
    EXPECT_TRUE(f.records.texts().contains(QStringLiteral("CMD line: 2 arguments found.")));
    EXPECT_TRUE(f.controller.startupPending());
    // One change so far, startupPending turning true; both timers already run with the
    // controller's own intervals.
    ASSERT_EQ(pending.size(), 1);
    EXPECT_TRUE(f.controller.startupTimer().isActive());
    EXPECT_TRUE(f.controller.startupTimer().isSingleShot());
    EXPECT_EQ(f.controller.startupTimer().interval(), StationController::kStartupDelayMs);
    EXPECT_TRUE(f.controller.mainTimer().isActive());
    EXPECT_EQ(f.controller.mainTimer().interval(), StationController::kMainTimerMs);

    // Neither "-r" nor the run-at-start setting: the requests wait for the user's RUN.
    f.controller.timStartupTimer();
    EXPECT_FALSE(f.controller.startupPending());
    ASSERT_EQ(pending.size(), 2);
    EXPECT_FALSE(pending.last().first().toBool());
    EXPECT_FALSE(f.controller.startupTimer().isActive());
    EXPECT_FALSE(f.runPressed());
    // The controller and RunControl each hold the parsed command line, and both must agree once
    // the startup timer has run.
    for (const TCmdLineData *data : {&f.controller.cmdLineData(), &f.station.runControl().cmdLineData()}) {
        EXPECT_FALSE(data->bolCmdRun);
        EXPECT_EQ(data->strCmdCall, QByteArray("DL2XYZ"));
        EXPECT_EQ(data->astrCmdQrg, QByteArray("07050000"));
    }
}

// Values of settings.ini that are not understood are told in the program
// log, once, as advice: file, key, value, and what is used instead.
TEST(StationController, SettingsNotUnderstoodAreLoggedOnceWithWhatIsUsed)
{
    ControllerFixture f;
    const QString ini = f.folder.filePath(QStringLiteral("settings.ini"));
    QFile file(ini);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[LOGIN]\r\nPopPoL=abc\r\nSmtpPoL=99999\r\n\x01\x02garbage\r\n");
    file.close();
    f.start({});

    const QStringList told{
        ini + QStringLiteral(": line 4 \"\\x01\\x02garbage\" is neither a [section] nor a key=value line; it is skipped."),
        ini + QStringLiteral(": [LOGIN] PopPoL=abc is no number: 110 is used instead."),
        ini + QStringLiteral(": [LOGIN] SmtpPoL=99999 is outside 0 to 65535: 65535 is used instead."),
    };
    // Type '2' records are the advice ones: the skipped line is told first, then the two values,
    // the non-number falling back to 110 and the out-of-range one to 65535.
    EXPECT_EQ(f.records.textsOfType(QLatin1Char('2')), told);

    // The settings dialog cancelled: the same file loads again, and nothing more is told.
    f.station.LoadSetup();
    // Loading the same file again keeps the fallback values but adds no advice, so each problem is
    // told only once.
    EXPECT_EQ(f.records.textsOfType(QLatin1Char('2')), told);
    EXPECT_EQ(f.station.settings().number(SettingId::asedtLocalPop3Port), 110);
    EXPECT_EQ(f.station.settings().number(SettingId::asedtLocalSmtpPort), 65535);

    // The log file has them too.
    const QStringList logs = QDir(f.folder.filePath(QStringLiteral("log"))).entryList({QStringLiteral("*.log")});
    // Exactly one .log file, and each advice line appears in it once, with the Advice prefix and
    // \r\n.
    ASSERT_EQ(logs.size(), 1);
    QFile log(f.folder.filePath(QStringLiteral("log/")) + logs.first());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString content = QString::fromLatin1(log.readAll());
    for (const QString &line : told)
        EXPECT_EQ(content.count(QStringLiteral("- Advice > ") + line + QStringLiteral("\r\n")), 1) << line.toStdString();
}

TEST(StationController, TheStartupTimerPressesRunForTheSwitchOrTheSetting)
{
    struct Case
    {
        const char *name;
        QList<QByteArray> arguments;
        QByteArray prg;
        bool run;
    };
    // RUN is pressed for the -r switch and for KdxOn=1 in [PRG]; -R in upper case and an empty
    // command line leave it unpressed.
    const Case cases[] = {
        {"nothing", {}, {}, false},
        {"run at start", {}, "KdxOn=1\r\n", true},
        {"-r", {"-r"}, {}, true},
        {"-R is another switch", {"-R"}, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ControllerFixture f(c.prg);
        f.start(c.arguments);
        f.controller.timStartupTimer();
        EXPECT_EQ(f.runPressed(), c.run);
        // The CMD line text is logged only when the command line asked for the run, not when the
        // setting did.
        EXPECT_EQ(f.records.texts().contains(QStringLiteral("CMD line: Run execute...")), c.arguments == QList<QByteArray>{"-r"});
        if (c.run) {
            // A pressed RUN is waited out until stopped, up to 20 s, before this case's fixture
            // goes and the next is built.
            EXPECT_TRUE(QTest::qWaitFor([&] { return f.station.runControl().isStopped(); }, 20000));
        }
    }
}

TEST(StationController, ARunThatGetsNowhereForgetsTheCommandLine)
{
    ControllerFixture f;
    // -r:1 also counts as the run switch, and the frequency is given here with a point.
    f.start({"-r:1", "-c:dl2xyz", "-f:7.05"});
    f.controller.timStartupTimer();
    ASSERT_TRUE(f.runPressed());
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.station.runControl().isStopped(); }, 20000));
    // After the RUN stops, RunControl's copy of the command line is cleared, call and frequency
    // included, while the controller's copy stays as parsed.
    EXPECT_TRUE(f.controller.cmdLineData().bolCmdRun) << "what the command line said stays";
    EXPECT_FALSE(f.station.runControl().cmdLineData().bolCmdRun);
    EXPECT_TRUE(f.station.runControl().cmdLineData().strCmdCall.isEmpty());
    EXPECT_TRUE(f.station.runControl().cmdLineData().astrCmdQrg.isEmpty());
}

TEST(StationController, BadArgumentsAreLoggedAndTheHostModeSwitchTurnsItsLogOn)
{
    ControllerFixture f;
    f.start({"-f:abc", "--hmlog"});
    f.controller.timStartupTimer();
    EXPECT_FALSE(f.runPressed());
    EXPECT_TRUE(f.station.log().hostModeLogOn());
    // The only error logged is the bad frequency, quoted, so --hmlog is not taken for an error.
    EXPECT_EQ(f.records.errors(), QStringList{QStringLiteral("CMD line: set frequency format error! \"abc\"")});
    EXPECT_TRUE(f.records.texts().contains(QString::fromLatin1(StationController::kHostModeLogText)));
}

TEST(StationController, TheMainTickTurnsTheHandedOverFlagsIntoNoticesOnceAndCallsWhenAutoConnectIsOn)
{
    ControllerFixture f;
    f.start({});
    f.controller.setHisCall("DL2XYZ");
    HandOverFlags &flags = f.station.flags();
    QSignalSpy shown(&f.station.notices(), &UserNotices::smartConMsg);
    // A message the local SMTP server took: its recount raises the status
    // flag, and the status shows the new count once, whether at the recount
    // or at the tick.
    QSignalSpy refresh(&f.station.statusPublisher(), &StationStatusPublisher::statusChanged);
    // One outgoing message is stored, so UpdateMsgOutList counts one and raises
    // bolNeedStatusUpdate before any tick.
    ASSERT_TRUE(MessageStore(f.station.appDir())
                    .storeOutgoingMessage("me@example.org", {"you@example.org"}, {}, "me",
                                          "From: me@example.org\r\nSubject: out\r\n\r\nbody\r\n"));
    f.station.counts().UpdateMsgOutList();
    ASSERT_TRUE(flags.bolNeedStatusUpdate.load());

    flags.bolNeedSyncOut = true;
    flags.bolNeedSyncIn = true;
    // One tick handles all three flags: the outgoing notice first, then the incoming one, a single
    // status with outCount 1, and every flag cleared.
    f.controller.timMainTimer();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0][0].toString(), QStringLiteral("New message for HF transmission in box!"));
    EXPECT_EQ(shown[0][1].toString(), QStringLiteral("Please connect an TOVmail HF server!"));
    EXPECT_EQ(shown[1][0].toString(), QStringLiteral("New message from HF received!"));
    EXPECT_EQ(shown[1][1].toString(), QStringLiteral("Please syncronize with your email program!"));
    ASSERT_EQ(refresh.size(), 1);
    EXPECT_EQ(refresh[0][0].value<StationStatus>().mailboxes.outCount, 1);
    EXPECT_EQ(f.station.engine().mainProStep(), psIdle) << "no auto-connect without its setting";
    EXPECT_FALSE(flags.bolNeedSyncOut || flags.bolNeedSyncIn || flags.bolNeedStatusUpdate);

    // A tick with no flag raised shows nothing and publishes nothing.
    f.controller.timMainTimer();
    EXPECT_EQ(shown.size(), 2);
    EXPECT_EQ(refresh.size(), 1);

    // Auto-connect calls only while host mode runs: a stopped link is not called out of.
    f.station.settings().setFlag(SettingId::mbtnAutoCon, true);
    // With auto-connect on but the link not in dmNormal, the notice is still shown, 3 so far, yet
    // the engine stays idle and no command is queued.
    flags.bolNeedSyncOut = true;
    f.controller.timMainTimer();
    EXPECT_EQ(shown.size(), 3);
    EXPECT_EQ(f.station.engine().mainProStep(), psIdle);
    EXPECT_EQ(inside(f.station.link()).queues().commandCount(), 0) << "no connect waits for the next RUN";

    // In dmNormal the same flag brings its notice and then calling... naming DL2XYZ, so 3 + 2 = 5
    // notices.
    f.station.link().setDataMode(dmNormal);
    flags.bolNeedSyncOut = true;
    f.controller.timMainTimer();
    EXPECT_EQ(f.station.engine().mainProStep(), psCalling);
    ASSERT_EQ(shown.size(), 5) << "the notice, then calling";
    EXPECT_EQ(shown.last()[0].toString(), QStringLiteral("calling..."));
    EXPECT_EQ(shown.last()[1].toString(), QStringLiteral("DL2XYZ"));
}

// The main timer rests while nothing is handed over and the mail folders
// stay as they are, so an idle station wakes only for its modem. A flag
// raised on another thread wakes it, and so does a message put into a
// folder from outside, which is then counted.
TEST(StationController, TheMainTimerRestsUntilSomethingIsHandedOverOrAFolderChanges)
{
    ControllerFixture f;
    f.controller.mainTimer().setInterval(20);
    f.start({});
    QTimer &timer = f.controller.mainTimer();
    // The timer stops by itself once start's mail count has been taken in.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !timer.isActive(); }, 5000)) << "rests once the start's count is in";

    QSignalSpy shown(&f.station.notices(), &UserNotices::smartConMsg);
    // The thread is joined before the wait, so the flag is already set when the test starts
    // waiting for the notice.
    std::unique_ptr<QThread> raiser(QThread::create([&] { f.station.flags().bolNeedSyncIn = true; }));
    raiser->start();
    ASSERT_TRUE(raiser->wait(5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.size() == 1; }, 5000));
    EXPECT_EQ(shown[0][1].toString(), QStringLiteral("Please syncronize with your email program!"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !timer.isActive(); }, 5000));

    // Twelve bytes written straight into mailsout, not through the store: the folder change wakes
    // the timer, and the count becomes 1 and the size 12.
    QFile message(f.folder.filePath(QStringLiteral("mailsout/pmail1.msg")));
    ASSERT_TRUE(message.open(QIODevice::WriteOnly));
    message.write(QByteArray(12, 'x'));
    message.close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.station.status().mailboxes.outCount == 1; }, 5000));
    EXPECT_EQ(f.station.status().mailboxes.outSize, 12);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !timer.isActive(); }, 5000));
}

TEST(StationController, ItHoldsThePeersCallFromTheSettingsTheCommandLineAndTheUser)
{
    ControllerFixture f("HisCall=OE3XYZ\r\n");
    f.start({});
    EXPECT_EQ(f.controller.hisCall(), QByteArray("OE3XYZ"));
    QSignalSpy changed(&f.controller, &StationController::hisCallChanged);

    // A call set through hisCallSet replaces the one from settings.ini; setting the same call
    // again emits no second hisCallChanged.
    emit f.station.runControl().hisCallSet("DK0AB");
    EXPECT_EQ(f.controller.hisCall(), QByteArray("DK0AB"));
    f.controller.setHisCall("DK0AB");
    EXPECT_EQ(changed.size(), 1) << "the same call is no change";

    // CONNECT HF-SERVER trims the call and calls its path (host mode runs).
    QSignalSpy calling(&f.station.notices(), &UserNotices::smartConMsg);
    f.station.link().setDataMode(dmNormal);
    // call() trims the spaces at both ends but keeps the case and the via part, stores the trimmed
    // text, and in dmNormal moves the engine to psCalling with one notice naming that text.
    f.controller.setHisCall("  dl1abc via oe3xyz ");
    EXPECT_TRUE(f.controller.call());
    EXPECT_EQ(f.controller.hisCall(), QByteArray("dl1abc via oe3xyz"));
    EXPECT_EQ(changed.last().first().toByteArray(), QByteArray("dl1abc via oe3xyz"));
    EXPECT_EQ(f.station.engine().mainProStep(), psCalling);
    ASSERT_EQ(calling.size(), 1);
    EXPECT_EQ(calling.first()[1].toString(), QStringLiteral("dl1abc via oe3xyz"));
}

TEST(StationController, AnEmptyCallIsNotCalled)
{
    ControllerFixture f;
    f.start({});
    QSignalSpy notices(&f.station.notices(), &UserNotices::notice);
    f.station.link().setDataMode(dmNormal);
    // Spaces only: the trimmed call is empty, so call() returns false, the engine stays idle, and
    // one notice asks for a callsign.
    f.controller.setHisCall("   ");
    EXPECT_FALSE(f.controller.call());
    EXPECT_EQ(f.station.engine().mainProStep(), psIdle);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices.first()[1].toString(), QStringLiteral("Please enter a callsign first!"));
}

TEST(StationController, WithoutWindowsAStoppedStationEndsAtOnceAndKeepsItsCall)
{
    ControllerFixture f;
    f.start({});
    f.controller.setHisCall("DL2XYZ");
    QSignalSpy ended(&f.controller, &StationController::ended);
    // Without windows, ending the session emits ended once, sets both close flags, and writes
    // HisCall to settings.ini but no MainLeft position.
    f.controller.endSession();
    EXPECT_EQ(ended.size(), 1);
    EXPECT_TRUE(f.controller.closeSequence().bolShutDown());
    EXPECT_TRUE(f.controller.closeSequence().bolMainCanClose());
    const QByteArray ini = f.settingsIni();
    EXPECT_TRUE(ini.contains("HisCall=DL2XYZ")) << ini.toStdString();
    EXPECT_FALSE(ini.contains("MainLeft")) << "no window, no position";
    // A second endSession emits no second ended.
    f.controller.endSession();
    EXPECT_EQ(ended.size(), 1);
}

TEST(StationStatus, ARadioRateChangedInTheSettingsReachesRadioControlAndTheStatusOnce)
{
    ControllerFixture f;
    f.start({});
    // 38400 when the current rate is 19200 and 19200 otherwise, so the setting below is always a
    // change.
    const qint32 rate = f.station.trxSettings().intBaud == 19200 ? 38400 : 19200;
    QSignalSpy told(&f.station.radio(), &RadioControl::trxSettingsChanged);
    QSignalSpy status(&f.station.statusPublisher(), &StationStatusPublisher::statusChanged);
    // The setting takes the index trxBaudIndex gives, not the rate; RadioControl then holds the
    // rate, tells it once, and the last status carries it.
    f.station.settings().setNumber(SettingId::mfcbxTrxBaud, trxBaudIndex(rate).value());
    EXPECT_EQ(f.station.trxSettings().intBaud, rate);
    EXPECT_EQ(told.size(), 1);
    ASSERT_FALSE(status.isEmpty());
    EXPECT_EQ(status.last()[0].value<StationStatus>().radio.baud, rate);

    // The same rate again changes nothing and tells nothing.
    f.station.radio().applyTrxBaud();
    // applyTrxBaud with that rate already applied tells nothing more.
    EXPECT_EQ(told.size(), 1);
}
