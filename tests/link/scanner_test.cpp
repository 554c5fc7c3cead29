/*
 * Drives the Scanner against a ModemLink whose serial side is recorded and whose clock is fake,
 * with radio control replaced by hooks that record each tuning and antenna text. Each test writes
 * a scan list file, loads it through FrequencyLists, presses the scan button and then fires the
 * dwell and release timers by hand, so no real time passes. When the radio is reached over its own
 * port, tuning goes straight through the hooks. In modem access the scanner first queues a %W0
 * command and waits for the modem's answer and the radio-port acknowledgement, and the release
 * timer then queues %W1.
 */
#include "fake_clock.h"
#include "link_edits.h"
#include "frequency_lists.h"
#include "host_answers.h"
#include "log_recorder.h"
#include "modem_link.h"
#include "session_double.h"
#include "poll_machine.h"
#include "program_log.h"
#include "recording_transport.h"
#include "scanner.h"
#include "session_double.h"
#include "settings.h"
#include "temp_program_folder.h"
#include "trx_settings.h"

#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Values stored in SettingId::mfcbxTrxAccess; the radio hook below checks for kAccessKdx to decide
// whether its CAT bytes go through the modem.
constexpr int kAccessKdx = 1;
constexpr int kAccessCom = 2;
// Bytes each tuning adds; 11 bytes at 4800 baud match the 100 ms release interval in the second
// test and in the first row of the interval table.
constexpr int kCatBytes = 11;

class ScannerTest : public ::testing::Test
{
protected:
    // Sets up a scan over the radio's own port: dwell 0 so every tick may tune, TRX control marked
    // running at 4800 baud, and the link in normal data mode with its framer started. Signals are
    // collected into lists so tests compare whole sequences.
    ScannerTest()
    {
        inside(link).setClock(clock);
        inside(link).setSerialTransport(&serial);
        link.setReceiver(&above);
        ConnectScannerToLink(scanner, link);
        link.setDataMode(dmNormal);
        inside(link).framer().startProtocol();
        editDevice(link, [&](TDeviceData &d) { d.intScanDWell = 0; });
        settings.setNumber(SettingId::mfcbxTrxAccess, kAccessCom);
        trx.bolTrxRun = true;
        trx.intBaud = 4800;
        // Radio control as it counts and, through the modem, queues its CAT bytes.
        scanner.setRadioHooks(
            [this](const QByteArray &rx, const QByteArray &tx) {
                tuned << QString::fromLatin1(rx + "|" + tx);
                // Counted on every tuning in either access mode.
                trx.intCntTxBytes += kCatBytes;
                // Only in modem access do the bytes reach the link, on channel 253, as a
                // radio-port item whose acknowledgement starts the release timer; over COM access
                // nothing is queued and the release timer starts at once.
                if (settings.number(SettingId::mfcbxTrxAccess) == kAccessKdx)
                    link.AddKdxData(253, QByteArray(kCatBytes, 'c'));
            },
            [this](const QByteArray &text) { antennas << QString::fromLatin1(text); });
        QObject::connect(&scanner, &Scanner::scanTimerChanged,
                         [this](int seconds) { labels << QStringLiteral("%1 s").arg(seconds); });
        QObject::connect(&scanner, &Scanner::scanEntrySelected, [this](int i) { selected << i; });
        QObject::connect(&scanner, &Scanner::scanGlowChanged, [this](bool blue) { glows << blue; });
    }

    // Each line holds a quoted frequency, a flag where "1" marks an active entry, and a text the
    // scanner hands to the antenna hook. The recorder is cleared afterwards so log checks only see
    // lines written after loading.
    void setScanList(const QByteArray &bytes)
    {
        QFile file(folder.filePath(QStringLiteral("scan.dat")));
        // A fatal assertion in this void helper returns only from the helper, not from the test.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        lists.LoadQrgScanToView();
        recorder.clear();
    }

    // Renders each queued command as channel:text, e.g. channel 4 with %W0 gives "4:%W0", so a
    // whole queue compares in one expectation.
    QList<QByteArray> commandsQueued() const
    {
        QList<QByteArray> commands;
        for (const TxCommandItem &item : inside(link).queues().commands())
            commands << QByteArray::number(item.channel) + ":" + item.command;
        return commands;
    }

    // Members are built in this order and later ones take earlier ones: the log needs folder and
    // clock, the link needs log and settings, the scanner needs link, lists and trx.
    TempProgramFolder folder;
    FakeClock clock;
    ProgramLog log{folder.path(), clock};
    LogRecorder recorder{log};
    Settings settings{folder.path()};
    SessionDouble above; // the mail session
    ModemLink link{log, settings};
    RecordingTransport serial;
    FrequencyLists lists{log, folder.path()};
    TTrxSettings trx;
    Scanner scanner{link, lists, trx};
    QStringList tuned;
    QStringList antennas;
    QStringList labels;
    QList<int> selected;
    QList<bool> glows;
};

// The middle entry is inactive, so the scans below tune only the first and third.
const QByteArray kThreeEntries = "\"03600000\";\"1\";\"A #:A1\"\r\n"
                                 "\"07050000\";\"0\";\"B\"\r\n"
                                 "\"14100000\";\"1\";\"C #:A3\"\r\n";

} // namespace

// With a dwell of 5 the label counts 5 down to 0 over six ticks, the first run by scanClick
// itself, and only the tick that reaches 0 tunes to the first active entry and passes its text to
// the antenna hook.
TEST_F(ScannerTest, DwellCountsDownAndTheFrequencyChangesAtZero)
{
    editDevice(link, [&](TDeviceData &d) { d.ModemTyp = mtTnc; });
    editDevice(link, [&](TDeviceData &d) { d.intScanDWell = 5; });
    setScanList(kThreeEntries);

    scanner.scanClick(); // runs the first tick at once
    EXPECT_TRUE(scanner.isRunning());
    EXPECT_EQ(recorder.texts().first(), QStringLiteral("Turned scanner on..."));
    for (int tick = 0; tick < 4; ++tick)
        scanner.timScanNewTimer();
    EXPECT_TRUE(tuned.isEmpty());
    scanner.timScanNewTimer();
    EXPECT_EQ(labels, (QStringList{"5 s", "4 s", "3 s", "2 s", "1 s", "0 s"}));
    EXPECT_EQ(tuned, QStringList{"03600000|"});
    EXPECT_EQ(antennas, QStringList{"A #:A1"});
    EXPECT_EQ(scanner.intScanTimer(), 0);
    EXPECT_TRUE(scanner.isRunning());
}

// With dwell 0 every tick tunes. Four ticks select 0, then 1 and 2 in one tick as the inactive
// entry is passed over, then wrap: six selections, four tunings, ending on index 2.
TEST_F(ScannerTest, ActiveEntriesAreVisitedInTurnAndTheIndexWraps)
{
    editDevice(link, [&](TDeviceData &d) { d.ModemTyp = mtKdxPr; });
    setScanList(kThreeEntries);
    scanner.scanClick();
    for (int tick = 0; tick < 3; ++tick)
        scanner.timScanNewTimer();
    EXPECT_EQ(tuned, (QStringList{"03600000|", "14100000|", "03600000|", "14100000|"}));
    EXPECT_EQ(selected, (QList<int>{0, 1, 2, 0, 1, 2}));
    EXPECT_EQ(lists.selectedQrgScanIndex(), 2);
    EXPECT_EQ(recorder.textsOfType(QLatin1Char('2')), QStringList()); // advanced entries are off
    // Over the radio's own port the release timer starts at once.
    EXPECT_TRUE(scanner.timScanAcceptRelease().isActive());
    // 100 = 4 × 25, from 11 CAT bytes at 4800 baud and no extra art value.
    EXPECT_EQ(scanner.timScanAcceptRelease().interval(), 100);
}

// Both entries are inactive: one pass selects each once and tunes nothing, so even in modem access
// no CAT bytes are queued and the release timer starts straight away.
TEST_F(ScannerTest, NoActiveEntryNeverTunesButReleasesAgain)
{
    editDevice(link, [&](TDeviceData &d) { d.ModemTyp = mtKdxPr; });
    settings.setNumber(SettingId::mfcbxTrxAccess, kAccessKdx);
    setScanList("\"03600000\";\"0\";\"\"\r\n\"07050000\";\"0\";\"\"\r\n");
    scanner.scanClick();
    EXPECT_TRUE(tuned.isEmpty());
    EXPECT_EQ(selected, (QList<int>{0, 1}));
    // Nothing went to the modem's radio port, so no acknowledgement will come.
    EXPECT_FALSE(inside(link).hostMode().bolDoScanSetFinish);
    EXPECT_TRUE(scanner.timScanAcceptRelease().isActive());
}

// Covers three ways the scanner stops itself: an empty list, TRX control not running, and the poll
// machine's scanAndAudioSwitchedOff signal while the switch is down.
TEST_F(ScannerTest, ScannerSwitchesItselfOffWithoutListOrRadio)
{
    QSignalSpy down(&scanner, &Scanner::scanDownChanged);
    scanner.scanClick();
    EXPECT_EQ(recorder.texts(), (QStringList{"Turned scanner on...", "No scan frequency defined!",
                                             "Turned scanner off..."}));
    EXPECT_FALSE(scanner.scanDown());
    EXPECT_FALSE(scanner.isRunning());
    ASSERT_EQ(down.size(), 2);
    EXPECT_FALSE(down.last().at(0).toBool());

    setScanList(kThreeEntries);
    trx.bolTrxRun = false;
    scanner.scanClick();
    EXPECT_EQ(recorder.textsOfType(QLatin1Char('2')), QStringList{"No TRX control running!"});
    EXPECT_FALSE(scanner.isRunning());

    // The poll machine's de-initialisation releases a switch that is down.
    trx.bolTrxRun = true;
    scanner.setScanDown(true);
    ASSERT_TRUE(scanner.isRunning());
    emit inside(link).pollMachine().scanAndAudioSwitchedOff();
    EXPECT_FALSE(scanner.scanDown());
    EXPECT_FALSE(scanner.isRunning());
}

// An answer of "0" keeps the frequency and sets glow false; "1" tunes, sets glow true and marks
// bolDoScanSetFinish. Only the empty answer on channel 253 to the sent CAT bytes clears that mark
// and starts the release timer, whose 150 ms is 100 plus intScanART 50.
TEST_F(ScannerTest, KdxAsksTheModemAndReleasesAfterTheRadioPortAcknowledges)
{
    settings.setNumber(SettingId::mfcbxTrxAccess, kAccessKdx);
    editDevice(link, [&](TDeviceData &d) { d.intScanART = 50; });
    above.facts.myCall = "DL0XYZ";
    setScanList(kThreeEntries);

    scanner.scanClick();
    EXPECT_TRUE(tuned.isEmpty()); // the modem decides first
    ASSERT_EQ(commandsQueued(), QList<QByteArray>{"4:%W0"});

    // "0": a call is coming in; the frequency stays and the panel turns green.
    ASSERT_TRUE(inside(link).SendNextCommand());
    inside(link).ProcessKdxRx(crcAnswer(textBody(4, 1, "0")));
    EXPECT_TRUE(tuned.isEmpty());
    EXPECT_FALSE(glows.last());

    // The next dwell asks again; now the change is possible.
    inside(link).setScanStop(false);
    scanner.timScanNewTimer();
    ASSERT_TRUE(inside(link).SendNextCommand());
    inside(link).ProcessKdxRx(crcAnswer(textBody(4, 1, "1")));
    EXPECT_EQ(tuned, QStringList{"03600000|"});
    EXPECT_TRUE(glows.last());
    EXPECT_TRUE(inside(link).hostMode().bolDoScanSetFinish);
    EXPECT_FALSE(scanner.timScanAcceptRelease().isActive());

    ASSERT_TRUE(inside(link).SendNextData());
    inside(link).ProcessKdxRx(crcAnswer(body(253, 0, {})));
    EXPECT_FALSE(inside(link).hostMode().bolDoScanSetFinish);
    ASSERT_TRUE(scanner.timScanAcceptRelease().isActive());
    EXPECT_EQ(scanner.timScanAcceptRelease().interval(), 150);

    scanner.timScanAcceptReleaseTimer();
    EXPECT_FALSE(scanner.timScanAcceptRelease().isActive());
    EXPECT_EQ(commandsQueued(), QList<QByteArray>{"4:%W1"});
}

TEST_F(ScannerTest, PacketRadioKeepsTheFrequencyWhileAPeerIsThere)
{
    editDevice(link, [&](TDeviceData &d) { d.ModemTyp = mtKdxPr; });
    above.facts.myCall = "DL0XYZ";
    above.facts.peerNamed = true; // "DL1ABC" called
    setScanList(kThreeEntries);
    scanner.scanClick();
    EXPECT_TRUE(tuned.isEmpty());
    EXPECT_TRUE(inside(link).hostMode().bolScanStop);
    EXPECT_FALSE(glows.last());

    // The release of a tuning gives the modem this station's call again.
    scanner.timScanAcceptReleaseTimer();
    const QList<QByteArray> commands = commandsQueued();
    ASSERT_EQ(commands.size(), 2);
    EXPECT_TRUE(commands[0].endsWith("IDL0XYZ"));
    EXPECT_TRUE(commands[1].endsWith("IDL0XYZ"));
}

// Every row fits interval = 4 × ms + art, where ms is bytes × 11 × 1000 / baud rounded half to
// even and raised to at least 1; e.g. 11 bytes at 4800 give 25.2, rounded to 25, so 100. Zero
// bytes or zero baud give the floor of 4.
TEST(ScannerRelease, IntervalFromCatBytesAndBaud)
{
    struct Case
    {
        int bytes, baud, art, interval;
    };
    const Case cases[] = {
        {11, 4800, 0, 100},   // 25.2 ms rounds to 25
        {1, 115200, 0, 4},    // 0.1 ms rounds to 0, raised to 1
        {1, 115200, 250, 254},
        {5, 11000, 0, 20},    // exactly 5 ms
        {0, 4800, 0, 4},
        {11, 0, 0, 4},        // no rate: no endless wait
    };
    for (const Case &c : cases)
        EXPECT_EQ(Scanner::AcceptReleaseInterval(c.bytes, c.baud, c.art), c.interval)
            << c.bytes << " bytes at " << c.baud;
    // Halves go to the even neighbour: 16.5 ms gives 16, 5.5 ms gives 6.
    EXPECT_EQ(Scanner::AcceptReleaseInterval(3, 2000, 0), 4 * 16);
    EXPECT_EQ(Scanner::AcceptReleaseInterval(1, 2000, 0), 4 * 6);
}
