/*
 * Drives RunControl's RUN/STOP button (mbtnConKdxClick) on a station whose modem is a
 * ModemSimulator, reached over its pseudo-terminal as COM1 or over its telnet port as the LAN
 * modem. The tests check the run states Starting, Running, Stopping and Stopped together with the
 * log texts, the simulator's mode, the port and the shown RunStatus. The fixture records every
 * runState change and every change of the Setup button's enabled flag, while LogRecorder collects
 * log texts so that expectInOrder can check their order. A second simulator on the same Ether acts
 * as the called peer where a link is needed. Radio control is replaced by RadioControlHooks
 * lambdas, and command-line data by setCmdLineData.
 */
#include "ether.h"
#include "log_recorder.h"
#include "message_store.h"
#include "modem_link_probe.h"
#include "modem_session.h"
#include "modem_simulator.h"
#include "poll_machine.h"
#include "pty_pair.h"
#include "run_station.h"
#include "settings_snapshot.h"
#include "small_disk.h"
#include "station.h"
#include "temp_program_folder.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

#include <unistd.h>

namespace {

// The station's own call; kPeerCall is both the peer simulator's call and the command line's call.
constexpr const char *kMyCall = "DL1ABC";
constexpr const char *kPeerCall = "DL2XYZ";

// A station (the program core without windows) on one simulated modem, over
// its pseudo-terminal as COM1 or its telnet port as the LAN modem.
class RunControlTest : public ::testing::Test
{
protected:
    // Both connections are made before any test presses RUN, so the first Starting state and the
    // first disabling of Setup are caught.
    RunControlTest()
    {
        prepareStationForRun(station, kMyCall);
        QObject::connect(&run, &RunControl::runStateChanged, [this](RunState state) { states.append(state); });
        // Each change of the Setup button's state, in order.
        QObject::connect(&run, &RunControl::statusChanged, [this](const RunStatus &status) {
            // Only changes are stored, with the button counted as enabled before any status. For
            // example, statuses with setupEnabled true, false, false, true give {false, true}.
            if (status.setupEnabled != (setupEnabled.isEmpty() ? true : setupEnabled.last()))
                setupEnabled.append(status.setupEnabled);
        });
    }

    // The simulator's kind must match the modem type set up (a TNC or a KDX HF); otherwise the
    // initialisation would meet a modem of the other kind.
    void configure(TComLan comLan, TModemTyp kind = mtKdx, bool server = false)
    {
        Settings &s = station.settings();
        s.setNumber(SettingId::mfcbxModem, kind);
        s.setFlag(SettingId::mbtnServer, server);
        sim.identity().kind = kind == mtTnc ? SimKind::Tnc : SimKind::KdxHf;
        connectSimulator(station, sim, comLan);
    }

    bool waitForState(RunState state, int timeoutMs = 30000)
    {
        // Returns false once timeoutMs passes without the state being reached; the event loop
        // keeps running meanwhile.
        return QTest::qWaitFor([&] { return run.runState() == state; }, timeoutMs);
    }

    // RUN until it has settled (running or stopped again).
    void runUntilSettled()
    {
        // The press must report Starting before it returns. The wait allows 40 s because the tests
        // with a silent modem and a KISS retry go through several tries.
        run.mbtnConKdxClick();
        ASSERT_FALSE(states.isEmpty());
        EXPECT_EQ(states.first(), RunState::Starting);
        ASSERT_TRUE(QTest::qWaitFor([&] { return run.runState() != RunState::Starting; }, 40000));
    }

    // Where a log text stands among the entries; -1 when it is not there.
    qsizetype position(const QString &text) const { return records.texts().indexOf(text); }

    // Each text is searched only after the last one found. If a text is missing, indexOf gives -1
    // and the expectation fails, but max keeps the previous position so the remaining texts are
    // still checked from there.
    void expectInOrder(const QStringList &texts) const
    {
        qsizetype last = -1;
        for (const QString &text : texts) {
            const qsizetype at = records.texts().indexOf(text, last + 1);
            EXPECT_GT(at, last) << "missing or out of order: " << text.toStdString();
            last = std::max(last, at);
        }
    }

    // Counts entries equal to the whole text, not entries that merely contain it.
    qsizetype count(const QString &text) const { return records.texts().count(text); }

    QList<QByteArray> terminalTexts() const
    {
        QList<QByteArray> texts;
        for (const TerminalLine &line : sim.terminalLines())
            texts.append(line.text);
        return texts;
    }

    // Members are built in the order declared. The folder's path feeds the station, ether feeds
    // the simulator, and link, run and records refer to the station, so this order must stay.
    TempProgramFolder folder;
    Ether ether;
    ModemSimulator sim{SimIdentity{}, &ether};
    Station station{folder.path()};
    ModemLink &link = station.link();
    RunControl &run = station.runControl();
    LogRecorder records{station.log()};
    QList<RunState> states;
    // Keeps every status emitted, so a test can compare the last one with run.status().
    QSignalSpy statuses{&run, &RunControl::statusChanged};
    QList<bool> setupEnabled;
};

// Runs the same test over the serial port (clCom) and over the LAN port (clLan).
class RunControlLinkTest : public RunControlTest, public ::testing::WithParamInterface<TComLan>
{
};

// The text logged each time the KDX on COM1 stays silent. A silent modem gives it twice, around
// the KISS retry.
const QString kNoAnswerKdx = QStringLiteral("KDX initialization failed: No answer from KDX on COM1 with 38400 baud!");

} // namespace

TEST_P(RunControlLinkTest, ClientRunPollsAndStopReturnsTheModemToTerminalModeWithThePortClosed)
{
    configure(GetParam());
    // One outgoing message in the store and an empty file in mailsin are present before RUN. Both
    // sync flags are expected to be set afterwards.
    ASSERT_TRUE(MessageStore(folder.path())
                    .storeOutgoingMessage("me@example.org", {"you@example.org"}, {}, "me",
                                          "From: me@example.org\r\nSubject: out\r\n\r\nbody\r\n"));
    QFile waitingIn(folder.filePath(QStringLiteral("mailsin/waiting.msg")));
    ASSERT_TRUE(waitingIn.open(QIODevice::WriteOnly));
    waitingIn.close();

    runUntilSettled();
    // On failure the whole log is printed, because the run state alone doesn't tell which step
    // failed.
    ASSERT_EQ(run.runState(), RunState::Running) << records.texts().join('\n').toStdString();
    EXPECT_TRUE(inside(link).pollMachine().isPolling());
    EXPECT_EQ(sim.mode(), SimMode::HostCrc);
    EXPECT_TRUE(station.mailServers().IsRunning());
    EXPECT_EQ(station.engine().mainProStep(), psIdle);
    EXPECT_TRUE(station.flags().bolNeedSyncIn.load());
    EXPECT_TRUE(station.flags().bolNeedSyncOut.load());
    expectInOrder({QStringLiteral("Initialize KDX Terminal parameters..."), QStringLiteral("KDX initialization OK!"),
                   QStringLiteral("Mail server initialization OK!"),
                   QStringLiteral("Initialize KDX CRC Hostmode parameters...")});
    EXPECT_EQ(records.errors(), QStringList());
    // The Setup button was disabled for the handler and enabled at its end.
    EXPECT_EQ(setupEnabled, (QList<bool>{false, true}));
    ASSERT_FALSE(statuses.isEmpty());
    const RunStatus shown = statuses.last()[0].value<RunStatus>();
    EXPECT_EQ(shown, run.status());
    EXPECT_TRUE(shown.running);
    EXPECT_TRUE(shown.linkOpen);
    EXPECT_FALSE(shown.serverRole);
    // The hint names the link in use; for LAN it carries the port the link was opened on.
    EXPECT_EQ(shown.statusHint, GetParam() == clLan
                                    ? QStringLiteral("KDX-Musb (LAN 127.0.0.1 / %1)").arg(inside(link).deviceData().intLanPort)
                                    : QStringLiteral("KDX-Musb (COM1 / 38400)"));

    // Let the host-mode commands go out, then STOP: it only asks the poll machine.
    ASSERT_TRUE(QTest::qWaitFor([&] { return inside(link).queues().commandCount() == 0; }, 15000));
    // Clearing the log here lets the later count of zero prove that STOP starts no new
    // initialisation.
    records.clear();
    run.mbtnConKdxClick();
    // The press only raises bolForceDeini on the poll machine: the state is already Stopping while
    // the port is still open.
    EXPECT_EQ(run.runState(), RunState::Stopping);
    EXPECT_TRUE(inside(link).pollMachine().bolForceDeini());
    EXPECT_TRUE(inside(link).session().ComLanOpen());
    run.mbtnConKdxClick(); // a second press while stopping starts nothing
    ASSERT_TRUE(waitForState(RunState::Stopped));

    EXPECT_EQ(sim.mode(), SimMode::Terminal);
    EXPECT_FALSE(inside(link).session().ComLanOpen());
    EXPECT_FALSE(station.mailServers().IsRunning());
    EXPECT_FALSE(inside(link).pollMachine().isPolling());
    expectInOrder({QStringLiteral("Deinitialize KDX CRC Hostmode parameters..."),
                   QStringLiteral("Deinitialize KDX Terminal parameters..."),
                   QStringLiteral("POP3s: Server stopped..."), QStringLiteral("KDX deinitialization OK!")});
    EXPECT_EQ(count(QStringLiteral("Initialize KDX Terminal parameters...")), 0);
    // At least two frames must have reached the simulator, and the last one checked is the final
    // frame of the shutdown.
    const QList<ReceivedFrame> &frames = sim.receivedFrames();
    ASSERT_GE(frames.size(), 2);
    EXPECT_EQ(frames.last().data, "JHOST0");
    EXPECT_FALSE(run.status().running);
    EXPECT_FALSE(run.status().linkOpen);
    EXPECT_EQ(states, (QList<RunState>{RunState::Starting, RunState::Running, RunState::Stopping, RunState::Stopped}));
}

TEST_P(RunControlLinkTest, ModemInKissModeIsReachedOnTheRetryOverTheConfiguredLink)
{
    // The simulator starts in KISS, so the first TNC initialisation gets no answer and only the
    // retry after kKissRetryText gets through.
    sim.knobs().startInKiss = true;
    configure(GetParam(), mtTnc);
    runUntilSettled();
    ASSERT_EQ(run.runState(), RunState::Running) << records.texts().join('\n').toStdString();
    EXPECT_EQ(sim.kissExits(), 1);
    EXPECT_EQ(sim.mode(), SimMode::HostPlain);
    const QString noAnswer = QStringLiteral("TNC initialization failed: No answer from TNC on COM1 with 38400 baud!");
    // The single no-answer error of the first try is the only error expected.
    EXPECT_EQ(records.errors().size(), 1) << records.errors().join('\n').toStdString();
    EXPECT_EQ(count(noAnswer), 1) << records.errors().join('\n').toStdString();
    expectInOrder({noAnswer, QString::fromLatin1(RunControl::kKissRetryText), QStringLiteral("TNC initialization OK!"),
                   QStringLiteral("Initialize TNC Hostmode parameters...")});
    // A LAN modem is never looked for on a serial port.
    if (GetParam() == clLan) {
        // A LAN modem is reached over its own port, so the serial port must still be closed.
        EXPECT_FALSE(inside(link).comKdx().PortOpen());
    }
}

// Names the instances Serial and Lan instead of by their index.
INSTANTIATE_TEST_SUITE_P(SerialAndLan, RunControlLinkTest, ::testing::Values(clCom, clLan),
                         [](const ::testing::TestParamInfo<TComLan> &info) {
                             return info.param == clLan ? std::string("Lan") : std::string("Serial");
                         });

TEST_F(RunControlTest, SilentModemAbandonsRunWithTheModemDeinitialisedAndThePortClosed)
{
    sim.knobs().silentTerminal = true;
    configure(clCom);
    // The fields are bolCmdRun, the call and the frequency. The call and the frequency are cleared
    // when the run ends stopped.
    run.setCmdLineData({false, kPeerCall, "07050000"});
    runUntilSettled();

    EXPECT_EQ(run.runState(), RunState::Stopped);
    EXPECT_FALSE(inside(link).session().ComLanOpen());
    EXPECT_FALSE(inside(link).comKdx().PortOpen());
    EXPECT_FALSE(station.mailServers().IsRunning());
    EXPECT_EQ(sim.mode(), SimMode::Terminal);
    // Both tries, before and after kKissRetryText, get no answer; the run then gives up without
    // starting the mail server.
    EXPECT_EQ(count(kNoAnswerKdx), 2);
    expectInOrder({kNoAnswerKdx, QString::fromLatin1(RunControl::kKissRetryText), kNoAnswerKdx});
    EXPECT_EQ(position(QStringLiteral("Mail server initialization OK!")), -1);
    // The de-initialisation ended in the stopped display, which forgets the command line.
    EXPECT_FALSE(run.status().running);
    EXPECT_TRUE(run.cmdLineData().strCmdCall.isEmpty());
    EXPECT_TRUE(run.cmdLineData().astrCmdQrg.isEmpty());
    EXPECT_TRUE(run.status().setupEnabled);
}

// The command line's call finds a session holding the link (the user's call
// went out first): it waits for that session's end, however it ends, and
// goes out then.
TEST_F(RunControlTest, ACommandLineCallGoesOutOnceTheSessionThatHasTheLinkHasEnded)
{
    ModemSimulator peer{SimIdentity{}, &ether};
    peer.identity().call = kPeerCall;
    // The peer is already in CRC host mode, so it answers calls without being set up.
    peer.setMode(SimMode::HostCrc);
    configure(clCom);
    run.setCmdLineData({false, kPeerCall, {}});
    // The modem is not polled until the user has called.
    QObject::connect(&link, &ModemLink::hostModeStarted, [&] { link.setPollSwitch(false); });
    runUntilSettled();
    ASSERT_EQ(run.runState(), RunState::Running);
    // The engine accepts the user's call first; only then is polling let run.
    ASSERT_TRUE(station.engine().call(kPeerCall));
    link.setPollSwitch(true);

    const QString waits = QStringLiteral("CMD line: a session has the link: calling DL2XYZ after it...");
    const QString calling = QStringLiteral("CMD line: automatic calling DL2XYZ...");
    // The command line must have seen a session holding the link and be waiting, while the user's
    // link is up.
    ASSERT_TRUE(QTest::qWaitFor([&] { return position(waits) >= 0 && sim.isLinked(); }, 30000))
        << records.texts().join('\n').toStdString();
    // While that session has the link, the command line's call must not go out.
    EXPECT_EQ(position(calling), -1);
    // The peer ends the link; the waiting call goes out only after the session's end is noticed.
    peer.cutLink();
    ASSERT_TRUE(QTest::qWaitFor([&] { return position(calling) >= 0; }, 30000))
        << records.texts().join('\n').toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim.isLinked() && link.KdxHfConnected(); }, 30000))
        << records.texts().join('\n').toStdString();
    expectInOrder({QStringLiteral("Initialization completed."), QStringLiteral("Connected to DL2XYZ"), waits});
    const QStringList texts = records.texts();
    // Finds the Disconnected line, whatever follows the call in it.
    const qsizetype ended = texts.indexOf(QRegularExpression(QStringLiteral("^Disconnected from DL2XYZ .*")));
    // The order is: waiting, the session's end, then the call.
    EXPECT_GT(ended, position(waits));
    EXPECT_GT(position(calling), ended);
}

// A command-line call the engine refuses while no session has the link (here
// a call of blanks alone) is told as such and waited for no further: the
// station stays free for the user's own call.
TEST_F(RunControlTest, ACommandLineCallThatCantGoOutSaysSoAndLeavesTheStationIdle)
{
    configure(clCom);
    run.setCmdLineData({false, QByteArray("  "), {}});
    runUntilSettled();
    ASSERT_EQ(run.runState(), RunState::Running);

    // The call is two blanks, so "calling", the call and "did" are joined by four blanks in all.
    const QString refused = QStringLiteral("CMD line: automatic calling    did not go out.");
    ASSERT_TRUE(QTest::qWaitFor([&] { return position(refused) >= 0; }, 30000))
        << records.texts().join('\n').toStdString();
    // Because no session holds the link, the refused call must not be reported as waiting.
    EXPECT_EQ(position(QStringLiteral("CMD line: a session has the link: calling    after it...")), -1);
    EXPECT_EQ(station.engine().mainProStep(), psIdle);
    EXPECT_FALSE(sim.isLinked());
}

TEST_F(RunControlTest, StopWhileConnectedAsksAndNoKeepsTheLink)
{
    ModemSimulator peer{SimIdentity{}, &ether};
    peer.identity().call = kPeerCall;
    peer.setMode(SimMode::HostCrc);
    configure(clCom);
    QList<QString> questions;
    QList<quint8> looks;
    int answer = UserNotices::mrNo;
    // The handler answers at once with whatever `answer` holds at the moment of the question, and
    // records the text and the dialog type.
    QObject::connect(&station.notices(), &UserNotices::confirmRequested,
                     [&](quint64 id, quint8 dialogType, const QString &text) {
                         questions.append(text);
                         looks.append(dialogType);
                         station.notices().answerConfirm(id, answer);
                     });
    // RUN sets the command line's call as the peer's call, and does so once.
    QSignalSpy hisCall(&run, &RunControl::hisCallSet);
    run.setCmdLineData({false, kPeerCall, {}}); // RUN calls it

    runUntilSettled();
    ASSERT_EQ(run.runState(), RunState::Running);
    ASSERT_EQ(hisCall.size(), 1);
    EXPECT_EQ(hisCall[0][0].toByteArray(), kPeerCall);
    // The call waits for the modem's set-up: it never goes out among its commands.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return position(QStringLiteral("CMD line: automatic calling DL2XYZ...")) >= 0; }, 15000));
    expectInOrder({QStringLiteral("CMD line: set hiscall to DL2XYZ..."), QStringLiteral("Initialization completed."),
                   QStringLiteral("CMD line: automatic calling DL2XYZ...")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim.isLinked() && link.KdxHfConnected(); }, 15000))
        << records.texts().join('\n').toStdString();

    run.mbtnConKdxClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !questions.isEmpty(); }, 2000));
    EXPECT_EQ(questions[0], QStringLiteral("You are allready connected now.\n\rAre sure to switch the RUN mode off?"));
    EXPECT_EQ(looks[0], UserNotices::mdtWarning);
    // The wait lets a stop start later if No failed to prevent it.
    QTest::qWait(300);
    EXPECT_EQ(run.runState(), RunState::Running);
    EXPECT_FALSE(inside(link).pollMachine().bolForceDeini());
    EXPECT_TRUE(link.KdxHfConnected());
    EXPECT_TRUE(sim.isLinked()) << records.texts().join('\n').toStdString();

    // With the poll machine held, a request stays pending: No withdraws it.
    PollMachine &poll = inside(link).pollMachine();
    // With the poll machine held, a Yes only marks the stop; nothing can act on it yet.
    poll.setPollSwitch(false);
    answer = UserNotices::mrYes;
    run.mbtnConKdxClick();
    ASSERT_EQ(questions.size(), 2);
    EXPECT_EQ(run.runState(), RunState::Stopping);
    EXPECT_TRUE(inside(link).pollMachine().bolForceDeini());
    answer = UserNotices::mrNo;
    // A third press while Stopping asks again; No takes the pending request back and returns the
    // state to Running.
    run.mbtnConKdxClick();
    ASSERT_EQ(questions.size(), 3);
    EXPECT_EQ(run.runState(), RunState::Running);
    EXPECT_FALSE(inside(link).pollMachine().bolForceDeini());
    poll.setPollSwitch(true);
    // After polling resumes, the withdrawn stop must not take effect.
    QTest::qWait(500);
    EXPECT_EQ(run.runState(), RunState::Running);
    EXPECT_TRUE(sim.isLinked());

    answer = UserNotices::mrYes;
    run.mbtnConKdxClick();
    ASSERT_EQ(questions.size(), 4);
    EXPECT_EQ(run.runState(), RunState::Stopping);
    ASSERT_TRUE(waitForState(RunState::Stopped));
    EXPECT_FALSE(inside(link).session().ComLanOpen());
    EXPECT_EQ(sim.mode(), SimMode::Terminal);
}

TEST_F(RunControlTest, StopWhileClosingAsksNothing)
{
    configure(clCom, mtTnc);
    int questions = 0;
    QObject::connect(&station.notices(), &UserNotices::confirmRequested, [&] { ++questions; });
    runUntilSettled();
    ASSERT_EQ(run.runState(), RunState::Running);
    // Setting the direction to ctOut makes the session record look like an HF link that is up.
    station.session().hf().setDirection(ctOut); // the session record of an HF link that is up
    // It returns false while that link is up, asks nothing, and still starts stopping.
    EXPECT_FALSE(run.stopForShutdown());
    EXPECT_EQ(questions, 0);
    EXPECT_EQ(run.runState(), RunState::Stopping);
    // Once the direction is ctNil the stop can finish; a later call finds the run stopped and
    // returns true.
    station.session().hf().setDirection(ctNil);
    ASSERT_TRUE(waitForState(RunState::Stopped));
    EXPECT_TRUE(run.stopForShutdown());
}

TEST_F(RunControlTest, PressWhileStartingStopsTheStartInsteadOfStartingASecondLink)
{
    configure(clCom);
    run.mbtnConKdxClick();
    // The second press waits until the KDX information has been read once, so it lands in the
    // middle of the start.
    ASSERT_TRUE(QTest::qWaitFor([&] { return count(QStringLiteral("Try to read KDX Information...")) == 1; }, 15000));
    EXPECT_TRUE(run.status().stopOffered) << "from the first press the button offers STOP";
    run.mbtnConKdxClick();
    EXPECT_EQ(run.runState(), RunState::Stopping);
    // The press inside Starting logs kStopWhileStartingText once and opens no second link.
    EXPECT_EQ(count(QString::fromLatin1(RunControl::kStopWhileStartingText)), 1);
    ASSERT_TRUE(waitForState(RunState::Stopped, 15000));
    EXPECT_FALSE(run.status().stopOffered);
    // Exactly one initialisation and one deinitialisation of terminal parameters were logged.
    EXPECT_EQ(count(QStringLiteral("Initialize KDX Terminal parameters...")), 1);
    EXPECT_EQ(count(QStringLiteral("Deinitialize KDX Terminal parameters...")), 1);
    EXPECT_FALSE(inside(link).session().ComLanOpen());
    EXPECT_EQ(sim.mode(), SimMode::Terminal);
    // The start may end before any host frame was sent; if frames were sent, the last one must be
    // the same final frame as after a normal stop.
    EXPECT_TRUE(sim.receivedFrames().isEmpty() || sim.receivedFrames().last().data == "JHOST0");
    EXPECT_EQ(position(QStringLiteral("Mail server initialization OK!")), -1);
    EXPECT_TRUE(run.status().setupEnabled);
}

TEST_F(RunControlTest, RadioControlThatDoesNotStartAbandonsRunBeforeHostMode)
{
    configure(clCom, mtTnc);
    // Access mode 1 is set for radio control, and the hooks below stand in for it.
    station.settings().setNumber(SettingId::mfcbxTrxAccess, 1);
    int starts = 0;
    RunControl::RadioControlHooks radio;
    radio.InitTrx = [&starts](StopToken) -> Task<> {
        ++starts;
        co_return; // the radio did not answer
    };
    // Radio control reports it is not running after InitTrx, so RUN ends before host mode: no
    // frames reach the simulator, and no mail server runs.
    radio.running = [] { return false; };
    run.setRadioControl(radio);
    runUntilSettled();

    EXPECT_EQ(starts, 1);
    EXPECT_EQ(run.runState(), RunState::Stopped);
    EXPECT_EQ(position(QStringLiteral("Initialize TNC Hostmode parameters...")), -1);
    EXPECT_TRUE(sim.receivedFrames().isEmpty());
    EXPECT_EQ(sim.mode(), SimMode::Terminal);
    EXPECT_GE(position(QStringLiteral("TNC deinitialization OK!")), 0);
    EXPECT_FALSE(station.mailServers().IsRunning());
    EXPECT_FALSE(inside(link).session().ComLanOpen());
}

TEST_F(RunControlTest, RunningRadioControlTakesTheCommandLineFrequency)
{
    configure(clCom, mtTnc);
    // Access mode 2 is set for radio control. Here InitTrx marks it running, so the command line's
    // frequency is tuned.
    station.settings().setNumber(SettingId::mfcbxTrxAccess, 2);
    bool runs = false;
    QList<QByteArray> tuned;
    RunControl::RadioControlHooks radio;
    radio.InitTrx = [&runs](StopToken) -> Task<> {
        runs = true;
        co_return;
    };
    radio.running = [&runs] { return runs; };
    // Each call stores its receive frequency and then its transmit frequency.
    radio.SetTrxQrgStr = [&tuned](const QByteArray &rx, const QByteArray &tx) { tuned << rx << tx; };
    radio.comTrxOpen = [] { return true; };
    run.setRadioControl(radio);
    run.setCmdLineData({false, {}, "07050000"});
    runUntilSettled();

    ASSERT_EQ(run.runState(), RunState::Running);
    // The command line's "07050000" goes to receive; transmit is given empty.
    EXPECT_EQ(tuned, (QList<QByteArray>{"07050000", ""}));
    // The same frequency is logged in MHz, as 7.050000.
    EXPECT_GE(position(QStringLiteral("CMD line: set frequency to 7.050000 ...")), 0);
    EXPECT_TRUE(run.status().qrgPanelVisible);
}

TEST_F(RunControlTest, ServerRoleRefusesTheCommandLineStationAndIgnoresAFrequencyWithoutRadio)
{
    // The third argument puts the station in the server role.
    configure(clCom, mtKdx, true);
    QSignalSpy scanOffered(&run, &RunControl::scannerOfferedAtRun);
    run.setCmdLineData({false, kPeerCall, "07050000"});
    runUntilSettled();

    ASSERT_EQ(run.runState(), RunState::Running);
    const QStringList refused = {QStringLiteral("CMD line: set hiscall to DL2XYZ inpossible in server mode!"),
                                 QStringLiteral("CMD line: automatic calling DL2XYZ inpossible in server mode!")};
    // In server role the call is refused twice: as the peer's call and as an automatic call. These
    // two texts are the only errors.
    EXPECT_EQ(records.errors(), refused);
    EXPECT_EQ(station.engine().mainProStep(), psIdle);
    EXPECT_FALSE(station.mailServers().IsRunning());
    EXPECT_EQ(position(QStringLiteral("Mail server initialization OK!")), -1);
    // In server role, scanning is offered neither in the status nor by signal.
    EXPECT_FALSE(run.status().scanOffered);
    EXPECT_TRUE(scanOffered.isEmpty());
    EXPECT_TRUE(run.status().serverRole);
    // No radio access is configured, so the frequency is neither set nor logged.
    EXPECT_EQ(position(QStringLiteral("CMD line: set frequency to 7.050000 ...")), -1);
    // The command line is kept while running and cleared once stopped.
    EXPECT_FALSE(run.cmdLineData().strCmdCall.isEmpty()); // kept while running

    run.mbtnConKdxClick();
    ASSERT_TRUE(waitForState(RunState::Stopped));
    EXPECT_TRUE(run.cmdLineData().strCmdCall.isEmpty());
    EXPECT_TRUE(run.cmdLineData().astrCmdQrg.isEmpty());
    // A stopped server answers callers with its offline text.
    EXPECT_TRUE(terminalTexts().contains("CTE -o-[TOVmail server temporary down]---"));
}

// The log names the link that is missing or leads nowhere and what belongs
// there, once: no retry opens the port again.
TEST_F(RunControlTest, ComPortThatCannotBeOpenedEndsRunStoppedAndForgetsTheCommandLine)
{
    configure(clCom, mtTnc);
    const QString missing = folder.filePath(QStringLiteral("no-such-tty"));
    // COM1 is made a link to a path that doesn't exist. The COM97 case relies on no link being
    // there.
    ASSERT_TRUE(PtyPair::linkDeviceAsComPort(folder.path(), kComNumber, missing));
    const QString target = QStringLiteral(" the modem or the simulator's pty.");
    struct Case
    {
        int comNumber;
        QStringList reasons; // each its own entry, what is wrong first
    };
    // COM97 stands for /dev/rfcomm0 without its link: a Bluetooth port no test machine has.
    const Case cases[] = {
        {kComNumber,
         {QStringLiteral("The link ") + folder.filePath(QStringLiteral("dev/com1")) + QStringLiteral(" leads to no device."),
          QStringLiteral("Point it to") + target, QStringLiteral("No such file or directory (") + missing + QLatin1Char(')')}},
        {97,
         {QStringLiteral("No link ") + folder.filePath(QStringLiteral("dev/com97")) + QStringLiteral(" for COM97."),
          QStringLiteral("Link it to") + target,
          QStringLiteral("No such file or directory (/dev/rfcomm0, COM97 without its link)")}},
    };
    for (const Case &c : cases) {
        const QString port = QStringLiteral("COM") + QString::number(c.comNumber);
        // The port setting only reaches the link through applyLinkSettings with a fresh snapshot.
        station.settings().setNumber(SettingId::mfcbxSnlPort, c.comNumber);
        link.applyLinkSettings(*station.settings().snapshot());
        // Log and states are cleared so each case is judged on its own entries.
        records.clear();
        states.clear();
        // bolCmdRun is set true so that its clearing at the stop can be checked.
        run.setCmdLineData({true, kPeerCall, {}});
        runUntilSettled();

        EXPECT_EQ(run.runState(), RunState::Stopped);
        EXPECT_FALSE(inside(link).session().ComLanOpen());
        // One COM error names the port and baud rate, and is followed by that case's reasons as
        // separate entries.
        EXPECT_EQ(records.errors(),
                  (QStringList{QStringLiteral("TNC COM ERROR: %1 with 38400 baud unavailable or in use by another "
                                              "application!")
                                   .arg(port)}
                   + c.reasons))
            << port.toStdString();
        // A port that can't be opened is not retried, so kKissRetryText never appears.
        EXPECT_EQ(position(QString::fromLatin1(RunControl::kKissRetryText)), -1);
        EXPECT_FALSE(run.status().running);
        EXPECT_FALSE(run.cmdLineData().bolCmdRun);
        EXPECT_TRUE(run.cmdLineData().strCmdCall.isEmpty());
        EXPECT_TRUE(run.status().setupEnabled);
    }
}

// Ports below 1024 are root's: RUN says so at once, before it sets the modem
// up, and where the ports are changed.
TEST_F(RunControlTest, LocalPortsBelow1024EndRunAtOnceWithWhereToChangeThem)
{
    // As root outside SmallDisk the ports would open. The test hands itself to
    // SMALL_DISK_RUN_INSIDE and ends here.
    if (::geteuid() == 0 && !SmallDisk::inside()) {
        // Root may listen on any port; in a user namespace of its own it may not.
        SMALL_DISK_RUN_INSIDE();
        return;
    }
    configure(clCom);
    // Both local ports are set below 1024.
    station.settings().setNumber(SettingId::asedtLocalPop3Port, 110);
    station.settings().setNumber(SettingId::asedtLocalSmtpPort, 25);
    runUntilSettled();

    EXPECT_EQ(run.runState(), RunState::Stopped);
    // What is wrong, then where to change it: a row each, read whole in the event list.
    const QStringList rows{QStringLiteral("POP3s: Can't use port 110: ports below 1024 need root on Linux."),
                           QStringLiteral("Set POP3 \"Port Local\" to e.g. 1110 in SETUP > Account > advanced."),
                           QStringLiteral("SMTPs: Can't use port 25: ports below 1024 need root on Linux."),
                           QStringLiteral("Set SMTP \"Port Local\" to e.g. 1025 in SETUP > Account > advanced.")};
    const qsizetype first = position(rows.first());
    ASSERT_GE(first, 0) << records.texts().join('\n').toStdString();
    // The four rows come together: each port's error directly followed by where to change it.
    EXPECT_EQ(records.texts().mid(first, rows.size()), rows);
    // Only the two "Can't use port" rows are errors; the rows naming where to change the ports are
    // not.
    EXPECT_EQ(records.errors(), (QStringList{rows[0], rows[2]}));
    // The check comes before the modem is set up, so the simulator saw no terminal lines at all.
    EXPECT_TRUE(sim.terminalLines().isEmpty()) << "the modem was not set up";
    EXPECT_FALSE(inside(link).session().ComLanOpen());
    EXPECT_FALSE(station.mailServers().IsRunning());
    EXPECT_TRUE(run.status().setupEnabled);
}

TEST_F(RunControlTest, FailureInsideRunEndsStoppedWithTheLinkClosed)
{
    configure(clCom, mtTnc);
    // Access mode 2 makes RUN call InitTrx, which throws here.
    station.settings().setNumber(SettingId::mfcbxTrxAccess, 2);
    RunControl::RadioControlHooks radio;
    radio.InitTrx = [](StopToken) -> Task<> {
        throw std::runtime_error("radio port vanished");
        // The co_return makes the lambda a coroutine returning Task<>, so the exception is thrown
        // inside the task and not when the lambda is called.
        co_return;
    };
    run.setRadioControl(radio);
    run.setCmdLineData({false, kPeerCall, {}});
    runUntilSettled();

    EXPECT_EQ(run.runState(), RunState::Stopped);
    // The exception's message is logged after "RUN failed: ", and the run still closes the link,
    // stops the mail server and clears the command line.
    EXPECT_TRUE(records.errors().contains(QStringLiteral("RUN failed: radio port vanished")))
        << records.errors().join('\n').toStdString();
    EXPECT_FALSE(inside(link).session().ComLanOpen());
    EXPECT_FALSE(station.mailServers().IsRunning());
    EXPECT_FALSE(run.status().running);
    EXPECT_TRUE(run.cmdLineData().strCmdCall.isEmpty());
    EXPECT_TRUE(run.status().setupEnabled);
}
