/*
 * Runs ModemSession's initialisation and deinitialisation against a simulated modem through the
 * SimLinkTest fixture. Each test checks the terminal lines sent, their escaping and the timing
 * gaps between them, the identification stored in the link's device data and status, and the log
 * records and error texts. initialise() returns the identified model code, or 0 when the start
 * fails. Further tests cover startup files, stop tokens, refused and unanswered LAN connections,
 * TerminalAnswers line assembly, the receive entry, and naming a different serial number behind
 * the same port.
 */
#include "poll_machine.h"
#include "session_double.h"
#include "link_edits.h"
#include "sim_link_fixture.h"
#include "unanswered_port.h"
#include "user_notices.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <stdexcept>

#include <gtest/gtest.h>

namespace {

class ModemSessionTest : public SimLinkTest
{
};

// The fixed command list the mtKdx set-up sends, in this order, with a 100 ms gap after each (see
// the gaps of the first test).
const QList<QByteArray> kKdxSetup = {"TERM 0", "TNC 0", "FR MO 0", "REM 0", "BOX 0", "RLE 1", "ST 2",
                                     "L 0",    "KDX 4", "CHOB 0",  "CMSG 0", "LIN 128", "PD 0", "UML 0",
                                     "MO 2",   "AD 0",  "ARX 0",   "BC 0",   "MA 0",    "CWID", "KDXC 0"};

// Gives count copies of value, for runs of equal gaps.
QList<int> repeated(int value, int count)
{
    return QList<int>(count, value);
}

} // namespace

TEST_F(ModemSessionTest, KdxSetUpArrivesInOrderWithItsPauses)
{
    configure(mtKdx, SimKind::KdxHf);
    QSignalSpy resets(&session, &ModemSession::terminalStarting);

    EXPECT_EQ(initialise(), 5);

    // The three empty lines are the ESC CR lines named in the gap comment below.
    QList<QByteArray> expected = {"", "", ""};
    expected += kKdxSetup;
    expected += {"VER #", "SYS SERN"};
    // kdxTail ends the set-up with the level command. Model 5 gets "MYL 3"; a level-4 model gets
    // "MYL 4" (next test).
    expected += kdxTail("MYL 3");
    EXPECT_EQ(lineTexts(), expected);
    // The two identification queries go out unescaped, while the set-up lines from index 3 on are
    // escaped.
    EXPECT_FALSE(sim.terminalLines()[expected.indexOf("VER #")].escaped);
    EXPECT_FALSE(sim.terminalLines()[expected.indexOf("SYS SERN")].escaped);
    EXPECT_TRUE(sim.terminalLines()[3].escaped);
    // ESC CR; the exit frame and 250 ms; ESC CR; ESC CR; the set-up; 500 ms
    // before the identification, sent at once; 1000 ms for the answers; the tail.
    QList<int> gaps = {350, 100};
    // One 100 ms gap per set-up command, so the list grows with kKdxSetup.
    gaps += repeated(100, int(kKdxSetup.size()));
    gaps += {500, 0, 1000};
    gaps += repeated(100, 5);
    expectGaps(gaps);

    // The parsed identity lands in the device data: the model name, firmware, bios, attributes and
    // serial number of the simulated answer.
    const TDeviceData &d = inside(link).deviceData();
    EXPECT_EQ(d.astrKdxTyp, "KDX-Musb");
    EXPECT_EQ(d.astrKdxFirmVer, "3.12");
    EXPECT_EQ(d.astrKdxBiosVer, "1.05");
    EXPECT_EQ(d.astrKdxFirmAttr, "ATT");
    EXPECT_EQ(d.astrKdxSerNr, "4711");
    EXPECT_EQ(d.astrModemTyp, "KDX");
    EXPECT_EQ(d.astrMyCall, "DL1ABC");
    EXPECT_TRUE(session.ComLanOpen());
    EXPECT_EQ(link.dataMode(), dmTerminal);
    EXPECT_FALSE(session.terminalSetUpRunning());
    // terminalStarting fires once per initialisation run.
    EXPECT_EQ(resets.size(), 1);
    const QStringList logged = records.texts();
    for (const char *text : {"Open KDX control COM port... (COM1 / 38400)", "Initialize KDX Terminal parameters...",
                             "Try to read KDX Information...", "KDX-Musb found (bios:1.05 / firmware:3.12 -)",
                             "KDX serial number: 4711", "KDX initialization OK!"})
        EXPECT_TRUE(logged.contains(QString::fromLatin1(text))) << text;
    EXPECT_TRUE(records.errors().isEmpty()) << records.errors().join('\n').toStdString();
    // The identified modem reaches the windows with the link's status.
    const LinkStatus status = link.status();
    EXPECT_TRUE(status.identified);
    EXPECT_EQ(status.kind, &ModemKindOf(mtKdx));
    EXPECT_EQ(status.modelName, "KDX-Musb");
    EXPECT_FALSE(status.level4);
    EXPECT_FALSE(status.audioSamples);
}

TEST_F(ModemSessionTest, Level4ModelGetsItsOwnLevelAndAudioButton)
{
    configure(mtKdx, SimKind::KdxHf);
    // A lowercase "h" still maps to code 7 (see LowerCaseLetter in the parser table). 7 is a
    // level-4 code.
    sim.identity().modelLetter = "h";
    link.setReadAdw(true);

    EXPECT_EQ(initialise(), 7);
    EXPECT_TRUE(lineTexts().contains("MYL 4"));
    EXPECT_TRUE(session.IsLevel4Modem());
    EXPECT_TRUE(inside(link).IsLevel4Modem());
    const LinkStatus status = link.status();
    EXPECT_TRUE(status.identified);
    EXPECT_TRUE(status.level4);
    // audioSamples is checked here with setReadAdw(true) on a level-4 model.
    EXPECT_TRUE(status.audioSamples) << "the audio display is offered";
}

TEST_F(ModemSessionTest, StartupFileLinesGoFirstWithAPauseAfterEveryFifth)
{
    configure(mtKdx, SimKind::KdxHf);
    QByteArray file = "\xEF\xBB\xBF"; // a UTF-8 mark is honoured
    for (int i = 1; i <= 12; ++i)
        file += "EXTRA " + QByteArray::number(i) + (i == 7 ? "\n" : "\r\n");
    writeStartupFile(file);

    EXPECT_EQ(initialise(), 5);
    EXPECT_TRUE(records.contains(QStringLiteral("Loading \"term_startup.ini\"...")));

    // Two empty lines lead, then the twelve file lines, then the empty line that starts the set-up
    // proper.
    QList<QByteArray> expected = {"", ""};
    for (int i = 1; i <= 12; ++i)
        expected.append("EXTRA " + QByteArray::number(i));
    expected.append("");
    const QList<QByteArray> lines = lineTexts().mid(0, expected.size());
    EXPECT_EQ(lines, expected);
    const QList<TerminalLine> all = written.terminalLines();
    ASSERT_GE(all.size(), expected.size());
    for (int i = 2; i < 14; ++i)
        EXPECT_TRUE(all[i].escaped);
    // After the 250 ms of the exit frame: line gaps of 100 ms, 300 after the 5th and the 10th.
    const QList<int> gaps = {350, 100, 100, 100, 100, 100, 300, 100, 100, 100, 100, 300, 100, 100};
    // gaps[i] is the gap between lines i and i+1. The 300 ms gaps come after indexes 6 and 11
    // (EXTRA 5 and EXTRA 10), with no extra pause after the 12th. Each gap may be kTimerSlackMs
    // early or kLateMs late.
    for (int i = 0; i < gaps.size(); ++i) {
        const qint64 gap = all[i + 1].atMs - all[i].atMs;
        EXPECT_GE(gap, gaps[i] - kTimerSlackMs) << "before line " << i + 1;
        EXPECT_LE(gap, gaps[i] + kLateMs) << "before line " << i + 1;
    }
}

TEST_F(ModemSessionTest, StartupFileInTheCodePageAndEmptyLines)
{
    configure(mtKdx, SimKind::KdxHf);
    // Bytes above 0x7F pass through unchanged, an empty file line is sent as an empty line, and
    // "LAST" without a line ending is still sent.
    writeStartupFile("MYCALL \xC4\xD6\r\n\r\nLAST");

    EXPECT_EQ(initialise(), 5);
    const QList<QByteArray> lines = lineTexts();
    ASSERT_GE(lines.size(), 6);
    EXPECT_EQ(lines.mid(2, 4), QList<QByteArray>({"MYCALL \xC4\xD6", "", "LAST", ""}));
}

TEST_F(ModemSessionTest, KdxPacketRadioSetUp)
{
    configure(mtKdxPr, SimKind::KdxPr);
    // Letter "A" gives code 1, which this set-up returns.
    sim.identity().modelLetter = "A";

    EXPECT_EQ(initialise(), 1);
    // The mtKdxPr set-up sends "Q", "Q", "VN" instead of kKdxSetup and ends with "PAC". Its 7 gaps
    // cover its 8 lines.
    EXPECT_EQ(lineTexts(), QList<QByteArray>({"", "", "Q", "Q", "VN", "VER #", "SYS SERN", "PAC"}));
    expectGaps({350, 100, 100, 100, 500, 0, 1000});
    EXPECT_EQ(inside(link).deviceData().astrModemTyp, "KDX PR");
    EXPECT_EQ(inside(link).deviceData().astrKdxTyp, "KDX-M");
    EXPECT_TRUE(link.status().identified);
    EXPECT_EQ(link.status().kind, &ModemKindOf(mtKdxPr));
    EXPECT_TRUE(records.contains(QStringLiteral("KDX PR initialization OK!")));
}

TEST_F(ModemSessionTest, SentrelSetUp)
{
    configure(mtTnc, SimKind::Tnc);

    // The mtTnc set-up reports code 20, the code named without a letter in ModelTable.
    EXPECT_EQ(initialise(), 20);
    EXPECT_EQ(lineTexts(), QList<QByteArray>({"", "", "%V"}));
    EXPECT_TRUE(sim.terminalLines()[2].escaped);
    // 350 ms before "%V", then 600 ms for its answer.
    expectGaps({350, 600});
    // No host-mode exit frame: the Sentrel runs plain host mode and gets none.
    EXPECT_TRUE(sim.receivedFrames().isEmpty());
    EXPECT_EQ(inside(link).deviceData().astrKdxTyp, "Sentrel");
    EXPECT_EQ(inside(link).deviceData().astrKdxFirmVer, "1.5");
    EXPECT_EQ(inside(link).deviceData().astrModemTyp, "TNC");
    // astrMyCall comes from the parsed answer, not from the settings.
    EXPECT_EQ(inside(link).deviceData().astrMyCall, "KORTEX");
    EXPECT_TRUE(records.contains(QStringLiteral("Sentrel found (firmware:1.5)")));
    EXPECT_TRUE(records.contains(QStringLiteral("TNC initialization OK!")));
    EXPECT_TRUE(link.status().identified);
    EXPECT_EQ(link.status().kind, &ModemKindOf(mtTnc));
    EXPECT_FALSE(link.status().level4);
}

TEST_F(ModemSessionTest, SilentSentrelIsNotIdentified)
{
    configure(mtTnc, SimKind::Tnc);
    // With no answer, the parser's defaults are logged before the failure error, and the port is
    // closed again.
    sim.knobs().silentTerminal = true;

    EXPECT_EQ(initialise(), 0);
    EXPECT_TRUE(records.contains(QStringLiteral("unknown found (firmware:unknown)")));
    EXPECT_TRUE(records.errors().contains(
        QStringLiteral("TNC initialization failed: No answer from TNC on COM1 with 38400 baud!")));
    EXPECT_FALSE(session.ComLanOpen());
}

namespace {

// One identification answer form and its expected result.
struct IdentCase
{
    const char *name;
    QByteArray letter;
    // nullopt makes the simulation send no serial number line; the expected serialNumber is then
    // empty.
    std::optional<QByteArray> serial;
    // -1 leaves the identification answer whole. 12 and 8 match the lengths of "cmd: #0:E#1:" and
    // "cmd: #0:", and the firmware and model expected for them repeat ParseKdxInfo's results on
    // those lines.
    int truncate;
    quint8 model;
    QByteArray firmware;
    QByteArray serialNumber;
};

void PrintTo(const IdentCase &c, std::ostream *os)
{
    *os << c.name;
}

class ModemIdentificationOnTheWire : public ModemSessionTest, public ::testing::WithParamInterface<IdentCase>
{
};

const IdentCase kIdentCases[] = {
    {"Full", "E", QByteArray("4711"), -1, 5, "3.12", "4711"},
    {"LowerCase", "t", QByteArray("4711"), -1, 10, "3.12", "4711"},
    {"NoSerialNumber", "B", std::nullopt, -1, 2, "3.12", ""},
    {"TruncatedAfterModel", "E", QByteArray("4711"), 12, 5, "", "4711"},
    {"TruncatedInModel", "E", QByteArray("4711"), 8, 0, "unknown", "4711"},
    {"LetterG", "G", QByteArray("4711"), -1, 0, "3.12", "4711"},
    {"BlankAfterLetter", "E ", QByteArray("4711"), -1, 0, "3.12", "4711"},
};

} // namespace

TEST_P(ModemIdentificationOnTheWire, ReadsTheAnswerForms)
{
    const IdentCase &c = GetParam();
    configure(mtKdx, SimKind::KdxHf);
    sim.identity().modelLetter = c.letter;
    sim.identity().serialNumber = c.serial;
    sim.knobs().truncateVerAnswer = c.truncate;

    EXPECT_EQ(initialise(), c.model);
    EXPECT_EQ(inside(link).deviceData().astrKdxFirmVer, c.firmware);
    EXPECT_EQ(inside(link).deviceData().astrKdxSerNr, c.serialNumber);
    const QString failed = QStringLiteral("KDX initialization failed: No answer from KDX on COM1 with 38400 baud!");
    // Model 0 means the start failed: the failure error is logged and the port is closed. The
    // set-up still ran to "CSD 5" before the check.
    if (c.model == 0) {
        EXPECT_TRUE(records.errors().contains(failed));
        EXPECT_FALSE(session.ComLanOpen());
        EXPECT_TRUE(lineTexts().contains("CSD 5")) << "the set-up runs to its end before the check";
    } else {
        EXPECT_FALSE(records.errors().contains(failed));
        // On success the serial number is logged even when empty (NoSerialNumber).
        EXPECT_TRUE(records.contains(QStringLiteral("KDX serial number: ") + QString::fromLatin1(c.serialNumber)));
        EXPECT_TRUE(session.ComLanOpen());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ModemIdentificationOnTheWire, ::testing::ValuesIn(kIdentCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Using kFactoryCall as the call stops the start before anything is written. The run returns 0 in
// under a second and logs exactly one error. The identity left by an earlier run is reset to
// 0/"unknown"/"", and terminalSetUpRunning stays true.
TEST_F(ModemSessionTest, FactoryCallBlocksTheStart)
{
    configure(mtKdx, SimKind::KdxHf);
    settings.setText(SettingId::aedtKdxMyCall, ModemSession::kFactoryCall);
    editDevice(link, [&](TDeviceData &d) { d.bytKdxTyp = 5; }); // identified by an earlier run
    editDevice(link, [&](TDeviceData &d) { d.astrKdxTyp = "KDX-Musb"; });
    editDevice(link, [&](TDeviceData &d) { d.astrKdxSerNr = "4711"; });

    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(initialise(), 0);
    EXPECT_LT(timer.elapsed(), 1000);
    EXPECT_EQ(records.errors(), QStringList({QStringLiteral("Incorect mycall \"TOVKDX\", please check your setup!")}));
    EXPECT_FALSE(session.ComLanOpen());
    EXPECT_EQ(inside(link).deviceData().bytKdxTyp, 0);
    EXPECT_EQ(inside(link).deviceData().astrKdxTyp, "unknown");
    EXPECT_EQ(inside(link).deviceData().astrKdxSerNr, "");
    EXPECT_TRUE(written.writes().isEmpty());
    EXPECT_TRUE(session.terminalSetUpRunning());
}

TEST_F(ModemSessionTest, MissingPortIsAComError)
{
    configure(mtKdx, SimKind::KdxHf);
    // Port 200 has no simulated link behind it, so opening fails and the first error names COM200.
    settings.setNumber(SettingId::mfcbxKdxPort, 200); // no link, no default device

    EXPECT_EQ(initialise(), 0);
    ASSERT_FALSE(records.errors().isEmpty());
    EXPECT_EQ(records.errors().first(),
              QStringLiteral("KDX COM ERROR: COM200 with 38400 baud unavailable or in use by another application!"));
    EXPECT_FALSE(session.ComLanOpen());
}

TEST_F(ModemSessionTest, DeinitialisationLeavesAServersOfflineText)
{
    configure(mtKdx, SimKind::KdxHf);
    // The server flag adds "CMSG 1" and the "CTE" offline text to the deinitialisation. The
    // simulation stores that text as the connect text for callers.
    settings.setFlag(SettingId::mbtnServer, true);
    ASSERT_EQ(initialise(), 5);
    // Both record sets are cleared so that only the deinitialisation output is compared.
    sim.clearRecords();
    records.clear();
    QSignalSpy stopped(&session, &ModemSession::runStateShown);
    QSignalSpy servers(&session, &ModemSession::deinitialised);
    // setDeiniRun(true) is set before the run; the run is expected to clear it.
    inside(link).pollMachine().setDeiniRun(true);

    ASSERT_TRUE(runTask(session.DeinitialKdxTerminal({})));
    EXPECT_EQ(lineTexts(),
              QList<QByteArray>({"", "", "CMSG 1", "CTE -o-[TOVmail server temporary down]---"}));
    EXPECT_EQ(sim.connectTextForCallers(), "-o-[TOVmail server temporary down]---");
    EXPECT_EQ(records.texts(), QStringList({QStringLiteral("Deinitialize KDX Terminal parameters..."),
                                            QStringLiteral("KDX deinitialization OK!")}));
    ASSERT_EQ(stopped.size(), 1);
    EXPECT_FALSE(stopped[0][0].toBool());
    EXPECT_EQ(servers.size(), 1);
    EXPECT_FALSE(inside(link).pollMachine().bolDeiniRun());
    EXPECT_FALSE(session.terminalLeaveRunning());
    EXPECT_FALSE(session.ComLanOpen());
}

TEST_F(ModemSessionTest, DeinitialisationOfAPacketRadioClient)
{
    configure(mtKdxPr, SimKind::KdxPr);
    ASSERT_EQ(initialise(), 5);
    sim.clearRecords();
    ASSERT_TRUE(runTask(session.DeinitialKdxTerminal({})));
    // A packet-radio client is left with the same "Q", "Q", "VN" lines its set-up starts with.
    EXPECT_EQ(lineTexts(), QList<QByteArray>({"", "", "Q", "Q", "VN"}));
}

// STOP or close while the modem is left: the pauses go, the commands stay.
TEST_F(ModemSessionTest, AStopRequestSkipsOnlyTheDeinitialisationPauses)
{
    struct Case
    {
        TModemTyp kind;
        SimKind simKind;
        bool server;
        QList<QByteArray> lines;
    };
    const Case cases[] = {
        {mtKdx, SimKind::KdxHf, true, {"", "", "CMSG 1", "CTE -o-[TOVmail server temporary down]---"}},
        {mtKdxPr, SimKind::KdxPr, false, {"", "", "Q", "Q", "VN"}},
    };
    for (const Case &c : cases) {
        SimStation station;
        station.configure(c.kind, c.simKind);
        station.settings.setFlag(SettingId::mbtnServer, c.server);
        station.openAsIdentified(c.kind, c.simKind);
        station.written.clear();
        QSignalSpy stopped(&station.session, &ModemSession::runStateShown);
        // The stop is requested before the run starts, so every pause is skipped from the first
        // command on.
        StopSource stop;
        stop.request_stop();

        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(runTask(station.session.DeinitialKdxTerminal(stop.get_token())));
        // With its pauses the run takes 100 ms per command and 1000 ms at the end.
        EXPECT_LT(clock.elapsed(), 1000) << c.lines.last().constData();
        const QList<TerminalLine> lines = station.written.terminalLines();
        QList<QByteArray> texts;
        for (const TerminalLine &line : lines)
            texts.append(line.text);
        EXPECT_EQ(texts, c.lines);
        ASSERT_FALSE(lines.isEmpty());
        // The spread of line times stays under 100 ms per gap, so no 100 ms pause was kept.
        EXPECT_LT(lines.last().atMs - lines.first().atMs, 100 * (lines.size() - 1)) << c.lines.last().constData();
        EXPECT_TRUE(station.records.contains(QString::fromLatin1(ModemSession::kindName(c.kind) + " deinitialization OK!")));
        EXPECT_FALSE(station.session.ComLanOpen());
        EXPECT_EQ(stopped.size(), 1);
        // The modem read them all before the port closed.
        ASSERT_TRUE(QTest::qWaitFor([&] { return station.sim.terminalLines().size() >= c.lines.size(); }, 5000));
    }
}

TEST_F(ModemSessionTest, DeinitialisationWithTheLinkClosedStillShowsStopped)
{
    configure(mtKdx, SimKind::KdxHf);
    QSignalSpy stopped(&session, &ModemSession::runStateShown);
    QSignalSpy idle(&session, &ModemSession::linkIdle);

    // Deinitialising without a prior start writes and logs nothing, but still shows the stopped
    // state once and reports linkIdle twice.
    ASSERT_TRUE(runTask(session.DeinitialKdxTerminal({})));
    EXPECT_TRUE(records.texts().isEmpty()) << records.texts().join('\n').toStdString();
    EXPECT_EQ(stopped.size(), 1);
    EXPECT_EQ(idle.size(), 2);
    EXPECT_TRUE(sim.terminalLines().isEmpty());
}

TEST_F(ModemSessionTest, StopRequestEndsTheInitialisationAtOnce)
{
    configure(mtKdx, SimKind::KdxHf);
    StopSource stop;
    // The stop arrives 700 ms into the start. The run must end with 0 within 1.5 s and leave
    // answer capture off.
    QTimer::singleShot(700, [&] { stop.request_stop(); });
    QElapsedTimer timer;
    timer.start();
    const std::optional<quint8> model = runTask(session.InitialKdxTerminal(stop.get_token()));
    ASSERT_TRUE(model.has_value());
    EXPECT_EQ(*model, 0);
    EXPECT_LT(timer.elapsed(), 1500);
    EXPECT_FALSE(inside(link).terminalAnswers().capturing());
}

// --- the LAN link ------------------------------------------------------------

TEST_F(ModemSessionTest, LanLinkCarriesFfBothWaysAndSplitEscapes)
{
    configure(mtKdx, SimKind::KdxHf, clLan);
    // Every byte of the modem in its own write: each doubled $FF reaches the
    // client split across segments.
    sim.knobs().chunking = Chunking::ByteByByte;
    sim.knobs().chunkGapMs = 1;
    // The serial number holds two 0xFF bytes, and the startup line holds 0xFF and 0xFE. Both must
    // cross the LAN link unchanged in each direction.
    sim.identity().serialNumber = QByteArray("47\xFF\xFF" "11");
    writeStartupFile("REM \xFF\xFE end\r\n");

    EXPECT_EQ(initialise(), 5);
    EXPECT_EQ(inside(link).deviceData().astrKdxSerNr, QByteArray("47\xFF\xFF" "11"));
    EXPECT_TRUE(lineTexts().contains(QByteArray("REM \xFF\xFE end")));
    // The LAN address and port come from the settings the fixture applied.
    EXPECT_EQ(inside(link).deviceData().astrLanIP, "127.0.0.1");
    EXPECT_EQ(inside(link).deviceData().intLanPort, settings.number(SettingId::asedtKdxIpPort));
    EXPECT_TRUE(records.contains(QStringLiteral("Open KDX control LAN port... (127.0.0.1 / %1)")
                                     .arg(settings.number(SettingId::asedtKdxIpPort))));
    EXPECT_TRUE(session.ComLanOpen());
    EXPECT_TRUE(records.errors().isEmpty()) << records.errors().join('\n').toStdString();

    session.CloseComLan();
    EXPECT_FALSE(session.ComLanOpen());
}

TEST_F(ModemSessionTest, RefusedLanConnectionIsAnErrorEntry)
{
    // Listening and then closing gives a local port that is known to refuse connections.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 closedPort = probe.serverPort();
    probe.close();
    settings.setNumber(SettingId::mfcbxComLan, 1);
    settings.setText(SettingId::aedtKdxMyCall, "DL1ABC");
    settings.setText(SettingId::aedtKdxIp, "127.0.0.1");
    settings.setNumber(SettingId::asedtKdxIpPort, closedPort);
    link.applyLinkSettings(*settings.snapshot());

    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(initialise(), 0);
    // A refused connection must fail well within 3 s, with exactly one error that carries the
    // socket's reason text.
    EXPECT_LT(timer.elapsed(), 3000);
    ASSERT_EQ(records.errors().size(), 1);
    EXPECT_EQ(records.errors().first(),
              QStringLiteral("Connection refused LAN ERROR: \"127.0.0.1\" with port %1 unavailable or in use by "
                             "another application!")
                  .arg(closedPort));
    EXPECT_FALSE(session.ComLanOpen());
    // The socket must not be left in its connecting state after the failure.
    EXPECT_FALSE(inside(link).telKdx().isConnecting());
}

TEST_F(ModemSessionTest, UnansweredLanConnectionTimesOutWithoutBlocking)
{
    UnansweredPort unanswered;
    ASSERT_NE(unanswered.port(), 0);
    settings.setNumber(SettingId::mfcbxComLan, 1);
    settings.setText(SettingId::aedtKdxMyCall, "DL1ABC");
    settings.setText(SettingId::aedtKdxIp, "127.0.0.1");
    settings.setNumber(SettingId::asedtKdxIpPort, unanswered.port());
    link.applyLinkSettings(*settings.snapshot());
    // The 600 ms connect timeout bounds the wait on a port that never answers.
    session.setLanConnectTimeoutMs(600);

    // The event loop keeps turning while the connect waits.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(20);
    EXPECT_EQ(initialise(), 0);
    // At one tick per 20 ms, 15 ticks need at least 300 ms of a turning event loop during the
    // connect wait.
    EXPECT_GE(ticks, 15);
    ASSERT_EQ(records.errors().size(), 1);
    EXPECT_EQ(records.errors().first(),
              QStringLiteral("Connection timed out LAN ERROR: \"127.0.0.1\" with port %1 unavailable or in use by "
                             "another application!")
                  .arg(unanswered.port()));
    EXPECT_FALSE(session.ComLanOpen());
    EXPECT_FALSE(inside(link).telKdx().isConnecting());
}

TEST_F(ModemSessionTest, UndefinedLinkKindIsAProgramError)
{
    settings.setText(SettingId::aedtKdxMyCall, "DL1ABC");
    // clNil selects no transport, so the start returns 0 with exactly one error notice.
    editDevice(link, [&](TDeviceData &d) { d.ComLan = clNil; });
    QSignalSpy box(&inside(link).notices(), &UserNotices::notice);
    EXPECT_EQ(initialise(), 0);
    ASSERT_EQ(box.size(), 1);
    EXPECT_EQ(box[0][0].toInt(), UserNotices::mdtError);
    EXPECT_EQ(box[0][1].toString(), QStringLiteral("Program error, device ComLan not defined!!!"));
}

// --- terminal answers --------------------------------------------------------

TEST(TerminalAnswers, AssemblesCapturesAndShowsLines)
{
    TempProgramFolder folder;
    ProgramLog log{folder.path()};
    ModemLink link{log};
    TerminalAnswers &answers = inside(link).terminalAnswers();
    QSignalSpy shown(&link, &ModemLink::kdxTerminalText);
    link.setDataMode(dmTerminal);

    answers.startCapture();
    // The first chunk has no line end, so its text is joined with the next chunk into one line.
    inside(link).ProcessKdxRx("cmd: #0:E");
    inside(link).ProcessKdxRx("#1:3\r\n*** Hello\r\x1E" "Xnext\r\ncmd: \r" + QByteArray(100, 'a') + "\r");
    answers.stopCapture();
    inside(link).ProcessKdxRx("later\r");

    // Lines end at '\r', and a '\n' after it adds no empty line. Capture keeps each whole line:
    // "*** Hello", the "\x1E" "X" prefix and the empty "cmd: " all stay. 100 'a' are cut to 80.
    EXPECT_EQ(answers.capturedLines(),
              QList<QByteArray>({"cmd: #0:E#1:3", "*** Hello", "\x1E" "Xnext", "cmd: ", QByteArray(80, 'a')}));
    QStringList texts;
    for (const QList<QVariant> &args : shown)
        texts.append(args.at(0).toString());
    // The shown text drops the "*** " and "\x1E" "X" prefixes and skips "cmd: " with no fields.
    // "later", sent after stopCapture, is shown but not captured.
    EXPECT_EQ(texts, QStringList({"cmd: #0:E#1:3\r", "Hello\r", "next\r", QString(80, 'a') + '\r', "later\r"}));

    // With the command echo hidden, the next line is not shown: the count stays at 5.
    inside(link).queues().setCommandEchoHidden(true);
    inside(link).ProcessKdxRx("hidden\r");
    EXPECT_EQ(shown.size(), 5);

    link.setDataMode(dmNone);
    answers.startCapture();
    inside(link).ProcessKdxRx("dropped\r");
    EXPECT_TRUE(answers.capturedLines().isEmpty()) << "no terminal mode, nothing taken";
}

TEST(TerminalAnswers, ReceiveEntryTakesOnlyTheConfiguredLink)
{
    TempProgramFolder folder;
    ProgramLog log{folder.path()};
    ModemLink link{log};
    link.setDataMode(dmTerminal);
    inside(link).terminalAnswers().startCapture();

    // With clCom only comKdxReceiveCallBack input is taken; with clLan only telKdxDataAvailable
    // input is taken. The captured lines are therefore "com" and "lan2".
    editDevice(link, [&](TDeviceData &d) { d.ComLan = clCom; });
    inside(link).telKdxDataAvailable("lan\r");
    inside(link).comKdxReceiveCallBack("com\r");
    editDevice(link, [&](TDeviceData &d) { d.ComLan = clLan; });
    inside(link).comKdxReceiveCallBack("com2\r");
    inside(link).telKdxDataAvailable("lan2\r");
    EXPECT_EQ(inside(link).terminalAnswers().capturedLines(), QList<QByteArray>({"com", "lan2"}));
}

TEST(TerminalAnswers, AFailingReceiverDoesNotLeaveTheReceiveEntry)
{
    class FailingReceiver final : public SessionDouble
    {
    public:
        void dataReceived(const QByteArray &) override { throw std::runtime_error("bad input"); }
    };
    TempProgramFolder folder;
    ProgramLog log{folder.path()};
    LogRecorder records{log};
    ModemLink link{log};
    FailingReceiver receiver;
    link.setReceiver(&receiver);
    link.setDataMode(dmTerminal);
    inside(link).terminalAnswers().startCapture();
    // The thrown exception stays inside the receive entry: it is logged as a receive error, and
    // the line was captured anyway.
    EXPECT_NO_THROW(inside(link).comKdxReceiveCallBack("line\r"));
    EXPECT_EQ(records.errors(),
              QStringList({QStringLiteral("Receive error: bad input - rest of the received data dropped.")}));
    EXPECT_EQ(inside(link).terminalAnswers().capturedLines(), QList<QByteArray>({"line"}));
    // receiver is destroyed before link, so it is detached first to leave the link no pointer to
    // it.
    link.setReceiver(nullptr);
}

// The modem identified last is remembered: another one behind the same port
// (a re-pointed link, a swapped cable) is named with both serial numbers.
TEST_F(ModemSessionTest, AnotherModemThanBeforeIsNamed)
{
    configure(mtKdx, SimKind::KdxHf);
    const QString advice = QStringLiteral("COM1 leads to another modem: serial number 4712, before 4711.");
    struct Run
    {
        QByteArray serial;
        bool named;
    };
    // The first 4711 has nothing before it and the repeat matches, so neither is named. 4712 is
    // named against 4711. The second 4712 matches the remembered one and is not named.
    const Run runs[] = {{"4711", false}, {"4711", false}, {"4712", true}, {"4712", false}};
    for (const Run &run : runs) {
        SCOPED_TRACE(run.serial.toStdString());
        sim.identity().serialNumber = run.serial;
        records.clear();
        ASSERT_EQ(initialise(), 5);
        EXPECT_EQ(records.contains(advice), run.named) << records.texts().join('\n').toStdString();
        // The port is closed after each run, so every initialise opens and identifies afresh.
        session.CloseComLan();
    }
}
