// The program's windows over a station whose modem is simulated: what the
// modem kind and the running link make of the main window.

#include "main_window_controls.h"
#include "modem_link.h"
#include "modem_simulator.h"
#include "my_button.h"
#include "my_panel.h"
#include "open_messages.h"
#include "program_windows.h"
#include "pty_pair.h"
#include "run_control.h"
#include "send_queues.h"
#include "show_hint.h"
#include "station.h"
#include "status_panel.h"
#include "temp_program_folder.h"
#include "tfrm_audio.h"
#include "tfrm_main.h"
#include "tfrm_my_msg_dialog.h"
#include "tfrm_setup.h"
#include "window_waits.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The COM number that the simulator's pty is linked as, and the one every port in kindSettings
// names.
constexpr int kComNumber = 1;
// The bound for RUN and STOP to reach their state.
constexpr int kRunMs = 40000;

// The settings of a modem kind on COM1, as settings.ini holds them, with
// more of the [PRG] section.
QByteArray kindSettings(int modem, const QByteArray &program)
{
    // For example, modem 2 gives [PRG] with Modem=2, then the extra program lines, then an [SNL]
    // section with SnlPort=1.
    const QByteArray prg = "[PRG]\r\nModem=" + QByteArray::number(modem) + "\r\n" + program;
    switch (modem) {
    case 1:
        return prg + "[KDXPR]\r\nMyCall=DL1ABC\r\nPort=1\r\n";
    case 2:
        return prg + "[SNL]\r\nMyCall=DL1ABC\r\nSnlPort=1\r\n";
    default:
        return prg + "[KDX]\r\nMyCall=DL1ABC\r\nKdxPort=1\r\n";
    }
}

SimKind simKindOf(int modem)
{
    // Kinds 1 and 2 map to KdxPr and Tnc; 0 and any other value map to KdxHf, matching the default
    // branch of kindSettings.
    return modem == 1 ? SimKind::KdxPr : modem == 2 ? SimKind::Tnc : SimKind::KdxHf;
}

// Each test calls start with a modem kind; the station reads the settings.ini written there, and
// ProgramWindows builds the windows over it.
class LinkWindows : public ::testing::Test
{
protected:
    TempProgramFolder home;
    std::unique_ptr<ModemSimulator> sim;
    std::unique_ptr<Station> station;
    std::unique_ptr<ProgramWindows> windows;

    void TearDown() override
    {
        // Open boxes are withdrawn first; then the windows, the station and the simulator are
        // released in that order, each before what it was built on.
        for (TfrmMyMsgDialog *dialog : openMessages())
            dialog->withdraw();
        windows.reset();
        station.reset();
        sim.reset();
    }

    // A station of this modem kind (0 KDX, 1 KDX PR, 2 Sentrel) whose modem
    // is a simulator of that model; program holds more of the [PRG] settings.
    void start(int modem, const QByteArray &model = "E", const QByteArray &program = {})
    {
        // The simulator's identity: the kind for this modem, the model letter and a call that
        // matches MyCall in the written settings.
        SimIdentity id;
        id.kind = simKindOf(modem);
        id.modelLetter = model;
        id.call = "DL1ABC";
        sim = std::make_unique<ModemSimulator>(id);
        const QString path = sim->openPty();
        ASSERT_FALSE(path.isEmpty());
        // The pty is made to appear as COM1 in the program folder, so the settings' port 1 reaches
        // the simulator.
        ASSERT_TRUE(PtyPair::linkDeviceAsComPort(home.path(), kComNumber, path));
        QFile ini(home.filePath(QStringLiteral("settings.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[LOGIN]\r\nPopPoL=0\r\nSmtpPoL=0\r\n" + kindSettings(modem, program));
        ini.close();
        // Built only after settings.ini is written, so the station reads this kind.
        station = std::make_unique<Station>(home.path());
        windows = std::make_unique<ProgramWindows>(*station);
        main().show();
    }

    TfrmMain &main() { return windows->frmMain(); }
    StatusPanel &status() { return main().statusPanel(); }
    TMyButton &button(const char *name) { return mainButton(main(), name); }

    // RUN and STOP as the user presses them.
    bool runs()
    {
        // The same button serves as both RUN and STOP; the click toggles it, and the wait watches
        // the run state rather than the button.
        QTest::mouseClick(&button("mbtnConKdx"), Qt::LeftButton);
        return waitUntil([this] { return station->runControl().runState() == RunState::Running; }, kRunMs);
    }
    bool stops()
    {
        QTest::mouseClick(&button("mbtnConKdx"), Qt::LeftButton);
        return waitUntil([this] { return station->runControl().runState() == RunState::Stopped; }, kRunMs);
    }

    // The index of the first frame the modem received on this channel with this text; -1 for none.
    int frameIndex(quint8 channel, const QByteArray &data) const
    {
        // A linear search in which the first match wins, so a repeated frame gives its earliest
        // index.
        const QList<ReceivedFrame> &frames = sim->receivedFrames();
        for (int i = 0; i < frames.size(); ++i) {
            if (frames[i].channel == channel && frames[i].data == data)
                return i;
        }
        return -1;
    }
};

// One modem kind and the look it gives: the level panel's tooltip, whether the HF panels show, and
// the call field's maxLength.
struct LookCase
{
    const char *name;
    int modem;
    const char *levelHint;
    bool hfPanels;
    int callLength;
};

// Names the case in gtest output.
void PrintTo(const LookCase &c, std::ostream *os) { *os << c.name; }

class KindLook : public LinkWindows, public ::testing::WithParamInterface<LookCase>
{
};

} // namespace

// --- the modem kind reshapes the window ---

TEST_P(KindLook, TheStoredModemKindShapesTheStatusAreaAndTheSettingsDialogChangesIt)
{
    const LookCase c = GetParam();
    start(c.modem);
    auto expectLook = [this](const char *levelHint, bool hfPanels, int callLength) {
        EXPECT_EQ(status().mpnlPL->toolTip(), QString::fromLatin1(levelHint));
        EXPECT_EQ(status().mpnlSend->isVisible(), hfPanels);
        EXPECT_EQ(status().mpnlSL->isVisible(), hfPanels);
        EXPECT_TRUE(status().mpnlPL->isVisible());
        // The panel holds the longest packet mode, and no hidden panel's place stays empty.
        const QRect level = status().mpnlPL->geometry();
        // Without the HF panels, the level panel takes the send panel's left edge and must be wide
        // enough for 19200 plus 4 pixels.
        if (!hfPanels) {
            EXPECT_GE(level.width(), status().mpnlPL->fontMetrics().horizontalAdvance(QStringLiteral("19200")) + 4);
            EXPECT_EQ(level.left(), status().mpnlSend->geometry().left());
        }
        // In either look, the level panel overlaps neither neighbour.
        EXPECT_FALSE(level.intersects(status().mpnlTraffic->geometry()));
        EXPECT_FALSE(level.intersects(status().mpnlQrgOffset->geometry()));
        EXPECT_EQ(main().aedtHisCall().maxLength(), callLength);
    };
    expectLook(c.levelHint, c.hfPanels, c.callLength);

    // SETUP, another kind, OK: the window follows the choice at once and keeps it.
    QTest::mouseClick(&button("mbtnSetup"), Qt::LeftButton);
    TfrmSetup &setup = windows->frmSetup();
    ASSERT_TRUE(waitUntil([&] { return setup.isVisible(); }, 3000));
    auto *kind = setup.findChild<QComboBox *>(QStringLiteral("mfcbxModem"));
    ASSERT_NE(kind, nullptr);
    // Kind 0 switches to 2, and kinds 1 and 2 switch to 0, so every case sees its look change.
    const int other = c.modem == 0 ? 2 : 0;
    // Choosing alone already reshapes the window, before OK is pressed.
    kind->setCurrentIndex(other);
    // The looks of kinds 0 and 2, as given in the instantiation below.
    const LookCase otherLook = other == 0 ? LookCase{"", 0, "VARNIK level", true, 8} : LookCase{"", 2, "Baudrate", false, 72};
    expectLook(otherLook.levelHint, otherLook.hfPanels, otherLook.callLength);
    QTest::mouseClick(setup.findChild<TMyButton *>(QStringLiteral("mbtnOk")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !setup.isVisible(); }, 3000));
    expectLook(otherLook.levelHint, otherLook.hfPanels, otherLook.callLength);
}

// The name field becomes the suffix of the test name.
INSTANTIATE_TEST_SUITE_P(Kinds, KindLook,
                         ::testing::Values(LookCase{"Kdx", 0, "VARNIK level", true, 8},
                                           LookCase{"KdxPr", 1, "Baudrate", false, 72},
                                           LookCase{"Sentrel", 2, "Baudrate", false, 72}),
                         [](const ::testing::TestParamInfo<LookCase> &info) { return std::string(info.param.name); });

// --- the own level ---

namespace {

// A modem kind and model letter, the level text expected while running, and its colour, which is
// checked only when that text is not empty.
struct LevelCase
{
    const char *name;
    int modem;
    const char *model;
    const char *level;
    QRgb colour;
};

void PrintTo(const LevelCase &c, std::ostream *os) { *os << c.name; }

class OwnLevel : public LinkWindows, public ::testing::WithParamInterface<LevelCase>
{
};

} // namespace

TEST_P(OwnLevel, TheLevelLabelShowsWhileRunningAndEmptiesWhenStopped)
{
    const LevelCase c = GetParam();
    start(c.modem, c.model);
    QLabel &level = *status().lblMyLevel;
    QLabel &model = *status().lblKdxTyp;
    EXPECT_TRUE(level.text().isEmpty());
    // While stopped, the level is empty and ShowHint reports no hint.
    EXPECT_FALSE(ShowHint(level));

    ASSERT_TRUE(runs());
    // The panel draws on its own interval, so the test waits until it has drawn the station's
    // current status.
    ASSERT_TRUE(waitForStatusDrawn(main(), station->status()));
    EXPECT_EQ(level.text(), QString::fromLatin1(c.level));
    EXPECT_TRUE(level.isVisible());
    if (!level.text().isEmpty()) {
        EXPECT_EQ(level.palette().color(QPalette::WindowText), QColor(c.colour));
    }
    EXPECT_FALSE(model.text().isEmpty());
    for (QLabel *label : {&level, &model}) {
        EXPECT_TRUE(ShowHint(*label)) << label->objectName().toStdString();
        EXPECT_FALSE(label->toolTip().isEmpty()) << label->objectName().toStdString();
    }

    ASSERT_TRUE(stops());
    ASSERT_TRUE(waitForStatusDrawn(main(), station->status()));
    for (QLabel *label : {&level, &model}) {
        EXPECT_TRUE(label->text().isEmpty()) << label->objectName().toStdString();
        EXPECT_FALSE(ShowHint(*label)) << label->objectName().toStdString();
    }
}

// The KdxPr case expects no level text, so its colour 0 is never compared.
INSTANTIATE_TEST_SUITE_P(Models, OwnLevel,
                         ::testing::Values(LevelCase{"KdxMusb", 0, "E", "3", qRgb(0, 0, 0)},
                                           LevelCase{"Lx3100", 0, "H", "4", qRgb(0x00, 0x80, 0x00)},
                                           LevelCase{"KdxPr", 1, "E", "", 0}),
                         [](const ::testing::TestParamInfo<LevelCase> &info) { return std::string(info.param.name); });

// --- STOP and the audio display ---

TEST_F(LinkWindows, StopReleasesTheAudioDisplaySwitchAndTheModemIsToldToStopSampling)
{
    // Model H with ReadAdw=1; the test then waits for the mbtnPollAdw switch to show while
    // running.
    start(0, "H", "ReadAdw=1\r\n");
    ASSERT_TRUE(runs());
    TMyButton &s = button("mbtnPollAdw");
    ASSERT_TRUE(waitUntil([&] { return s.isVisible(); }, 5000));
    TfrmAudio &audio = windows->frmAudio();
    QTest::mouseClick(&s, Qt::LeftButton);
    ASSERT_TRUE(s.Down());
    EXPECT_TRUE(audio.timAudio().isActive());
    // The modem sends its samples by itself now, and they are shown.
    ASSERT_TRUE(waitUntil([&] { return sim->autoSamples(); }, 5000));
    // Samples have arrived once the bench label has text.
    ASSERT_TRUE(waitUntil([&] { return !audio.lblBenchRx->text().isEmpty(); }, 10000));

    ASSERT_TRUE(stops());
    EXPECT_FALSE(s.Down());
    EXPECT_FALSE(audio.timAudio().isActive());
    EXPECT_FALSE(sim->autoSamples());
    // frameIndex gives -1 when the frame is absent, so this first check also guards the ordering
    // check that follows.
    const int off = frameIndex(251, "@S0");
    ASSERT_GE(off, 0) << "the modem is told to stop sampling";
    EXPECT_LT(off, frameIndex(0, "JHOST0")) << "while it is still in host mode";
}

// --- the debug panel ---

TEST_F(LinkWindows, TheQueueCountersShowWhatIsStillToBeWritten)
{
    start(0, "E", "Dbg=1\r\n");
    ModemLink &link = station->link();
    // Queued before RUN, so they stay waiting; the command counter then shows the two commands.
    link.AddKdxCmd(0, "MN", true, false);
    link.AddKdxCmd(254, "G3", false, true);
    link.AddKdxData(4, "\r");
    link.AddKdxData(253, "\xFE\xFE");
    ASSERT_TRUE(waitForStatusDrawn(main(), station->status()));
    ASSERT_TRUE(status().lblCmdCount->isVisible());
    EXPECT_EQ(status().lblCmdCount->text(), QStringLiteral("2"));

    QTest::mouseClick(status().lblCmdCount, Qt::LeftButton);
    ASSERT_EQ(openMessages().size(), 1);
    TfrmMyMsgDialog *commands = openMessages().first();
    EXPECT_EQ(messageText(commands), QStringLiteral("Noch zu sendende Kommandos..."));
    // Each line is a two-character prefix, the channel in two hex digits (254 as FE), and then the
    // command text.
    EXPECT_EQ(commands->findChild<QPlainTextEdit *>(QStringLiteral("memAdv"))->toPlainText(),
              QStringLiteral("0100MN\n02FEG3"));
    commands->findChild<QPushButton *>(QStringLiteral("mbtnOk"))->click();
    ASSERT_TRUE(waitUntil([] { return openMessages().isEmpty(); }, 3000));

    // The data's viewer opens on a double click only.
    QTest::mouseClick(status().lblDataChnCount, Qt::LeftButton);
    EXPECT_TRUE(openMessages().isEmpty());
    QTest::mouseDClick(status().lblDataChnCount, Qt::LeftButton);
    ASSERT_EQ(openMessages().size(), 1);
    TfrmMyMsgDialog *data = openMessages().first();
    EXPECT_EQ(messageText(data), QStringLiteral("Noch zu sendende Daten..."));
    // Data is shown entirely in hex: channel 4 with 0D for the CR, and channel 253 as FD followed
    // by FEFE.
    EXPECT_EQ(data->findChild<QPlainTextEdit *>(QStringLiteral("memAdv"))->toPlainText(),
              QStringLiteral("040D\nFDFEFE"));
}

TEST_F(LinkWindows, TheErrorSwitchesComeUpOnceTheirErrorWasRepeated)
{
    start(0, "E", "Dbg=1\r\n");
    ASSERT_TRUE(runs());
    // Taken before the click, so only frames broken after it are counted.
    const int repeatsBefore = sim->badCrcFrames();
    TMyButton &errTo = button("mbtnErrToKdx");
    QTest::mouseClick(&errTo, Qt::LeftButton);
    ASSERT_TRUE(errTo.Down());
    // The next frame reaches the modem broken; its repeat request releases the switch.
    ASSERT_TRUE(waitUntil([&] { return !errTo.Down(); }, 5000));
    EXPECT_GT(sim->badCrcFrames(), repeatsBefore);
    // Releasing the button also clears the link's flag.
    EXPECT_FALSE(station->link().errToKdx());

    TMyButton &errFrom = button("mbtnErrFromKdx");
    QTest::mouseClick(&errFrom, Qt::LeftButton);
    ASSERT_TRUE(errFrom.Down());
    ASSERT_TRUE(waitUntil([&] { return !errFrom.Down(); }, 5000));
    EXPECT_FALSE(station->link().errFromKdx());
    // A broken frame from the modem leaves the run going.
    EXPECT_EQ(station->runControl().runState(), RunState::Running);
    ASSERT_TRUE(stops());
}
