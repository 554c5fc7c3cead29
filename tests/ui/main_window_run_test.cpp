#include "main_window_controls.h"
#include "modem_link_probe.h"
#include "modem_session.h"
#include "modem_simulator.h"
#include "event_list_box.h"
#include "my_button.h"
#include "pty_pair.h"
#include "run_control.h"
#include "settings_snapshot.h"
#include "small_disk.h"
#include "station.h"
#include "status_panel.h"
#include "temp_program_folder.h"
#include "tfrm_main.h"
#include "window_waits.h"

#include <QHelpEvent>
#include <QLabel>
#include <QToolTip>

#include <gtest/gtest.h>

#include <unistd.h>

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

    // How often the event list shows a line of this text.
    int listed(const QString &text)
    {
        const EventListBox &events = main->lbxEvents();
        int found = 0;
        for (int row = 0; row < events.count(); ++row)
            found += events.text(row).endsWith(text) ? 1 : 0;
        return found;
    }
    // The first row from `from` on that shows this text; -1 for none.
    int rowOf(const QString &text, int from = 0)
    {
        const EventListBox &events = main->lbxEvents();
        for (int row = from; row < events.count(); ++row)
            if (events.text(row).endsWith(text))
                return row;
        return -1;
    }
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

// RUN pressed twice while the station starts: from the first press the button
// offers STOP; the second press is a stop the log names, carried out as one,
// at either moment of the start.
TEST_F(MainWindowRunTest, SecondPressWhileStartingStopsTheStartAndTheLogSaysSo)
{
    struct Moment
    {
        const char *name;
        QString reached; // the start's line after which the second press comes
        bool hostModeStarts;
    };
    const Moment moments[] = {
        {"terminal set-up", QStringLiteral("Try to read KDX Information..."), false},
        {"local servers up", QStringLiteral("Mail server initialization OK!"), true},
    };
    const QString stopLine = QString::fromLatin1(RunControl::kStopWhileStartingText);
    RunControl &run = station->runControl();
    TMyButton &runStop = button("mbtnConKdx");
    for (const Moment &moment : moments) {
        SCOPED_TRACE(moment.name);
        const int stopsBefore = listed(stopLine);
        const int startsBefore = listed(moment.reached);
        const int hostStartsBefore = listed(QStringLiteral("Mail server initialization OK!"));
        runStop.Click();
        EXPECT_EQ(runStop.Caption(), QStringLiteral("STOP")) << "the button reads what the next press does";
        EXPECT_TRUE(runStop.Down());
        ASSERT_TRUE(waitUntil([&] { return listed(moment.reached) > startsBefore; }, 20000));
        ASSERT_EQ(run.runState(), RunState::Starting);

        runStop.Click();
        EXPECT_EQ(runStop.Caption(), QStringLiteral("STOP"));
        ASSERT_TRUE(waitUntil([&] { return listed(stopLine) == stopsBefore + 1; }, 5000))
            << "a stop during the start is logged as such";
        ASSERT_TRUE(waitUntil([&] { return run.runState() == RunState::Stopped; }, 40000));
        EXPECT_EQ(runStop.Caption(), QStringLiteral("RUN"));
        EXPECT_FALSE(runStop.Down());
        EXPECT_FALSE(button("mbtnSetup").isHidden());
        EXPECT_TRUE(button("mbtnSetup").isEnabled());
        EXPECT_FALSE(inside(station->link()).session().ComLanOpen());
        EXPECT_EQ(sim.mode(), SimMode::Terminal);
        // Broken off in terminal mode, the start never reaches the local servers.
        EXPECT_EQ(listed(QStringLiteral("Mail server initialization OK!")) > hostStartsBefore, moment.hostModeStarts);
        EXPECT_EQ(listed(stopLine), stopsBefore + 1);
    }
}

// A modem port that doesn't open: the event list gives each sentence of the
// reason a row of its own (a row shows one line), what is wrong first (the
// COM number's missing link, then what belongs there), and a row too long
// for the pane shows whole as its tooltip.
TEST_F(MainWindowRunTest, APortThatDoesNotOpenGivesEachSentenceItsRowTheLinkFirst)
{
    // COM97 stands for /dev/rfcomm0 without its link: a Bluetooth port no test machine has.
    Settings &s = station->settings();
    s.setNumber(SettingId::mfcbxKdxPort, 97);
    station->link().applyLinkSettings(*s.snapshot());
    main->show();
    EventListBox &events = main->lbxEvents();
    const int before = events.count();

    button("mbtnConKdx").Click();
    const QString error =
        QStringLiteral("KDX COM ERROR: COM97 with 38400 baud unavailable or in use by another application!");
    ASSERT_TRUE(waitUntil([&] { return rowOf(error, before) >= 0; }, 20000));
    ASSERT_TRUE(waitUntil([&] { return station->runControl().runState() == RunState::Stopped; }, 20000));

    const int first = rowOf(error, before);
    const QStringList reasons{
        QStringLiteral("No link ") + home.filePath(QStringLiteral("dev/com97")) + QStringLiteral(" for COM97."),
        QStringLiteral("Link it to the modem or the simulator's pty."),
        QStringLiteral("No such file or directory (/dev/rfcomm0, COM97 without its link)"),
    };
    ASSERT_GT(events.count(), first + reasons.size());
    for (int i = 0; i < reasons.size(); ++i) {
        EXPECT_TRUE(events.text(first + 1 + i).endsWith(QStringLiteral(") ") + reasons[i]))
            << "row " << i + 1 << " after the error: " << events.text(first + 1 + i).toStdString();
        EXPECT_EQ(events.displayType(first + 1 + i), 1);
    }
    for (int row = before; row < events.count(); ++row) {
        EXPECT_FALSE(events.text(row).contains(QLatin1Char('\r')) || events.text(row).contains(QLatin1Char('\n')))
            << events.text(row).toStdString();
        EXPECT_FALSE(events.text(row).contains(QStringLiteral("dialout"))) << events.text(row).toStdString();
    }

    // What to do is read in the row itself, not only in its tooltip.
    QWidget *pane = events.viewport();
    EXPECT_LE(pane->fontMetrics().horizontalAdvance(events.text(first + 2)) + 20, pane->width())
        << events.text(first + 2).toStdString();

    // The error line is wider than the pane: hovering its row shows it whole.
    events.setTopRow(first);
    QWidget *rows = events.viewport();
    ASSERT_GT(rows->fontMetrics().horizontalAdvance(events.text(first)) + 20, rows->width());
    QHelpEvent hover(QEvent::ToolTip, QPoint(40, EventListBox::kRowHeight / 2), rows->mapToGlobal(QPoint(40, 9)));
    QCoreApplication::sendEvent(rows, &hover);
    EXPECT_EQ(QToolTip::text(), events.text(first));
}

namespace {

// Each of the rows, in this order, from the row `from` on; whether each one
// is read whole in the event list's pane.
void expectRowsInOrderThatFit(const EventListBox &events, const QStringList &rows, int from)
{
    int row = from;
    for (const QString &text : rows) {
        while (row < events.count() && !events.text(row).endsWith(QStringLiteral(") ") + text))
            ++row;
        ASSERT_LT(row, events.count()) << "no row " << text.toStdString();
        const QWidget *pane = events.viewport();
        EXPECT_LE(pane->fontMetrics().horizontalAdvance(events.text(row)) + 20, pane->width())
            << events.text(row).toStdString();
    }
}

// RUN pressed on a station that can't start: the button offers RUN again,
// and the rows, in this order, are read whole in the event list.
void expectFailedRunShowsRowsThatFit(MainWindowRunTest &test, const QStringList &rows)
{
    const int before = test.main->lbxEvents().count();
    TMyButton &runStop = test.button("mbtnConKdx");
    runStop.Click();
    ASSERT_TRUE(waitUntil([&] { return test.rowOf(rows.last(), before) >= 0; }, 20000));
    ASSERT_TRUE(waitUntil([&] { return runStop.Caption() == QStringLiteral("RUN") && !runStop.Down(); }, 20000));
    expectRowsInOrderThatFit(test.main->lbxEvents(), rows, before);
}

} // namespace

// A first start: no COM port chosen yet. The rows say what a COM number
// stands for, so the user knows where the modem is linked.
TEST_F(MainWindowRunTest, AFirstStartWithoutAPortSaysWhereTheModemIsLinked)
{
    Settings &s = station->settings();
    s.setNumber(SettingId::mfcbxKdxPort, -1);
    station->link().applyLinkSettings(*s.snapshot());
    main->show();
    expectFailedRunShowsRowsThatFit(*this, {QStringLiteral("No COM port chosen (COM-1): choose one in SETUP."),
                                            QStringLiteral("COM n is the link ") + home.filePath(QStringLiteral("dev/comN.")),
                                            QStringLiteral("Link it to the modem or the simulator's pty."),
                                            QStringLiteral("No such device (no device for COM-1)")});
}

// The first RUN of an ordinary user: the local servers' ports 110 and 25
// are root's. Which ports to set, and where, is read whole in the rows.
TEST_F(MainWindowRunTest, TheFirstRunOfAnOrdinaryUserNamesThePortsToSetInRowsThatFit)
{
    if (::geteuid() == 0 && !SmallDisk::inside()) {
        // Root may listen on any port; in a user namespace of its own it may not.
        SMALL_DISK_RUN_INSIDE();
        return;
    }
    Settings &s = station->settings();
    s.setNumber(SettingId::asedtLocalPop3Port, 110);
    s.setNumber(SettingId::asedtLocalSmtpPort, 25);
    main->show();
    expectFailedRunShowsRowsThatFit(
        *this, {QStringLiteral("POP3s: Can't use port 110: ports below 1024 need root on Linux."),
                QStringLiteral("Set POP3 \"Port Local\" to e.g. 1110 in SETUP > Account > advanced."),
                QStringLiteral("SMTPs: Can't use port 25: ports below 1024 need root on Linux."),
                QStringLiteral("Set SMTP \"Port Local\" to e.g. 1025 in SETUP > Account > advanced.")});
}
