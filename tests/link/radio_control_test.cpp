/*
 * Exercises RadioControl, which drives a radio's CAT port and an antenna switch either on its own
 * serial ports or through the modem link. The fixture links two pseudo-terminals as COM3 and COM4.
 * It picks a model and an access mode through the settings, then runs InitTrx and DeinitTrx as
 * tasks. Bytes are checked on three paths: the radio side of the pty, the link's transmit queues,
 * and the simulated modem's received frames. Frames sent through the modem stay queued until the
 * poll machine enters host mode, and the tests read them after that. Log records, monitor lines
 * and signals show how each start, tune and stop went.
 */
#include "radio_control.h"
#include "link_edits.h"

#include "cat_frames.h"
#include "hex_forms.h"
#include "host_mode_data.h"
#include "poll_machine.h"
#include "sim_link_fixture.h"

#include <QElapsedTimer>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// The COM numbers the radio and antenna ptys are linked as, which go into the port settings.
constexpr int kTrxCom = 3;
constexpr int kAntCom = 4;
// The longest wait, in milliseconds, for bytes or log lines to turn up.
constexpr int kWaitMs = 5000;

// Values written into mfcbxTrxAccess: kOff for no control, kKdx for the modem's radio port, kCom
// for the radio's own serial port.
enum Access { kOff = 0, kKdx = 1, kCom = 2 };
// Values for mfcbxTrxVcc, which pick the serial lines used to supply the radio.
enum Vcc { kVccNone = 0, kVccDtr = 1, kVccRts = 2, kVccBoth = 3 };

// Model indexes of the table.
constexpr quint8 kFuruno = 2;
constexpr quint8 kIc703 = 3;
constexpr quint8 kIcF8101 = 22;
constexpr quint8 kIcM710 = 23;
constexpr quint8 kKenwood = 30;
constexpr quint8 kThrane4000 = 31;
constexpr quint8 kFt817 = 36;

QByteArray hex(const char *text)
{
    // Unwraps the converted bytes, so a typo in a test's hex text fails at once rather than
    // sending wrong bytes.
    return HexToAnsi(text).value();
}

// Radio control on a station with its own modem link; the radio and the
// antenna switch are pseudo-terminals linked as COM3 and COM4, the modem a
// simulated one when a test needs it.
class RadioControlTest : public SimLinkTest
{
protected:
    // The monitor connection gathers every trxDataText line, in order, for the tests to check.
    RadioControlTest()
    {
        ConnectRadioControlToLink(radio, link);
        EXPECT_TRUE(radioPty.linkAsComPort(folder.path(), kTrxCom));
        EXPECT_TRUE(antPty.linkAsComPort(folder.path(), kAntCom));
        settings.setNumber(SettingId::mfcbxTrxPort, kTrxCom);
        settings.setFlag(SettingId::mbtnTrxIni, true);
        QObject::connect(&radio, &RadioControl::trxDataText,
                         [this](const QString &text, LineKind kind) { monitorLines.append({text, kind}); });
    }

    void selectRadio(quint8 model, Access access, quint8 civAddr = 0)
    {
        settings.setNumber(SettingId::mfcbxTrxTyp, model);
        settings.setNumber(SettingId::asedtIcomAdr_, civAddr);
        // The model is applied before the access mode is set.
        radio.applyTrxModel(true);
        settings.setNumber(SettingId::mfcbxTrxAccess, access);
    }

    void setAntennaPort(int number) { settings.setNumber(SettingId::bytAntPort, number); }

    bool init()
    {
        // With no stop token, the start runs to its end unless runTask gives up. Then the result
        // is empty, and the test fails and counts it as a refused start.
        const std::optional<bool> result = runTask(radio.InitTrx({}));
        EXPECT_TRUE(result.has_value()) << "InitTrx did not end";
        return result.value_or(false);
    }

    // This checks only that the stop task ended, not the result it gave.
    void deinit() { EXPECT_TRUE(runTask(radio.DeinitTrx({}))); }

    // Reads from the radio's side until `expected` has come.
    QByteArray readRadio(const QByteArray &expected)
    {
        // The byte count is taken from the expected text, so a short answer shows up as a failed
        // comparison.
        return radioPty.readMaster(expected.size(), kWaitMs);
    }

    QByteArray joined(const TrxCatSteps &steps) const
    {
        QByteArray all;
        for (const TrxCatStep &s : steps)
            all += s.bytes;
        return all;
    }

    struct MonitorLine
    {
        QString text;
        LineKind kind;
    };

    PtyPair radioPty;
    PtyPair antPty;
    // Declared after the ptys and before trx. trx is bound from radio.trxSettings(), so radio must
    // already be built, which the declaration order makes sure of.
    RadioControl radio{link, settings};
    const TTrxSettings &trx = radio.trxSettings();
    QList<MonitorLine> monitorLines;
};

// --- the radio's own serial port ------------------------------------------------

TEST_F(RadioControlTest, OwnPortStartTuneAndStop)
{
    // Kenwood on the radio's own port: the port opens at 4800 baud, and with mbtnTrxIni on, the
    // start frames are written before the init ends.
    selectRadio(kKenwood, kCom);
    ASSERT_TRUE(init());
    EXPECT_TRUE(trx.bolTrxRun);
    EXPECT_TRUE(radio.comTrx().PortOpen());
    EXPECT_EQ(radio.comTrx().Baud(), 4800u);
    EXPECT_EQ(records.texts(), QStringList({"TRX:Try to initialize radio control...",
                                            "TRX:Open radio control com port... (COM3 / 4800 Baud / KENWOOD / KENWOOD)",
                                            "TRX:Initialize radio control...",
                                            "TRX:Radio control initialization OK!"}));
    const QByteArray start = ";;AI0;MD2;GT001;FT0;FR0;";
    EXPECT_EQ(readRadio(start), start);
    EXPECT_EQ(trx.intCntTxBytes, start.size());

    QSignalSpy shown(&radio, &RadioControl::frequencySet);
    const qint32 countedBefore = trx.intCntTxBytes;
    // Spaces around the text are dropped. 07050000 reads as 7.05 MHz, and QrgDigits(7.05, 5, 6)
    // gives 00007050000, so the frame is FA, eleven digits and a semicolon, which is 14 bytes.
    radio.SetTrxQrgStr(" 07050000 ");
    EXPECT_EQ(readRadio("FA00007050000;"), QByteArray("FA00007050000;"));
    EXPECT_EQ(trx.intCntTxBytes - countedBefore, 14);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_DOUBLE_EQ(shown.at(0).at(0).toDouble(), 7.05);
    EXPECT_DOUBLE_EQ(link.extQrgLastSet(), 7.05);

    records.clear();
    QElapsedTimer clock;
    clock.start();
    deinit();
    // Stopping waits at least kClosePauseMs before it closes the port; 10 ms is allowed for timer
    // slack.
    EXPECT_GE(clock.elapsed(), RadioControl::kClosePauseMs - 10);
    EXPECT_FALSE(trx.bolTrxRun);
    EXPECT_FALSE(radio.comTrx().PortOpen());
    EXPECT_EQ(records.texts(), QStringList({"TRX:Deinitialize radio control...", "TRX:Close radio control com port..."}));
}

TEST_F(RadioControlTest, FamilyLineSettingsReplaceEightNOneOnTheOwnPort)
{
    struct Case
    {
        quint8 model;
        quint8 dataBits;
        TParity parity;
        TStopBit stopBits;
        THandshakeMode handshake;
    };
    // Each model sets its own data bits, parity, stop bits and handshake in place of 8N1. Every
    // model reads raw.
    const Case cases[] = {
        {0, 8, ptNONE, sbONE, hmSOFT},    // BARRETT
        {kFuruno, 7, ptEVEN, sbTWO, hmOFF},
        {27, 7, ptEVEN, sbONE, hmOFF},    // JRC
        {kThrane4000, 8, ptODD, sbONE, hmOFF},
        {kFt817, 8, ptNONE, sbTWO, hmOFF}, // YAESU 5B1
        {33, 8, ptNONE, sbTWO, hmOFF},    // YAESU 5B2
        {34, 8, ptNONE, sbONE, hmHARD},   // YAESU A
        {kKenwood, 8, ptNONE, sbONE, hmOFF},
    };
    settings.setFlag(SettingId::mbtnTrxIni, false);
    for (const Case &c : cases) {
        // The same fixture starts and stops every model in turn, so each case also checks that a
        // stop leaves the port ready for the next start.
        selectRadio(c.model, kCom);
        ASSERT_TRUE(init()) << int(c.model);
        const TComPort &port = radio.comTrx();
        EXPECT_EQ(port.DataBits(), c.dataBits) << int(c.model);
        EXPECT_EQ(port.Parity(), c.parity) << int(c.model);
        EXPECT_EQ(port.StopBits(), c.stopBits) << int(c.model);
        EXPECT_EQ(port.HandshakeMode(), c.handshake) << int(c.model);
        EXPECT_EQ(port.ReceiveMode(), rmRAW);
        deinit();
    }
}

TEST_F(RadioControlTest, SupplyLinesAreSwitchedAndGivenASecondBeforeAnyStartFrame)
{
    struct Case
    {
        Vcc vcc;
        bool dtr;
        bool rts;
        bool waits;
    };
    // Without supply the lines stay as the open left them (both on, no handshake).
    const Case cases[] = {
        {kVccNone, true, true, false},
        {kVccDtr, true, false, true},
        {kVccRts, false, true, true},
        {kVccBoth, true, true, true},
    };
    for (const Case &c : cases) {
        selectRadio(kKenwood, kCom);
        settings.setNumber(SettingId::mfcbxTrxVcc, c.vcc);
        QElapsedTimer sinceOpen;
        // OnPortOpen starts the clock, and the first OnTx reads it, which gives the gap between
        // opening the port and the first start frame.
        const QMetaObject::Connection opened =
            QObject::connect(&radio.comTrx(), &TComPort::OnPortOpen, [&] { sinceOpen.start(); });
        qint64 firstFrameAt = -1;
        const QMetaObject::Connection sent = QObject::connect(&radio.comTrx(), &TComPort::OnTx, [&] {
            if (firstFrameAt < 0)
                firstFrameAt = sinceOpen.elapsed();
        });
        ASSERT_TRUE(init());
        EXPECT_EQ(radio.comTrx().DtrState(), c.dtr) << c.vcc;
        EXPECT_EQ(radio.comTrx().RtsState(), c.rts) << c.vcc;
        if (c.waits)
            EXPECT_GE(firstFrameAt, RadioControl::kSupplyPauseMs - 10) << c.vcc;
        else
            EXPECT_LT(firstFrameAt, RadioControl::kSupplyPauseMs / 2) << c.vcc;
        // The lambdas hold references to this pass's locals, so they are disconnected before those
        // locals go out of scope at the end of the pass.
        QObject::disconnect(opened);
        QObject::disconnect(sent);
        deinit();
        // Drains what the radio side received, so the next pass's reads do not see these frames.
        radioPty.readMasterAvailable();
    }
}

TEST_F(RadioControlTest, RadioPortThatCannotBeOpenedFailsTheStart)
{
    selectRadio(kKenwood, kCom);
    // COM9 points at a path that does not exist, so opening it fails.
    ASSERT_TRUE(PtyPair::linkDeviceAsComPort(folder.path(), 9, folder.filePath("gone")));
    settings.setNumber(SettingId::mfcbxTrxPort, 9); // no device behind COM9
    setAntennaPort(kAntCom);
    QSignalSpy buttons(&radio, &RadioControl::antennaSwitchOffered);
    EXPECT_FALSE(init());
    EXPECT_FALSE(trx.bolTrxRun);
    const QStringList errors = records.errors();
    ASSERT_GE(errors.size(), 2);
    EXPECT_EQ(errors.first(), "TRX:Radio control error: COM9 unavailable or in use by another application!");
    EXPECT_EQ(errors.last(), "TRX:Radio control initialization ERROR!");
    // The antenna port is set, but it is neither opened nor offered when the radio port fails.
    EXPECT_FALSE(radio.comAnt().PortOpen());
    EXPECT_TRUE(buttons.isEmpty());
    // No close message is logged, because the port never opened.
    EXPECT_FALSE(records.contains("TRX:Close radio control com port..."));
}

TEST_F(RadioControlTest, AccessOffMeansManualOperation)
{
    selectRadio(kKenwood, kOff);
    setAntennaPort(kAntCom);
    // The start still reports success, but nothing runs and no port is opened.
    EXPECT_TRUE(init());
    EXPECT_FALSE(trx.bolTrxRun);
    EXPECT_FALSE(radio.comTrx().PortOpen());
    EXPECT_FALSE(radio.comAnt().PortOpen());
    EXPECT_EQ(records.texts().last(), "TRX:No radio control selected, manual operation only!");

    // Tuning by hand still counts and shows, but sends nothing.
    radio.SetTrxQrgStr("14070000");
    // 14 is the length of the Kenwood FA frame for 14.07 MHz, so the frame is still built and
    // counted.
    EXPECT_EQ(trx.intCntTxBytes, 14);
    EXPECT_DOUBLE_EQ(trx.extQrgLastSet, 14.07);
    EXPECT_EQ(inside(link).queues().dataCount(), 0);
}

TEST_F(RadioControlTest, CatStringWhileTheRadioPortIsClosedIsOnlyCounted)
{
    selectRadio(kKenwood, kCom);
    // The bytes are counted even though the port is not open, but nothing is written and nothing
    // is shown.
    radio.SendTrxData("FA;");
    EXPECT_EQ(trx.intCntTxBytes, 3);
    EXPECT_TRUE(radioPty.readMaster(1, 200).isEmpty());
    EXPECT_TRUE(monitorLines.isEmpty());
}

TEST_F(RadioControlTest, NmeaReleaseSentenceGetsItsSecondBeforeThePortCloses)
{
    // IC-M710 at address 0x01 sends an NMEA release sentence when it stops.
    selectRadio(kIcM710, kCom, 0x01);
    settings.setFlag(SettingId::mbtnTrxIni, false); // released whatever that setting
    ASSERT_TRUE(init());
    QElapsedTimer clock;
    clock.start();
    deinit();
    // The stop waits a second after the release sentence and then the close pause, so it takes at
    // least 1000 ms plus kClosePauseMs.
    EXPECT_GE(clock.elapsed(), 1000 + RadioControl::kClosePauseMs - 10);
    const QByteArray release = NmeaSentence("$PICOA,90,01,REMOTE,OFF");
    EXPECT_EQ(readRadio(release), release);
    EXPECT_FALSE(records.contains("TRX:Deinitialize radio control..."));
    EXPECT_TRUE(records.contains("TRX:Close radio control com port..."));
}

TEST_F(RadioControlTest, StopDuringTheStartClosesEverything)
{
    selectRadio(kKenwood, kCom);
    settings.setNumber(SettingId::mfcbxTrxVcc, kVccBoth);
    setAntennaPort(kAntCom);
    StopSource stop;
    // With both supply lines on, the start pauses for kSupplyPauseMs after opening, and the stop
    // lands 200 ms into that pause.
    QTimer::singleShot(200, [&] { stop.request_stop(); }); // during the supply pause
    QElapsedTimer clock;
    clock.start();
    const std::optional<bool> result = runTask(radio.InitTrx(stop.get_token()));
    // The start ends early instead of waiting out the supply pause, returns false and closes both
    // ports.
    EXPECT_LT(clock.elapsed(), RadioControl::kSupplyPauseMs);
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(*result);
    EXPECT_FALSE(trx.bolTrxRun);
    EXPECT_FALSE(radio.comTrx().PortOpen());
    EXPECT_FALSE(radio.comAnt().PortOpen());
}

TEST_F(RadioControlTest, AStartWaitsForAStopStillRunning)
{
    selectRadio(kKenwood, kCom);
    settings.setFlag(SettingId::mbtnTrxIni, false);
    ASSERT_TRUE(init());
    // startDeinitTrx starts a stop without waiting for it, so the start below runs while that stop
    // is still pending.
    radio.startDeinitTrx();
    EXPECT_TRUE(radio.deinitRunning());
    ASSERT_TRUE(init()); // the old stop must not close the new port
    EXPECT_FALSE(radio.deinitRunning());
    // Waits past the close pause, so a delayed close from the old stop would have happened by now.
    QTest::qWait(RadioControl::kClosePauseMs + 100);
    EXPECT_TRUE(radio.comTrx().PortOpen());
    EXPECT_TRUE(trx.bolTrxRun);
}

// --- the radio data monitor -------------------------------------------------------

TEST_F(RadioControlTest, MonitorShowsSentAndReceivedBytesAndNotesThemInTheHostModeLog)
{
    log.setHostModeLogOn(true);
    log.setLogWinOut(true);
    QStringList pane;
    // Keeps each program log pane line without its first 24 characters, so the lines can be
    // compared as fixed text.
    QObject::connect(&log, &ProgramLog::logPaneLine, [&](const QString &line) { pane.append(line.mid(24)); });
    selectRadio(kKenwood, kCom);
    settings.setFlag(SettingId::mbtnShowTrxData, true);
    settings.setFlag(SettingId::mbtnTrxIni, false);
    ASSERT_TRUE(init());
    EXPECT_TRUE(records.contains("TRX:Radio Debug Mode ON !"));
    // Kenwood is a text protocol, so the monitor shows it as text.
    EXPECT_FALSE(radio.trxBinMon()); // letter K: text as it is

    radio.SendTrxData("FA;");
    ASSERT_TRUE(radioPty.writeMaster("FA00014070000;"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitorLines.size() >= 2; }, kWaitMs));
    EXPECT_EQ(monitorLines[0].text, "FA;");
    EXPECT_EQ(monitorLines[0].kind, LineKind::Sent);
    EXPECT_EQ(monitorLines[1].text, "FA00014070000;");
    EXPECT_EQ(monitorLines[1].kind, LineKind::Received);
    // The host-mode log writes the bytes as hex: F, A and ; are 46, 41 and 3B.
    EXPECT_TRUE(pane.contains(QStringLiteral("TRXctrl COMout          dat=\"46413B\""))) << pane.join('\n').toStdString();
    // A second line spells the same bytes, each character followed by a space.
    EXPECT_TRUE(pane.contains(QStringLiteral("                        dat=\"F A ; \"")));
    EXPECT_TRUE(pane.filter(QStringLiteral("TRXctrl COMin")).size() >= 1);

    monitorLines.clear();
    // In binary mode the monitor line is the hex form of the same FA; bytes.
    radio.setTrxBinMon(true);
    radio.SendTrxData("FA;");
    ASSERT_EQ(monitorLines.size(), 1);
    EXPECT_EQ(monitorLines[0].text, "46413B");
}

TEST_F(RadioControlTest, BinaryMonitorIsChosenForTheLettersYAndI)
{
    struct Case
    {
        quint8 model;
        bool bin;
    };
    settings.setFlag(SettingId::mbtnShowTrxData, true);
    settings.setFlag(SettingId::mbtnTrxIni, false);
    // FT-817 and IC-703 send binary CAT frames and get the hex monitor; Kenwood stays as text.
    for (const Case c : {Case{kFt817, true}, Case{kIc703, true}, Case{kKenwood, false}}) {
        selectRadio(c.model, kCom);
        ASSERT_TRUE(init());
        EXPECT_EQ(radio.trxBinMon(), c.bin) << int(c.model);
        deinit();
    }
}

TEST_F(RadioControlTest, WithoutTheDebugTabNothingIsShown)
{
    // mbtnShowTrxData is not set here, so sending writes to the port without a monitor line or the
    // debug record.
    selectRadio(kKenwood, kCom);
    settings.setFlag(SettingId::mbtnTrxIni, false);
    ASSERT_TRUE(init());
    radio.SendTrxData("FA;");
    EXPECT_EQ(readRadio("FA;"), QByteArray("FA;"));
    EXPECT_TRUE(monitorLines.isEmpty());
    EXPECT_FALSE(records.contains("TRX:Radio Debug Mode ON !"));
}

// --- through the modem's radio port (no modem needed for the queue) --------------------

TEST_F(RadioControlTest, ThroughTheModemThraneFramesAreCountedButNotSent)
{
    selectRadio(kThrane4000, kKdx);
    // A Thrane frame counts 10 bytes but is never queued for the modem.
    radio.SetTrxQrgStr("14070000");
    EXPECT_EQ(trx.intCntTxBytes, 10);
    EXPECT_EQ(inside(link).queues().dataCount(), 0);
}

TEST_F(RadioControlTest, ThroughTheModemFurunoFramesCarryEvenParityAndShowWithout)
{
    // Furuno through the modem: each byte's top bit is set when its low seven bits hold an odd
    // number of ones.
    selectRadio(kFuruno, kKdx);
    settings.setFlag(SettingId::mbtnShowTrxData, true);
    radio.SendTrxData("SQR\r\n");
    ASSERT_EQ(inside(link).queues().dataCount(), 1);
    const TxDataItem item = inside(link).queues().data().first();
    EXPECT_EQ(item.channel, HostChannel::kRadioPort);
    // S 1010011 (4 ones), Q 1010001 (3), R 1010010 (3), CR 0001101 (3), LF 0001010 (2).
    EXPECT_EQ(item.data, hex("53D1D28D0A"));
    EXPECT_EQ(inside(link).queues().radioPortItems(), 1);
    EXPECT_TRUE(monitorLines.isEmpty()); // shown when the sender writes it

    inside(link).OutDebugTrxTxData(item.data); // what the sender does as the frame leaves
    ASSERT_EQ(monitorLines.size(), 1);
    // The monitor shows the text with the parity bits cleared.
    EXPECT_EQ(monitorLines[0].text, "SQR\r\n");
}

TEST_F(RadioControlTest, ModemWithoutRadioPortTurnsTheAccessOff)
{
    // Modem types 3, 4, 0 and 11 have no radio port, so radio control cannot run through them.
    for (const quint8 model : {quint8(3), quint8(4), quint8(0), quint8(11)}) {
        records.clear();
        selectRadio(kKenwood, kKdx);
        editDevice(link, [&](TDeviceData &d) { d.bytKdxTyp = model; });
        editDevice(link, [&](TDeviceData &d) { d.astrKdxTyp = "KDX-" + QByteArray::number(model); });
        QSignalSpy switchedOff(&radio, &RadioControl::trxAccessSwitchedOff);
        // The start reports success so the program keeps running, but it switches the access
        // setting to off and signals that once.
        EXPECT_TRUE(init()) << int(model); // RUN goes on
        EXPECT_EQ(settings.number(SettingId::mfcbxTrxAccess), kOff);
        EXPECT_EQ(switchedOff.size(), 1);
        EXPECT_FALSE(trx.bolTrxRun);
        EXPECT_EQ(records.texts(),
                  QStringList({"TRX:Try to initialize radio control...",
                               QStringLiteral("Control of radio set via KDX-%1 not possible! Please check your setup!")
                                   .arg(model),
                               "TRX:No radio control selected, manual operation only!"}));
    }
}

TEST_F(RadioControlTest, ModemLinkNotOpenFailsTheStart)
{
    // The link is set up for a KDX but its port is never opened, so the start fails before
    // anything reaches the modem.
    configure(mtKdx, SimKind::KdxHf);
    selectRadio(kIc703, kKdx, 0x68);
    editDevice(link, [&](TDeviceData &d) { d.bytKdxTyp = 5; });
    EXPECT_FALSE(init());
    EXPECT_EQ(records.errors(), QStringList({"TRX:Radio control initialization ERROR!"}));
    EXPECT_TRUE(sim.terminalLines().isEmpty());
}

// --- through the modem's radio port with the simulated modem -------------------------

class RadioThroughModemTest : public RadioControlTest
{
protected:
    // Opens the simulated KDX at 38400 baud with software handshake in terminal mode, then sets
    // the modem type and the device fields the start reads.
    void openModem(quint8 model = 5)
    {
        configure(mtKdx, SimKind::KdxHf);
        TComPort &port = inside(link).comKdx();
        port.setPort(QStringLiteral("COM%1").arg(kComNumber));
        port.setBaud(38400);
        port.setHandshakeMode(hmSOFT);
        ASSERT_NO_THROW(port.Open());
        link.setDataMode(dmTerminal);
        editDevice(link, [&](TDeviceData &d) { d.bytKdxTyp = model; });
        editDevice(link, [&](TDeviceData &d) { d.astrModemTyp = "KDX"; });
        editDevice(link, [&](TDeviceData &d) { d.astrMyCall = "DL1ABC"; });
    }

    // Keeps only data frames on the radio channel, skipping commands, from index from onward, so
    // later checks can ignore frames sent earlier.
    QList<QByteArray> radioFrames(int from = 0) const
    {
        QList<QByteArray> frames;
        const QList<ReceivedFrame> &all = sim.receivedFrames();
        for (qsizetype i = from; i < all.size(); ++i)
            if (!all[i].command && all[i].channel == HostChannel::kRadioPort)
                frames.append(all[i].data);
        return frames;
    }

    PollMachine &poll = inside(link).pollMachine();
};

TEST_F(RadioThroughModemTest, TheModemIsToldTheRadioTypeInTerminalMode)
{
    struct Case
    {
        quint8 model;
        int level;
        QByteArray typeLine;
        QString logTail;
    };
    // Each model and level must give the TRX TY line the modem is sent and the tail of the open
    // log line. Levels 1 and 2 add TTL and V24 for these models.
    const Case cases[] = {
        {kIc703, 0, "TRX TY I 4800 104 ", "4800 Baud / ICOM IC-703 / ICOM CI-V / CIV)"},
        {kKenwood, 1, "TRX TY K 4800 A TTL", "4800 Baud / KENWOOD / KENWOOD / TTL)"},
        {kFt817, 2, "TRX TY Y 4800 A V24", "4800 Baud / YAESU FT-817 / YAESU 5B1 / V24)"},
        {kFuruno, 0, "TRX TY K 4800 A", "4800 Baud / FURUNO / FURUNO)"},
    };
    openModem();
    settings.setFlag(SettingId::mbtnTrxIni, false);
    for (const Case &c : cases) {
        sim.clearRecords();
        written.clear();
        records.clear();
        selectRadio(c.model, kKdx);
        settings.setNumber(SettingId::mfcbxTrxLevel, c.level);
        ASSERT_TRUE(init()) << c.typeLine.constData();
        EXPECT_TRUE(trx.bolTrxRun);
        ASSERT_TRUE(QTest::qWaitFor([&] { return sim.terminalLines().size() >= 3; }, kWaitMs));
        const QList<TerminalLine> lines = sim.terminalLines();
        ASSERT_EQ(lines.size(), 3);
        EXPECT_EQ(lines[0].text, c.typeLine);
        EXPECT_EQ(lines[1].text, "TRX P 0");
        EXPECT_EQ(lines[2].text, "TRX DUMP 0");
        // All three lines go out as escaped terminal commands.
        for (const TerminalLine &line : lines)
            EXPECT_TRUE(line.escaped);
        const QList<TerminalLine> sent = written.terminalLines(); // stamped as the program wrote them
        ASSERT_EQ(sent.size(), 3);
        // There is at least 1100 ms between the type line and the next, less timer slack.
        EXPECT_GE(sent[1].atMs - sent[0].atMs, 1000 + 100 - kTimerSlackMs);
        EXPECT_EQ(records.texts().at(1), "TRX:Open radio control via the KDX... (" + c.logTail);
        EXPECT_EQ(records.texts().last(), "TRX:Radio control initialization OK!");
        deinit();
    }
}

TEST_F(RadioThroughModemTest, CatFramesTravelOnTheRadioChannelAndAreAcknowledged)
{
    openModem();
    link.setPrgAnsOn(true);
    QStringList notes;
    QObject::connect(&link, &ModemLink::kdxTerminalText, [&](const QString &text, LineKind) { notes.append(text); });
    selectRadio(kIcF8101, kKdx); // ICOM CI-V MAR: start and release frames, no tuning frame
    settings.setNumber(SettingId::mfcbxTrxLevel, 0);
    setAntennaPort(0);
    ASSERT_TRUE(init());
    EXPECT_FALSE(radio.antennaButtonsVisible());
    // The start frames are queued, one item for each step, and none leave until host mode runs.
    const TrxCatSteps start = TrxStartFrames(trx);
    // Queued until host mode runs.
    EXPECT_EQ(inside(link).queues().radioPortItems(), start.size());

    const std::optional<bool> hostMode = runTask(poll.InitialKdxHostmode({}));
    ASSERT_TRUE(hostMode.value_or(false));
    // Up to 15 seconds are allowed for the host-mode start and the queued frames; the frames must
    // arrive in their step order.
    ASSERT_TRUE(QTest::qWaitFor([&] { return radioFrames().size() == start.size(); }, 15000));
    QList<QByteArray> expected;
    for (const TrxCatStep &s : start)
        expected.append(s.bytes);
    EXPECT_EQ(radioFrames(), expected);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notes.filter("TRX port: Ack! Remain records: 0").isEmpty(); }, kWaitMs));

    // The scanner's wait: the last acknowledgement starts its release timer.
    QSignalSpy release(&inside(link).dispatcher(), &ReceiveDispatcher::scanTuningAcknowledged);
    // With scanSetFinish on, the final acknowledgement of the radio queue fires
    // scanTuningAcknowledged.
    inside(link).setScanSetFinish(true);
    radio.SendTrxData(hex("FEFE8AE00700FD"));
    radio.SendTrxData(hex("FEFE8AE00701FD"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return release.size() >= 1; }, kWaitMs));
    EXPECT_EQ(inside(link).queues().radioPortItems(), 0);
    inside(link).setScanSetFinish(false);

    // STOP: the poll machine's de-initialisation stops radio control, whose
    // release frames leave before host mode ends.
    const int from = int(sim.receivedFrames().size());
    QSignalSpy stopped(&session, &ModemSession::runStateShown);
    // Forcing the poll machine to de-initialise stops radio control as well. The frames received
    // after from must then be exactly the release frames.
    inside(link).pollMachine().setForceDeini(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stopped.isEmpty(); }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !radio.deinitRunning(); }, kWaitMs));
    QList<QByteArray> released;
    for (const TrxCatStep &s : TrxReleaseFrames(trx))
        released.append(s.bytes);
    EXPECT_EQ(radioFrames(from), released);
    EXPECT_FALSE(trx.bolTrxRun);
    EXPECT_TRUE(records.contains("TRX:Deinitialize radio control..."));
    EXPECT_TRUE(records.contains("TRX:Close radio control com port..."));
}

TEST_F(RadioThroughModemTest, FrequencyReportsOnTheRadioChannelAreRead)
{
    openModem();
    selectRadio(kIc703, kKdx, 0x68);
    settings.setFlag(SettingId::mbtnTrxIni, false);
    settings.setFlag(SettingId::mbtnShowTrxData, true);
    ASSERT_TRUE(init());
    // What the dispatcher hands on for a data answer on channel 253.
    QSignalSpy read(&radio, &RadioControl::frequencyRead);
    // The monitor copy and the CI-V answer are emitted by hand, as the dispatcher would emit them
    // for channel 253.
    emit inside(link).dispatcher().debugTrxRxData(hex("FEFEE068000000071400FD"));
    emit inside(link).dispatcher().trxCivAnswer(hex("FEFEE068000000071400FD"));
    ASSERT_EQ(read.size(), 1);
    // The test expects this CI-V answer to read as 14.07 MHz.
    EXPECT_DOUBLE_EQ(read[0][0].toDouble(), 14.07);
    EXPECT_FALSE(trx.bolNewQrg); // taken, once
    EXPECT_DOUBLE_EQ(trx.extQrgLastRead, 14.07);
    ASSERT_EQ(monitorLines.size(), 1);
    EXPECT_EQ(monitorLines[0].text, "FEFEE068000000071400FD");
    EXPECT_EQ(monitorLines[0].kind, LineKind::Received);
}

// --- the antenna switch -------------------------------------------------------------

class AntennaTest : public RadioControlTest
{
protected:
    // Every antenna test starts from a running Kenwood on its own port with the switch opened on
    // COM4.
    void SetUp() override
    {
        selectRadio(kKenwood, kCom);
        settings.setFlag(SettingId::mbtnTrxIni, false);
        setAntennaPort(kAntCom);
        ASSERT_TRUE(init());
        ASSERT_TRUE(radio.comAnt().PortOpen());
    }

    void expectLines(bool dtr, bool rts, const char *what)
    {
        EXPECT_EQ(radio.comAnt().DtrState(), dtr) << what;
        EXPECT_EQ(radio.comAnt().RtsState(), rts) << what;
    }
};

TEST_F(AntennaTest, StartOpensTheSwitchAndSelectsAntennaZero)
{
    EXPECT_TRUE(records.contains("TRX:Open antenna control com port... (COM4)"));
    EXPECT_TRUE(radio.antennaButtonsVisible());
    EXPECT_EQ(radio.antennaDown(), 0);
    // Antenna 0 has both DTR and RTS off.
    expectLines(false, false, "antenna 0");

    // On stopping, the switch closes and one antennaSwitchOffered(false) hides the buttons.
    QSignalSpy buttons(&radio, &RadioControl::antennaSwitchOffered);
    deinit();
    EXPECT_FALSE(radio.comAnt().PortOpen());
    EXPECT_FALSE(radio.antennaButtonsVisible());
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_FALSE(buttons.at(0).at(0).toBool());
}

TEST_F(AntennaTest, EachAntennaHasItsLines)
{
    struct Case
    {
        int antenna;
        bool dtr;
        bool rts;
    };
    // The antenna number is set on the lines: 1 turns on DTR, 2 turns on RTS, 3 turns on both, and
    // 0 turns both off. Each choice emits antennaSelected once.
    for (const Case c : {Case{1, true, false}, Case{2, false, true}, Case{3, true, true}, Case{0, false, false}}) {
        QSignalSpy selected(&radio, &RadioControl::antennaSelected);
        radio.SetAntenna(c.antenna);
        expectLines(c.dtr, c.rts, QByteArray::number(c.antenna).constData());
        EXPECT_EQ(radio.antennaDown(), c.antenna);
        ASSERT_EQ(selected.size(), 1);
        EXPECT_EQ(selected.at(0).at(0).toInt(), c.antenna);
    }
}

TEST_F(AntennaTest, AnUnknownAntennaReleasesAllButtonsAndKeepsTheLines)
{
    radio.SetAntenna(3);
    QSignalSpy selected(&radio, &RadioControl::antennaSelected);
    // 5 has no line pattern, so DTR and RTS stay as antenna 3 left them, and kNoAntenna is
    // reported as selected.
    radio.SetAntenna(5);
    expectLines(true, true, "after 5");
    EXPECT_EQ(radio.antennaDown(), RadioControl::kNoAntenna);
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.at(0).at(0).toInt(), RadioControl::kNoAntenna);
}

TEST_F(AntennaTest, RemarkTokensSelectTheAntenna)
{
    struct Case
    {
        const char *remark;
        int down; // after antenna 3 was selected
    };
    // Every case starts from antenna 3, so an unchanged 3 means the remark was ignored. A
    // lower-case a counts. #:A7 behaves like SetAntenna(7), while a missing digit, a space before
    // it, or B instead of A leaves 3.
    const Case cases[] = {
        {"#:a1", 1},
        {"USB net #:A2 evening", 2},
        {"#:XA0", 0},
        {"20m #:A7", RadioControl::kNoAntenna},
        {"no token A1 here", 3},
        {"#:B2", 3},
        {"#:A", 3},
        {"#:A 2", 3},
        {"", 3},
    };
    for (const Case &c : cases) {
        radio.SetAntenna(3);
        radio.ParseAntennaCmd(c.remark);
        EXPECT_EQ(radio.antennaDown(), c.down) << c.remark;
    }
}

TEST_F(RadioControlTest, AntennaPortZeroOpensNothing)
{
    selectRadio(kKenwood, kCom);
    settings.setFlag(SettingId::mbtnTrxIni, false);
    setAntennaPort(0);
    QSignalSpy buttons(&radio, &RadioControl::antennaSwitchOffered);
    ASSERT_TRUE(init());
    EXPECT_FALSE(radio.comAnt().PortOpen());
    EXPECT_FALSE(radio.antennaButtonsVisible());
    EXPECT_TRUE(buttons.isEmpty());
    // Without an open switch the commands do nothing.
    radio.SetAntenna(2);
    // With no switch open, both commands do nothing, and no antenna is reported as selected.
    radio.ParseAntennaCmd("#:A1");
    EXPECT_EQ(radio.antennaDown(), RadioControl::kNoAntenna);
}

TEST_F(RadioControlTest, AntennaPortThatCannotBeOpenedLeavesRadioControlRunning)
{
    selectRadio(kKenwood, kCom);
    settings.setFlag(SettingId::mbtnTrxIni, false);
    // COM12 points at a path that does not exist, so only the antenna port fails to open.
    ASSERT_TRUE(PtyPair::linkDeviceAsComPort(folder.path(), 12, folder.filePath("gone")));
    setAntennaPort(12); // no device behind COM12
    ASSERT_TRUE(init());
    EXPECT_TRUE(trx.bolTrxRun);
    EXPECT_FALSE(radio.antennaButtonsVisible());
    EXPECT_EQ(records.errors().first(), "TRX:Antenna control error: COM12 unavailable or in use by another application!");
    // The antenna error is logged, but the radio start still ends with OK.
    EXPECT_EQ(records.texts().last(), "TRX:Radio control initialization OK!");
}


TEST_F(AntennaTest, PortsThatGoAwayAreReportedAndTheButtonsHide)
{
    // Closing the master ends takes both devices away. Each port then logs a lost error with a
    // reason in parentheses.
    radioPty.closeMaster();
    antPty.closeMaster();
    ASSERT_TRUE(QTest::qWaitFor([&] { return records.errors().size() >= 2; }, kWaitMs));
    EXPECT_TRUE(records.errors().filter(QRegularExpression("^TRX:Radio control error: COM3 lost \\(.+\\)!$")).size() == 1)
        << records.errors().join('\n').toStdString();
    EXPECT_TRUE(records.errors().filter(QRegularExpression("^TRX:Antenna control error: COM4 lost \\(.+\\)!$")).size() == 1);
    EXPECT_FALSE(radio.antennaButtonsVisible());
    radio.SendTrxData("FA;"); // nothing to send it to: counted only
    // Once the radio port is lost, sending still counts the bytes.
    EXPECT_EQ(trx.intCntTxBytes, 3);
}


TEST_F(RadioControlTest, AFrequencyTheRadioCannotTakeIsRefusedAndNotShown)
{
    struct Case
    {
        quint8 model;
        double rx;
        double tx;
        const char *error;
    };
    // Each case has a receive or transmit frequency the model refuses. The record names the
    // frequency with six decimals, and nothing is shown, counted or queued.
    const Case cases[] = {
        {0, 123.0, 0, "TRX:Frequency 123.000000 MHz cannot be set on a BARRETT radio!"},
        {kFuruno, 14.07, 100.5, "TRX:Frequency 100.500000 MHz cannot be set on a FURUNO radio!"},
        {kKenwood, -1.0, 0, "TRX:Frequency -1.000000 MHz cannot be set on a KENWOOD radio!"},
    };
    for (const Case &c : cases) {
        records.clear();
        selectRadio(c.model, kKdx);
        QSignalSpy shown(&radio, &RadioControl::frequencySet);
        radio.SetTrxQrg(c.rx, c.tx);
        EXPECT_EQ(records.errors(), QStringList({c.error}));
        EXPECT_TRUE(shown.isEmpty());
        EXPECT_EQ(trx.intCntTxBytes, 0);
        EXPECT_EQ(inside(link).queues().dataCount(), 0);
    }
}

TEST_F(RadioControlTest, TxTextTunesTheTransmitFrequencyApart)
{
    selectRadio(kFuruno, kKdx);
    // A transmit text sends a second frame. 14075000 reads as 14.075 MHz and becomes FT1407500
    // after the FR frame, and extQrgLastSet keeps the receive frequency.
    radio.SetTrxQrgStr("14070000", " 14075000 ");
    ASSERT_EQ(inside(link).queues().dataCount(), 2);
    EXPECT_EQ(ClearParityBits(inside(link).queues().data().at(0).data), QByteArray("FR1407000\r"));
    EXPECT_EQ(ClearParityBits(inside(link).queues().data().at(1).data), QByteArray("FT1407500\r"));
    EXPECT_DOUBLE_EQ(trx.extQrgLastSet, 14.07);
}

} // namespace
