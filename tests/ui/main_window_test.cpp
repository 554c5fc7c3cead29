#include "log_recorder.h"
#include "main_menu_commands.h"
#include "close_sequence.h"
#include "my_button.h"
#include "my_panel.h"
#include "my_tray_icon.h"
#include "outlook_list.h"
#include "radio_control.h"
#include "smart_message_box.h"
#include "station.h"
#include "temp_program_folder.h"
#include "tfrm_main.h"
#include "tfrm_my_msg_dialog.h"
#include "window_waits.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>

#include <gtest/gtest.h>

namespace {

QList<TfrmMyMsgDialog *> openMessages()
{
    QList<TfrmMyMsgDialog *> dialogs;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *d = qobject_cast<TfrmMyMsgDialog *>(w); d && d->isVisible())
            dialogs << d;
    }
    return dialogs;
}

QString messageText(TfrmMyMsgDialog *dialog)
{
    return dialog->findChild<QLabel *>(QStringLiteral("lblInfo"))->text();
}

void closeMessages()
{
    for (TfrmMyMsgDialog *d : openMessages())
        d->withdraw();
}

// Waits for the one open question and clicks a button of it.
void answer(const char *buttonName)
{
    ASSERT_TRUE(waitUntil([] { return !openMessages().isEmpty(); }, 5000));
    openMessages().first()->findChild<QPushButton *>(QString::fromLatin1(buttonName))->click();
}

void writeSettings(const TempProgramFolder &home, const QByteArray &text)
{
    QFile ini(home.filePath(QStringLiteral("settings.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(text);
}

struct MainWindowFixture : ::testing::Test
{
    TempProgramFolder home;
    std::unique_ptr<Station> station;
    std::unique_ptr<TfrmMain> main;

    void SetUp() override
    {
        QLocale::setDefault(QLocale::c());
        start();
    }
    void TearDown() override
    {
        closeMessages();
        main.reset();
        station.reset();
    }
    void start()
    {
        station = std::make_unique<Station>(home.path());
        main = std::make_unique<TfrmMain>(*station);
    }
    TMyButton &button(const char *name) { return main->button(name); }
};

} // namespace

TEST_F(MainWindowFixture, CreationSelectsEnglishDialogsAndTheMonitorTab)
{
    EXPECT_EQ(TfrmMyMsgDialog::MsgDialogLanguage, TfrmMyMsgDialog::mdlEnglish);
    EXPECT_EQ(main->apctrlMain().currentWidget(), &main->tab("atabMon"));
    EXPECT_TRUE(main->mainTimer().isActive());
    EXPECT_EQ(main->mainTimer().interval(), 1000);
    EXPECT_EQ(main->apctrlMain().tabText(main->apctrlMain().indexOf(&main->tab("atabScan"))),
              QStringLiteral(" Scan frequencies "));
    for (const char *never : {"atabDesignerAblage", "atabChatAblage", "atabMailList"})
        EXPECT_FALSE(main->isTabShown(never)) << never;
}

TEST_F(MainWindowFixture, TheRoleAndTheDebugSwitchChooseTabsAndButtons)
{
    station->LoadSetup();
    EXPECT_TRUE(main->isTabShown("atabQrg"));
    EXPECT_FALSE(main->isTabShown("atabScan"));
    EXPECT_FALSE(main->isTabShown("atabRawMon"));
    EXPECT_FALSE(button("mbtnCall").isHidden());
    EXPECT_TRUE(main->apmnuMain().actions().first()->isVisible());

    writeSettings(home, "[PRG]\r\nServer=1\r\nDbg=1\r\n[TRX]\r\nTrxData=1\r\n");
    station->LoadSetup();
    EXPECT_FALSE(main->isTabShown("atabQrg"));
    EXPECT_TRUE(main->isTabShown("atabScan"));
    EXPECT_TRUE(main->isTabShown("atabRawMon"));
    EXPECT_TRUE(main->isTabShown("atabTrxDebug"));
    EXPECT_TRUE(button("mbtnCall").isHidden());
    EXPECT_FALSE(button("mbtnBin").isHidden());
    EXPECT_FALSE(main->mpnlDesigner().isHidden());
    EXPECT_FALSE(main->apmnuMain().actions().first()->isVisible());
}

TEST_F(MainWindowFixture, TheStartupTimerHandsOnTheCommandLineAndPressesRun)
{
    LogRecorder log(station->log());
    QSignalSpy data(main.get(), &TfrmMain::commandLineRun);
    QSignalSpy run(main.get(), &TfrmMain::runStopPressed);
    emit station->commandLineArgumentsFound(3);
    EXPECT_FALSE(button("mbtnConKdx").isEnabled());
    EXPECT_FALSE(button("mbtnSetup").isEnabled());

    main->setArguments({"-r:1", "-c:dl1abc", "-f:7,05"});
    main->timStartupTimer();
    EXPECT_TRUE(button("mbtnConKdx").isEnabled());
    EXPECT_TRUE(button("mbtnSetup").isEnabled());
    ASSERT_EQ(data.size(), 1);
    const auto handed = data.first().first().value<TCmdLineData>();
    EXPECT_TRUE(handed.bolCmdRun);
    EXPECT_EQ(handed.strCmdCall, QByteArray("DL1ABC"));
    EXPECT_EQ(handed.astrCmdQrg, QByteArray("07050000"));
    EXPECT_EQ(run.size(), 1);
    EXPECT_TRUE(log.texts().contains(QStringLiteral("CMD line: Run execute...")));

    // The stopped display forgets the requests.
    main->SetRunState(true);
    EXPECT_EQ(button("mbtnConKdx").Caption(), QStringLiteral("STOP"));
    EXPECT_TRUE(button("mbtnSetup").isHidden());
    main->SetRunState(false);
    EXPECT_EQ(button("mbtnConKdx").Caption(), QStringLiteral("RUN"));
    EXPECT_FALSE(main->CmdLineData.bolCmdRun);
    EXPECT_TRUE(main->CmdLineData.strCmdCall.isEmpty());
}

TEST_F(MainWindowFixture, WithoutRunRequestTheStartupTimerOnlyEnablesTheButtons)
{
    LogRecorder log(station->log());
    QSignalSpy run(main.get(), &TfrmMain::runStopPressed);
    main->setArguments({"-f:abc", "--hmlog"});
    main->timStartupTimer();
    EXPECT_EQ(run.size(), 0);
    EXPECT_TRUE(main->lobOutHm);
    EXPECT_TRUE(log.texts().contains(QStringLiteral("CMD line: set frequency format error! \"abc\"")));
}

TEST_F(MainWindowFixture, HandOverFlagsRaiseTheNoticeOnTheNextTick)
{
    station->flags().bolNeedSyncIn = true;
    ASSERT_TRUE(waitUntil([&] { return main->smartMessageBox().isVisible(); }, 3000));
    EXPECT_TRUE(main->smartMessageBox().html().contains(QStringLiteral("<B>Please syncronize with your email program!</B>")));
    EXPECT_FALSE(station->flags().bolNeedSyncIn);
}

TEST_F(MainWindowFixture, NoticeTextsCarryTheMarkAndTheTrimmedThirdLine)
{
    main->ShowSmartConMsg(QStringLiteral("calling..."), QStringLiteral("DL1ABC"), QStringLiteral(" on 7.05000 MHz"));
    const QString html = main->smartMessageBox().html();
    EXPECT_TRUE(html.startsWith(QStringLiteral("<P align=\"center\"><FONT size=\"16\" color=\"#FF0000\"><B>TOV</B></FONT>")));
    EXPECT_TRUE(html.contains(QStringLiteral("<BR><BR><FONT size=\"12\" color=\"#000000\"><I>7.05000 MHz</I></FONT></P>")));
    main->ShowSmartConMsg(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("  "));
    EXPECT_FALSE(main->smartMessageBox().html().contains(QStringLiteral("<I>")));
}

TEST_F(MainWindowFixture, CallTrimsTheEditAndCallsThePathShowingOnlyTheCall)
{
    main->aedtHisCall().setText(QStringLiteral("  dl1abc via oe3xyz "));
    main->mbtnCallClick();
    EXPECT_EQ(main->aedtHisCall().text(), QStringLiteral("dl1abc via oe3xyz"));
    EXPECT_EQ(station->engine().mainProStep, psCalling);
    EXPECT_EQ(station->link().conData.strHisCallPath, QByteArray("dl1abc via oe3xyz"));
    EXPECT_EQ(main->mpnlHisCall().Caption(), QStringLiteral("dl1abc"));
    EXPECT_TRUE(main->smartMessageBox().html().contains(QStringLiteral("calling...")));
}

TEST_F(MainWindowFixture, AnEmptyCallAsksForACallsign)
{
    main->aedtHisCall().setText(QStringLiteral("   "));
    button("mbtnCall").Click();
    EXPECT_EQ(station->engine().mainProStep, psIdle);
    ASSERT_TRUE(waitUntil([] { return !openMessages().isEmpty(); }, 3000));
    EXPECT_EQ(messageText(openMessages().first()), QStringLiteral("Please enter a callsign first!"));
}

TEST_F(MainWindowFixture, TheFourthDisconnectEndsTheSessionHere)
{
    LogRecorder log(station->log());
    main->aedtHisCall().setText(QStringLiteral("DL1ABC"));
    main->mbtnCallClick();
    for (int press = 0; press < 3; ++press)
        button("mbtnDisc").Click();
    EXPECT_FALSE(log.texts().contains(QStringLiteral("Hard disconnet carried out!")));
    button("mbtnDisc").Click();
    EXPECT_TRUE(log.texts().contains(QStringLiteral("Hard disconnet carried out!")));
    EXPECT_EQ(station->engine().mainProStep, psIdle);
    EXPECT_EQ(station->link().conData.bytDiscTry, 0);
}

TEST_F(MainWindowFixture, TestAndChatExcludeEachOther)
{
    button("mbtnConTest").Click();
    EXPECT_TRUE(station->engine().mbtnConTest());
    button("mbtnConChat").Click();
    EXPECT_TRUE(station->engine().mbtnConChat());
    EXPECT_FALSE(station->engine().mbtnConTest());
    EXPECT_FALSE(button("mbtnConTest").Down());
    EXPECT_TRUE(button("mbtnConChat").Down());
}

TEST_F(MainWindowFixture, MailListDoubleClicksCycleTheActionAndSendSelectionMovesOn)
{
    station->engine().mailListRows = {{QStringLiteral("1"), QStringLiteral("a@b"), QStringLiteral("Hi"),
                                       QStringLiteral("100"), QStringLiteral("0")}};
    emit station->engine().mailListChanged();
    emit station->engine().showMailListPanel(true);
    EXPECT_EQ(main->apctrlMain().currentWidget(), &main->tab("atabMon"));
    EXPECT_EQ(main->mpnlMailList().parentWidget(), &main->tab("atabMon"));
    OutlookList &list = main->aolMailList();
    EXPECT_EQ(list.topLevelItem(0)->text(5), QStringLiteral("ignore"));
    QStringList seen;
    for (int click = 0; click < 3; ++click) {
        main->aolItemDblClick(&list, 0);
        seen << station->engine().mailListRows[0].action + QLatin1Char('/') + list.topLevelItem(0)->text(5);
    }
    EXPECT_EQ(seen, (QStringList{QStringLiteral("1/read"), QStringLiteral("2/delete"), QStringLiteral("0/ignore")}));

    station->engine().ChangeStatePro(psMLTC3);
    button("mbtnSendSelect").Click();
    EXPECT_NE(station->engine().mainProStep, psMLTC3);
    EXPECT_FALSE(button("mbtnSendSelect").isEnabled());
    emit station->engine().showMailListPanel(false);
    EXPECT_EQ(main->mpnlMailList().parentWidget(), &main->tab("atabMailList"));
}

TEST_F(MainWindowFixture, FrequencyListsShowMegahertzAndHandTheirMenusOn)
{
    main->showQrgScanList({{QStringLiteral("00500000"), QStringLiteral("0"), QStringLiteral("x")},
                           {QStringLiteral("07050000"), QStringLiteral("1"), QStringLiteral("y")}});
    OutlookList &scan = main->aolQrgScan();
    EXPECT_EQ(scan.topLevelItem(0)->text(1), QStringLiteral("0.500000"));
    EXPECT_EQ(scan.topLevelItem(0)->text(2), QStringLiteral("no"));
    EXPECT_EQ(scan.topLevelItem(0)->foreground(2).color(), QColor(0x80, 0x80, 0x80));
    EXPECT_EQ(scan.topLevelItem(1)->text(2), QStringLiteral("yes"));

    QSignalSpy scanMenu(main.get(), &TfrmMain::qrgScanMenuChosen);
    main->aolItemDblClick(&scan, 1);
    ASSERT_EQ(scanMenu.size(), 1);
    EXPECT_EQ(scanMenu[0][0].value<TfrmMain::QrgMenuEntry>(), TfrmMain::QrgMenuEntry::Edit);
    EXPECT_EQ(scanMenu[0][1].toInt(), 1);

    // While the scanner runs the menu only asks to stop it.
    button("mbtnScan").setDown(true);
    main->mnuQrgScanClick(TfrmMain::QrgMenuEntry::Delete);
    EXPECT_EQ(scanMenu.size(), 1);
    ASSERT_TRUE(waitUntil([] { return !openMessages().isEmpty(); }, 3000));
    EXPECT_EQ(messageText(openMessages().first()), QStringLiteral("Please stop the scanner before!"));
}

TEST_F(MainWindowFixture, AStationClickLoadsItsFrequenciesAndTunesTheFirst)
{
    main->showStnList({{QStringLiteral("DL1ABC"), QStringLiteral("Hans"), QStringLiteral("Berlin")},
                       {QStringLiteral("OE3XYZ"), QStringLiteral("Eva"), QString()}});
    EXPECT_EQ(main->intSelStnListIndex, 0);
    QSignalSpy qrgMenu(main.get(), &TfrmMain::qrgListMenuChosen);
    QSignalSpy tuned(&station->radio(), &RadioControl::qrgDisplayChanged);
    QObject::connect(main.get(), &TfrmMain::stationSelected, main.get(), [this](int index) {
        main->showQrgList(index == 1 ? QStringList{QStringLiteral("14100000"), QStringLiteral("07050000")} : QStringList{});
    });
    main->aolItemClick(&main->aolStnList(), 1);
    EXPECT_EQ(main->aedtHisCall().text(), QStringLiteral("OE3XYZ"));
    EXPECT_EQ(main->aolQrgList().topLevelItem(0)->text(1), QStringLiteral("14.100000"));
    ASSERT_EQ(tuned.size(), 1);
    EXPECT_EQ(tuned.first().first().toString(), QStringLiteral("14.10000 MHz"));

    // A station without frequencies: nothing to tune, edit or delete.
    main->aolItemClick(&main->aolStnList(), 0);
    EXPECT_EQ(main->intSelQrgListIndex, -1);
    EXPECT_EQ(tuned.size(), 1);
    main->mnuQrgListClick(TfrmMain::QrgMenuEntry::Delete);
    EXPECT_EQ(qrgMenu.size(), 0);
    main->mnuQrgListClick(TfrmMain::QrgMenuEntry::New);
    ASSERT_EQ(qrgMenu.size(), 1);
    EXPECT_EQ(qrgMenu[0][0].value<TfrmMain::QrgMenuEntry>(), TfrmMain::QrgMenuEntry::New);
    EXPECT_EQ(qrgMenu[0][1].toInt(), 0);
}

TEST_F(MainWindowFixture, ClearInboxDeletesOnlyMessagesAfterYes)
{
    QDir in(home.filePath(QStringLiteral("mailsin")));
    for (const char *name : {"a.msg", "b.msg", "keep.txt"}) {
        QFile f(in.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    main->mainMenuCommands().ClearInbox();
    answer("mbtnNo");
    ASSERT_TRUE(waitUntil([this] { return !main->mainMenuCommands().isAsking(); }, 3000));
    EXPECT_EQ(in.entryList(QDir::Files).size(), 3);

    QSignalSpy beep(&main->mainMenuCommands(), &MainMenuCommands::beep);
    main->mainMenuCommands().ClearInbox();
    answer("mbtnYes");
    ASSERT_TRUE(beep.wait(3000));
    EXPECT_EQ(in.entryList(QDir::Files), QStringList{QStringLiteral("keep.txt")});
}

TEST_F(MainWindowFixture, CloseWithMinimiseOnCloseKeepsTheProgram)
{
    main->show();
    button("mbtnClose").Click();
    ASSERT_TRUE(waitUntil([&] { return !main->closeSequence().isAsking(); }, 3000));
    EXPECT_FALSE(main->closeSequence().bolMainCanClose);
    EXPECT_TRUE(main->trayIcon().Minimized());
}

TEST_F(MainWindowFixture, ClosingWithTheLinkClosedWritesTheExitValues)
{
    writeSettings(home, "[PRG]\r\nMiniOnly=0\r\n");
    station->LoadSetup();
    main->show();
    main->aedtHisCall().setText(QStringLiteral("DL1ABC"));
    button("mbtnClose").Click();
    ASSERT_TRUE(waitUntil([&] { return !main->isVisible(); }, 3000));
    EXPECT_TRUE(main->closeSequence().bolMainCanClose);
    QFile ini(home.filePath(QStringLiteral("settings.ini")));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_TRUE(ini.readAll().contains("HisCall=DL1ABC"));
}

TEST_F(MainWindowFixture, ClosingARunningLinkStopsItFirstAndClosesWhenItHasStopped)
{
    writeSettings(home, "[PRG]\r\nMiniOnly=0\r\n");
    station->LoadSetup();
    bool stopping = true;
    main->setCloseLinkHooks([] { return true; }, [&stopping] { return stopping; });
    QSignalSpy run(main.get(), &TfrmMain::runStopPressed);
    main->show();
    main->close();
    EXPECT_TRUE(main->isVisible());
    EXPECT_EQ(run.size(), 1);
    EXPECT_TRUE(main->smartMessageBox().html().contains(QStringLiteral("<B>KDX deinitialization...</B>")));
    main->close(); // a second request waits for the same end
    EXPECT_EQ(run.size(), 1);
    QTest::qWait(1200);
    EXPECT_TRUE(main->isVisible());
    stopping = false;
    ASSERT_TRUE(waitUntil([&] { return !main->isVisible(); }, 3000));
    EXPECT_EQ(run.size(), 1);
}

TEST_F(MainWindowFixture, RunStopReachesTheScanButtonAndTheCallEdit)
{
    QSignalSpy scan(main.get(), &TfrmMain::scanSwitched);
    main->setScanButtonShown(true);
    main->pressScanButton();
    main->pressScanButton(); // already down: stays down
    ASSERT_EQ(scan.size(), 1);
    EXPECT_TRUE(scan.first().first().toBool());
    main->SetRunState(false);
    EXPECT_TRUE(button("mbtnScan").isHidden());
    main->setHisCall("DL1ABC");
    EXPECT_EQ(main->aedtHisCall().text(), QStringLiteral("DL1ABC"));
}
