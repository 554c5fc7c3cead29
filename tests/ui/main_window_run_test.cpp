#include "main_window_controls.h"
#include "modem_link_probe.h"
#include "modem_session.h"
#include "modem_simulator.h"
#include "my_button.h"
#include "pty_pair.h"
#include "run_control.h"
#include "settings_snapshot.h"
#include "station.h"
#include "status_panel.h"
#include "temp_program_folder.h"
#include "tfrm_main.h"
#include "window_waits.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace {

constexpr int kComNumber = 1;

// The whole window over a station whose modem is a simulator on a pty: the
// RUN/STOP button must reach the station's RUN/STOP and show what it reports.
struct MainWindowRunTest : ::testing::Test
{
    TempProgramFolder home;
    ModemSimulator sim;
    std::unique_ptr<Station> station;
    std::unique_ptr<TfrmMain> main;

    void SetUp() override
    {
        station = std::make_unique<Station>(home.path());
        station->createProgramFolders();
        station->loadSetupAtStart(0);
        Settings &s = station->settings();
        s.setNumber(SettingId::asedtLocalPop3Port, 0); // any free port
        s.setNumber(SettingId::asedtLocalSmtpPort, 0);
        s.setText(SettingId::aedtKdxMyCall, "DL1ABC");
        s.setNumber(SettingId::mfcbxKdxPort, kComNumber);
        s.setNumber(SettingId::mfcbxModem, mtKdx);
        s.setNumber(SettingId::mfcbxComLan, 0);
        const QString path = sim.openPty();
        ASSERT_FALSE(path.isEmpty());
        ASSERT_TRUE(PtyPair::linkDeviceAsComPort(home.path(), kComNumber, path));
        station->link().applyLinkSettings(*s.snapshot());
        main = std::make_unique<TfrmMain>(*station);
    }
    void TearDown() override
    {
        main.reset();
        station.reset();
    }
    TMyButton &button(const char *name) { return mainButton(*main, name); }
};

} // namespace

TEST_F(MainWindowRunTest, RunButtonStartsTheLinkAndStopEndsIt)
{
    RunControl &run = station->runControl();
    button("mbtnConKdx").Click();
    EXPECT_FALSE(button("mbtnSetup").isEnabled()) << "Setup stays off while RUN works";
    ASSERT_TRUE(waitUntil([&] { return run.runState() == RunState::Running; }, 40000));
    EXPECT_EQ(button("mbtnConKdx").Caption(), QStringLiteral("STOP"));
    EXPECT_TRUE(button("mbtnConKdx").Down());
    EXPECT_TRUE(inside(station->link()).session().ComLanOpen());

    button("mbtnConKdx").Click();
    ASSERT_TRUE(waitUntil([&] { return run.runState() == RunState::Stopped; }, 40000));
    EXPECT_EQ(button("mbtnConKdx").Caption(), QStringLiteral("RUN"));
    EXPECT_FALSE(button("mbtnConKdx").Down());
    EXPECT_TRUE(button("mbtnSetup").isEnabled());
    EXPECT_FALSE(inside(station->link()).session().ComLanOpen());
    EXPECT_TRUE(main->statusPanel().lblKdxTyp->text().isEmpty()) << "the stopped display forgets the model";
}
