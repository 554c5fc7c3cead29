/*
 * Tests of the main window over a station in a temporary program folder, driven through its
 * buttons, menus, timers and signals, with each check reading the window's own controls or the
 * station's state. Every test gets a fresh fixture: the C locale, then a Station over the folder
 * with its folders prepared, then a TfrmMain built on that station; TearDown withdraws any open
 * dialogs before it destroys the window and then the station. Tests change settings by writing
 * settings.ini with writeSettings and then calling LoadSetup, and they feed the list views by
 * writing scan.dat or frequency.dat with writeFile before calling a loader. Effects that come
 * through timers, dialogs or the running link are awaited with waitUntil, with a timeout in
 * milliseconds.
 */
#include "log_recorder.h"
#include "main_window_controls.h"
#include "main_menu_commands.h"
#include "modem_link_probe.h"
#include "modem_reports.h"
#include "modem_session.h"
#include "close_sequence.h"
#include "glow_state.h"
#include "my_button.h"
#include "my_hint.h"
#include "my_hint_window.h"
#include "my_panel.h"
#include "my_tray_icon.h"
#include "open_messages.h"
#include "outlook_list.h"
#include "radio_control.h"
#include "radio_control_probe.h"
#include "run_control.h"
#include "scanner.h"
#include "frequency_lists.h"
#include "tfrm_qrg_edit.h"
#include "smart_message_box.h"
#include "station.h"
#include "station_controller.h"
#include "status_panel.h"
#include "temp_program_folder.h"
#include "tfrm_main.h"
#include "tfrm_my_msg_dialog.h"
#include "window_waits.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Withdraws every message dialog still open, so no question outlives a test or a loop case;
// TearDown calls it first.
void closeMessages()
{
    for (TfrmMyMsgDialog *d : openMessages())
        d->withdraw();
}

// Waits for the one open question and clicks a button of it.
void answer(const char *buttonName)
{
    // The ASSERT returns only from this helper: when no dialog appears within 5 s the click below
    // is skipped, but the calling test carries on and fails on its own later checks.
    ASSERT_TRUE(waitUntil([] { return !openMessages().isEmpty(); }, 5000));
    openMessages().first()->findChild<QPushButton *>(QString::fromLatin1(buttonName))->click();
}

// Replaces settings.ini in the program folder, since WriteOnly truncates. The QFile closes when it
// leaves scope, so the text is on disk before the caller's next LoadSetup. The text keeps the INI
// form with CRLF line ends, as "[PRG]\r\nServer=1\r\n".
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
        // The default locale is set to C so that any locale-dependent formatting is the same on
        // every machine the tests run on.
        QLocale::setDefault(QLocale::c());
        start();
    }
    void TearDown() override
    {
        // Dialogs go first, then the window, then the station the window was built over. The
        // temporary folder is a member, so it is removed only after both are gone.
        closeMessages();
        main.reset();
        station.reset();
    }
    void start()
    {
        station = std::make_unique<Station>(home.path());
        // Later tests open files in mailsout and mailsin of this folder and assert that this
        // succeeds, so the folders must be prepared before any test body runs.
        station->controller().prepareFolders();
        main = std::make_unique<TfrmMain>(*station);
    }
    TMyButton &button(const char *name) { return mainButton(*main, name); }
};

} // namespace

// These are the defaults right after construction, before any LoadSetup. The main timer ticks once
// a second, which is why later waits allow at least 3 s.
TEST_F(MainWindowFixture, CreationSelectsEnglishDialogsAndTheMonitorTab)
{
    EXPECT_EQ(TfrmMyMsgDialog::MsgDialogLanguage, TfrmMyMsgDialog::mdlEnglish);
    EXPECT_EQ(main->apctrlMain().currentWidget(), &mainTab(*main, "atabMon"));
    EXPECT_TRUE(station->controller().mainTimer().isActive());
    EXPECT_EQ(station->controller().mainTimer().interval(), 1000);
    EXPECT_EQ(main->apctrlMain().tabText(main->apctrlMain().indexOf(&mainTab(*main, "atabScan"))),
              QStringLiteral(" Scan frequencies "));
    for (const char *never : {"atabDesignerAblage", "atabChatAblage", "atabMailList"})
        EXPECT_FALSE(mainTabShown(*main, never)) << never;
}

TEST_F(MainWindowFixture, TheRoleAndTheDebugSwitchChooseTabsAndButtons)
{
    // With no settings.ini written, this load gives the client role.
    station->LoadSetup();
    EXPECT_TRUE(main->mpnlDesigner().isHidden());
    station->link().setDataMode(dmNormal); // host mode runs: the call is offered to a client
    EXPECT_TRUE(mainTabShown(*main, "atabQrg"));
    EXPECT_FALSE(mainTabShown(*main, "atabScan"));
    EXPECT_FALSE(mainTabShown(*main, "atabRawMon"));
    EXPECT_FALSE(button("mbtnCall").isHidden());
    // The first action of the main menu is visible only in the client role; the server load below
    // hides it.
    EXPECT_TRUE(main->apmnuMain().actions().first()->isVisible());

    // Server=1 chooses the server role and Dbg=1 turns the debug switch on. The server role shows
    // the scan tab in place of the frequency tab and hides the call button.
    writeSettings(home, "[PRG]\r\nServer=1\r\nDbg=1\r\n[TRX]\r\nTrxData=1\r\n");
    station->LoadSetup();
    EXPECT_FALSE(mainTabShown(*main, "atabQrg"));
    EXPECT_TRUE(mainTabShown(*main, "atabScan"));
    EXPECT_TRUE(mainTabShown(*main, "atabRawMon"));
    EXPECT_TRUE(mainTabShown(*main, "atabTrxDebug"));
    EXPECT_TRUE(button("mbtnCall").isHidden());
    EXPECT_FALSE(button("mbtnBin").isHidden());
    EXPECT_FALSE(main->mpnlDesigner().isHidden());
    EXPECT_FALSE(main->apmnuMain().actions().first()->isVisible());

    // A later load without the switch hides its button and tab; the debug
    // panel, once shown, stays.
    writeSettings(home, "[PRG]\r\nServer=1\r\n");
    station->LoadSetup();
    EXPECT_TRUE(button("mbtnBin").isHidden());
    EXPECT_FALSE(mainTabShown(*main, "atabRawMon"));
    EXPECT_FALSE(main->mpnlDesigner().isHidden());
}

// The queue viewers show their details box, empty as the queue, when nothing waits.
TEST_F(MainWindowFixture, TheQueueViewersKeepTheirDetailsBoxWhenTheQueueIsEmpty)
{
    // The queue viewers are tried with the debug switch on.
    writeSettings(home, "[PRG]\r\nDbg=1\r\n");
    station->LoadSetup();
    main->show();
    struct Case
    {
        QLabel *counter;
        bool doubleClick;
        const char *text;
    };
    const Case cases[] = {
        {main->statusPanel().lblCmdCount, false, "Noch zu sendende Kommandos..."},
        {main->statusPanel().lblDataChnCount, true, "Noch zu sendende Daten..."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // The command counter opens its viewer on a single click, while the data-channel counter
        // needs a double click.
        if (c.doubleClick)
            QTest::mouseDClick(c.counter, Qt::LeftButton);
        else
            QTest::mouseClick(c.counter, Qt::LeftButton);
        // Exactly one dialog is open here, because the previous case closed its viewer before this
        // one clicked.
        ASSERT_EQ(openMessages().size(), 1);
        TfrmMyMsgDialog *viewer = openMessages().first();
        EXPECT_EQ(messageText(viewer), QString::fromLatin1(c.text));
        QWidget *details = viewer->findChild<QWidget *>(QStringLiteral("mpnlAdvance"));
        ASSERT_NE(details, nullptr);
        EXPECT_TRUE(details->isVisible());
        EXPECT_TRUE(viewer->findChild<QPlainTextEdit *>(QStringLiteral("memAdv"))->toPlainText().isEmpty());
        closeMessages();
    }
}

// A notice never lies over a question's buttons: neither one raised while the
// question is up, nor one that was showing when the question came.
TEST_F(MainWindowFixture, ANoticeNeverCoversAQuestionsButtons)
{
    main->show();
    // The window must be on screen so that the frame geometries compared below are real screen
    // positions.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
    SmartMessageBox &notice = main->smartMessageBox();
    // An ASSERT in this lambda returns only from the lambda. It checks each of the Yes and No
    // buttons and then the whole question frame against the notice.
    const auto expectButtonsClear = [&](TfrmMyMsgDialog *question) {
        ASSERT_TRUE(notice.isVisible());
        for (const char *name : {"mbtnYes", "mbtnNo"}) {
            const QPushButton *b = question->findChild<QPushButton *>(QString::fromLatin1(name));
            const QRect at(b->mapToGlobal(QPoint(0, 0)), b->size());
            EXPECT_FALSE(notice.frameGeometry().intersects(at)) << name;
        }
        EXPECT_FALSE(notice.frameGeometry().intersects(question->frameGeometry()));
    };

    // First case: the question is up before the notice is raised.
    TfrmMyMsgDialog *question = TfrmMyMsgDialog::MyShowConfirm(QStringLiteral("Are sure?"), nullptr);
    main->ShowSmartConMsg(QStringLiteral("connected to"), QStringLiteral("DL1ABC"), QString());
    expectButtonsClear(question);
    closeMessages();

    // Second case: the notice is already showing when the question comes.
    main->ShowSmartMsg(QStringLiteral("New message from HF received!"));
    const QRect before = notice.frameGeometry();
    question = TfrmMyMsgDialog::MyShowConfirmType(QStringLiteral("You are allready connected now.\n\rAre sure?"),
                                                  UserNotices::mdtWarning, nullptr);
    // Before the question came, the notice's place overlapped the question, so a clear result
    // below means one of the two was moved.
    ASSERT_TRUE(before.intersects(question->frameGeometry())) << "both centred over the main window";
    expectButtonsClear(question);
    closeMessages();
    // The notice is hidden so it does not stay up into the next test.
    notice.hide();
}

// The hints of the buttons, and the program's own hint window showing one.
TEST_F(MainWindowFixture, TheButtonsCarryTheirHints)
{
    struct Case
    {
        const char *button;
        const char *hint;
    };
    const Case cases[] = {
        {"mbtnConKdx", "Turn TOVmail run mode on/off"},
        {"mbtnPollAdw", "Run Audio Display"},
        {"mbtnErrBinRx", "simulate an BIN file rx CRC error"},
        {"mbtnSetup", "Show program settings..."},
        {"mbtnMinimize", "Minimize"},
        {"mbtnClose", "Close"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(button(c.button).toolTip(), QString::fromLatin1(c.hint)) << c.button;

    main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
    TMyButton &run = button("mbtnConKdx");
    // A tooltip help event at a point inside the button, delivered synchronously, must bring up
    // the program's own hint window with the button's hint.
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), run.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&run, &help);
    EXPECT_TRUE(main->mhMain().hintWindow().isVisible());
    EXPECT_EQ(main->mhMain().hintWindow().hintText(), QStringLiteral("Turn TOVmail run mode on/off"));
    main->mhMain().hintWindow().hide();
}

TEST_F(MainWindowFixture, TheStartupTimerHandsOnTheCommandLineAndPressesRun)
{
    LogRecorder log(station->log());
    QSignalSpy run(&station->runControl(), &RunControl::runStateChanged);
    // When command-line arguments are announced, RUN and SETUP stay disabled until the startup
    // timer has handled the arguments.
    emit station->commandLineArgumentsFound(3);
    EXPECT_FALSE(button("mbtnConKdx").isEnabled());
    EXPECT_FALSE(button("mbtnSetup").isEnabled());

    // "-r:1" asks for RUN, and "-c:dl1abc" is handed on upper-cased. "-f:7,05" with a comma is
    // 7.05 MHz, which is 7,050,000 Hz, handed on as the eight digits "07050000".
    station->controller().setArguments({"-r:1", "-c:dl1abc", "-f:7,05"});
    station->controller().timStartupTimer();
    EXPECT_TRUE(button("mbtnConKdx").isEnabled());
    EXPECT_TRUE(button("mbtnSetup").isEnabled());
    const TCmdLineData &handed = station->controller().cmdLineData();
    EXPECT_TRUE(handed.bolCmdRun);
    EXPECT_EQ(handed.strCmdCall, QByteArray("DL1ABC"));
    EXPECT_EQ(handed.astrCmdQrg, QByteArray("07050000"));
    ASSERT_FALSE(run.isEmpty());
    // The first state the run reports is Starting, because the startup timer pressed RUN.
    EXPECT_EQ(run.first().first().value<RunState>(), RunState::Starting);
    EXPECT_TRUE(log.texts().contains(QStringLiteral("CMD line: Run execute...")));
    // The run started here must have come back to stopped before the display checks below and
    // before TearDown.
    ASSERT_TRUE(waitUntil([&] { return station->runControl().isStopped(); }, 20000));

    // The stopped display forgets the requests.
    station->runControl().setCmdLineData({true, "DL1ABC", "07050000"});
    station->runControl().SetRunState(true);
    EXPECT_EQ(button("mbtnConKdx").Caption(), QStringLiteral("STOP"));
    EXPECT_TRUE(button("mbtnSetup").isHidden());
    station->runControl().SetRunState(false);
    EXPECT_EQ(button("mbtnConKdx").Caption(), QStringLiteral("RUN"));
    EXPECT_FALSE(station->runControl().cmdLineData().bolCmdRun);
    EXPECT_TRUE(station->runControl().cmdLineData().strCmdCall.isEmpty());
}

TEST_F(MainWindowFixture, WithoutRunRequestTheStartupTimerOnlyEnablesTheButtons)
{
    LogRecorder log(station->log());
    QSignalSpy run(&station->runControl(), &RunControl::runStateChanged);
    // Without "-r" the timer only enables the buttons. The bad "-f:abc" is logged and not handed
    // on, and "--hmlog" turns the host-mode log on.
    emit station->commandLineArgumentsFound(2);
    station->controller().setArguments({"-f:abc", "--hmlog"});
    station->controller().timStartupTimer();
    EXPECT_TRUE(button("mbtnConKdx").isEnabled());
    EXPECT_TRUE(button("mbtnSetup").isEnabled());
    EXPECT_EQ(run.size(), 0);
    EXPECT_TRUE(station->log().hostModeLogOn());
    EXPECT_TRUE(log.texts().contains(QStringLiteral("CMD line: set frequency format error! \"abc\"")));
}

TEST_F(MainWindowFixture, HandOverFlagsRaiseTheNoticeOnTheNextTick)
{
    // The flag is read on a main-timer tick, so up to a second passes before the notice shows.
    // Once shown, the flag is cleared so the notice comes only once.
    station->flags().bolNeedSyncIn = true;
    ASSERT_TRUE(waitUntil([&] { return main->smartMessageBox().isVisible(); }, 3000));
    EXPECT_TRUE(main->smartMessageBox().html().contains(QStringLiteral("<B>Please syncronize with your email program!</B>")));
    EXPECT_FALSE(station->flags().bolNeedSyncIn);
}

// A message put into the outbox by hand is counted by the status tick.
TEST_F(MainWindowFixture, TheStatusTickCountsMessagesPutIntoTheFoldersFromOutside)
{
    ASSERT_EQ(station->counts().intAllMsgOutCnt(), 0);
    // The file is written straight into mailsout, past the program, so only the status tick can
    // count it. Twelve bytes of 'x' must give a count of 1 and a size of 12.
    QFile message(home.filePath(QStringLiteral("mailsout/pmail1.msg")));
    ASSERT_TRUE(message.open(QIODevice::WriteOnly));
    message.write(QByteArray(12, 'x'));
    message.close();
    ASSERT_TRUE(waitUntil([&] { return station->counts().intAllMsgOutCnt() == 1; }, 5000));
    EXPECT_EQ(station->counts().intAllMsgOutSize(), 12);
}

TEST_F(MainWindowFixture, NoticeTextsCarryTheMarkAndTheTrimmedThirdLine)
{
    // The third line " on 7.05000 MHz" shows as "7.05000 MHz" in italics. A third line of blanks
    // only, tried next, leaves the italic part out.
    main->ShowSmartConMsg(QStringLiteral("calling..."), QStringLiteral("DL1ABC"), QStringLiteral(" on 7.05000 MHz"));
    const QString html = main->smartMessageBox().html();
    EXPECT_TRUE(html.startsWith(QStringLiteral("<P align=\"center\"><FONT size=\"16\" color=\"#FF0000\"><B>TOV</B></FONT>")));
    EXPECT_TRUE(html.contains(QStringLiteral("<BR><BR><FONT size=\"12\" color=\"#000000\"><I>7.05000 MHz</I></FONT></P>")));
    main->ShowSmartConMsg(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("  "));
    EXPECT_FALSE(main->smartMessageBox().html().contains(QStringLiteral("<I>")));
}

TEST_F(MainWindowFixture, CallTrimsTheEditAndCallsThePathShowingOnlyTheCall)
{
    // A path needs the call field of the packet-radio kinds.
    station->settings().setNumber(SettingId::mfcbxModem, mtKdxPr);
    station->link().applyLinkSettings(*station->settings().snapshot());
    station->link().setDataMode(dmNormal); // host mode runs
    // The whole path is upper-cased and trimmed into the field and stored as the path to call. The
    // his-call panel shows only its first word, DL1ABC.
    main->aedtHisCall().setText(QStringLiteral("  dl1abc via oe3xyz "));
    main->mbtnCallClick();
    // The field holds the call in upper case, and so it is called.
    EXPECT_EQ(main->aedtHisCall().text(), QStringLiteral("DL1ABC VIA OE3XYZ"));
    EXPECT_EQ(station->engine().mainProStep(), psCalling);
    EXPECT_EQ(station->session().hf().con().strHisCallPath, QByteArray("DL1ABC VIA OE3XYZ"));
    EXPECT_EQ(main->mpnlHisCall().Caption(), QStringLiteral("DL1ABC"));
    EXPECT_TRUE(main->smartMessageBox().html().contains(QStringLiteral("calling...")));
}

// What the window shows of the protocol step, the role and the link, read
// off its own controls as the session goes.
struct SessionLook
{
    QString csInfo;
    // Shown means not hidden by the widget itself. The last flag is the enabled state that the TX
    // file and CHOV buttons share.
    bool call, test, chat, disc, hisCallPanel, hisCallEdit, txFileAndChov;
    QString hisCall;
    // The defaulted comparison lets EXPECT_EQ compare a whole look, and PrintTo below, found
    // through argument lookup, prints both looks when they differ.
    bool operator==(const SessionLook &) const = default;
};

void PrintTo(const SessionLook &l, std::ostream *os)
{
    *os << l.csInfo.toStdString() << " call " << l.call << " T " << l.test << " C " << l.chat << " disc " << l.disc
        << " panel " << l.hisCallPanel << " edit " << l.hisCallEdit << " chov " << l.txFileAndChov << " ["
        << l.hisCall.toStdString() << "]";
}

SessionLook sessionLook(TfrmMain &main)
{
    // isHidden reflects only a widget's own hiding, so this works while the main window itself is
    // not shown, as in most of these tests.
    const auto shown = [&main](const char *name) { return !main.findChild<QWidget *>(QString::fromLatin1(name))->isHidden(); };
    TMyButton &txFile = mainButton(main, "mbtnTxFile");
    TMyButton &chov = mainButton(main, "mbtnChov");
    // TX file and CHOV must agree, which lets one field of the look stand for both.
    EXPECT_EQ(txFile.isEnabled(), chov.isEnabled());
    return {main.findChild<QLabel *>(QStringLiteral("lblCSInfo"))->text(),
            shown("mbtnCall"),
            shown("mbtnConTest"),
            shown("mbtnConChat"),
            shown("mbtnDisc"),
            shown("mpnlHisCall"),
            shown("aedtHisCall"),
            chov.isEnabled(),
            main.mpnlHisCall().Caption()};
}

TEST_F(MainWindowFixture, TheProtocolStepShowsAndTheSessionButtonsFollowIt)
{
    // The looks follow the sequence stopped, idle, calling, idle again, then server idle, in
    // session, and stopped.
    station->LoadSetup();
    // Stopped: nothing can be called; the call field waits for the next call.
    EXPECT_EQ(sessionLook(*main),
              (SessionLook{"TOVmail CLIENT - STOPPED", false, false, false, false, false, true, false, ""}));

    station->link().setDataMode(dmNormal); // host mode runs
    EXPECT_EQ(sessionLook(*main), (SessionLook{"TOVmail CLIENT - IDLE", true, true, true, false, true, true, false, ""}));

    // The field upper-cases what is typed, so "db0srv" is called and shown as DB0SRV.
    QTest::keyClicks(&main->aedtHisCall(), QStringLiteral("db0srv"));
    button("mbtnCall").Click();
    EXPECT_EQ(sessionLook(*main), (SessionLook{"TOVmail CLIENT - CALLING [CON>DB0SRV]", false, false, false, true, true,
                                               false, true, "DB0SRV"}));
    station->session().HfDisconnected(); // nobody answered
    EXPECT_EQ(sessionLook(*main), (SessionLook{"TOVmail CLIENT - IDLE", true, true, true, false, true, true, false, ""}));

    // A server shows its caller only while a session runs, and never the call field.
    writeSettings(home, "[PRG]\r\nServer=1\r\n");
    station->LoadSetup();
    EXPECT_EQ(sessionLook(*main), (SessionLook{"TOVmail SERVER - IDLE", false, false, false, false, false, false, false, ""}));
    // A server learns its caller from the connection; it never offers the call field, not even in
    // a session.
    station->session().linkConnected(PeerCall{"DL1CLI", "DL1CLI", "DL1CLI"});
    const SessionLook caller = sessionLook(*main);
    EXPECT_TRUE(caller.csInfo.startsWith(QStringLiteral("TOVmail SERVER - "))) << caller.csInfo.toStdString();
    EXPECT_NE(caller.csInfo, QStringLiteral("TOVmail SERVER - IDLE"));
    EXPECT_TRUE(caller.disc && caller.hisCallPanel && caller.txFileAndChov);
    EXPECT_FALSE(caller.call || caller.hisCallEdit);
    EXPECT_EQ(caller.hisCall, QStringLiteral("DL1CLI"));
    EXPECT_TRUE(button("mbtnChov").isEnabled()) << "CHOV can be pressed in a session";

    // The link closes: stopped again, whatever the step was.
    station->session().HfDisconnected();
    // Closing the COM/LAN port is what makes the label read STOPPED again.
    inside(station->link()).session().CloseComLan();
    EXPECT_EQ(sessionLook(*main).csInfo, QStringLiteral("TOVmail SERVER - STOPPED"));
}

TEST_F(MainWindowFixture, TheCallFieldTakesUpperCaseUpToTheModemKindsLength)
{
    QLineEdit &field = main->aedtHisCall();
    // Eleven typed characters are cut to the 8 the KDX modem in HF mode takes, and the
    // controller's call holds the same 8.
    QTest::keyClicks(&field, QStringLiteral("dl1abcdefgh"));
    EXPECT_EQ(field.text(), QStringLiteral("DL1ABCDE")) << "8 characters with the KDX modem in HF mode";
    EXPECT_EQ(station->controller().hisCall(), QByteArray("DL1ABCDE"));

    // The settings dialog's modem kind: 72 characters for a path.
    station->settings().setNumber(SettingId::mfcbxModem, mtKdxPr);
    field.clear();
    // The path is 22 characters of "db0srv via db0dig via " plus 60 x, 82 in all; the field keeps
    // the first 72 upper-cased and drops the last 10.
    const QString path = QStringLiteral("db0srv via db0dig via ") + QString(60, QLatin1Char('x'));
    QTest::keyClicks(&field, path);
    EXPECT_EQ(field.text(), path.toUpper().left(72));
    // Setting the modem kind back gives the field its length of 8 again, without a link apply in
    // between.
    station->settings().setNumber(SettingId::mfcbxModem, mtKdx);
    EXPECT_EQ(field.maxLength(), 8);
}

TEST_F(MainWindowFixture, AnEmptyCallAsksForACallsign)
{
    station->link().setDataMode(dmNormal);
    // Blanks only count as an empty call: the step stays idle and a message asks for a callsign.
    main->aedtHisCall().setText(QStringLiteral("   "));
    button("mbtnCall").Click();
    EXPECT_EQ(station->engine().mainProStep(), psIdle);
    ASSERT_TRUE(waitUntil([] { return !openMessages().isEmpty(); }, 3000));
    EXPECT_EQ(messageText(openMessages().first()), QStringLiteral("Please enter a callsign first!"));
}

TEST_F(MainWindowFixture, TheFourthDisconnectEndsTheSessionHere)
{
    LogRecorder log(station->log());
    station->link().setDataMode(dmNormal);
    main->aedtHisCall().setText(QStringLiteral("DL1ABC"));
    main->mbtnCallClick();
    ASSERT_EQ(station->engine().mainProStep(), psCalling);
    // The first three presses only try a disconnect. The fourth is the hard disconnect, which
    // returns to idle and resets the try count to 0.
    for (int press = 0; press < 3; ++press)
        button("mbtnDisc").Click();
    EXPECT_FALSE(log.texts().contains(QStringLiteral("Hard disconnet carried out!")));
    button("mbtnDisc").Click();
    EXPECT_TRUE(log.texts().contains(QStringLiteral("Hard disconnet carried out!")));
    EXPECT_EQ(station->engine().mainProStep(), psIdle);
    EXPECT_EQ(station->session().hf().con().bytDiscTry, 0);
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
    // The row's last field is the action, 0 to start with, shown as "ignore" in column 5.
    station->engine().setMailListRows({{QStringLiteral("1"), QStringLiteral("a@b"), QStringLiteral("Hi"),
                                       QStringLiteral("100"), QStringLiteral("0")}});
    emit station->engine().mailListChanged();
    // While the mail list is shown, its panel moves into the monitor tab; hiding it below puts the
    // panel back into its own tab.
    station->session().hf().setMailListShown(true);
    EXPECT_EQ(main->apctrlMain().currentWidget(), &mainTab(*main, "atabMon"));
    EXPECT_EQ(main->mpnlMailList().parentWidget(), &mainTab(*main, "atabMon"));
    OutlookList &list = main->aolMailList();
    EXPECT_EQ(list.topLevelItem(0)->text(5), QStringLiteral("ignore"));
    QStringList seen;
    // Each double click moves the action on by one, 0 to 1 to 2 and round to 0, and the column
    // text follows: read, delete, ignore.
    for (int click = 0; click < 3; ++click) {
        main->aolItemDblClick(&list, 0);
        seen << station->engine().mailListRows()[0].action + QLatin1Char('/') + list.topLevelItem(0)->text(5);
    }
    EXPECT_EQ(seen, (QStringList{QStringLiteral("1/read"), QStringLiteral("2/delete"), QStringLiteral("0/ignore")}));

    // In step psMLTC3 the send-selection button moves the protocol on and disables itself, so it
    // can be pressed only once.
    station->engine().ChangeStatePro(psMLTC3);
    button("mbtnSendSelect").Click();
    EXPECT_NE(station->engine().mainProStep(), psMLTC3);
    EXPECT_FALSE(button("mbtnSendSelect").isEnabled());
    station->session().hf().setMailListShown(false);
    EXPECT_EQ(main->mpnlMailList().parentWidget(), &mainTab(*main, "atabMailList"));
}

// Returns an empty array when the file can't be opened, so a missing file compares as empty.
QByteArray fileText(const TempProgramFolder &home, const char *name)
{
    QFile f(home.filePath(QString::fromLatin1(name)));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const TempProgramFolder &home, const char *name, const QByteArray &text)
{
    QFile f(home.filePath(QString::fromLatin1(name)));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

TEST_F(MainWindowFixture, TheScanListShowsMegahertzAndItsMenuEditsScanDat)
{
    // Each line of scan.dat is three quoted fields separated by ';': the frequency in Hz as eight
    // digits, a field shown as no or yes, and a remark. "00500000" is shown as 0.500000 MHz.
    writeFile(home, "scan.dat", "\"00500000\";\"0\";\"x\"\r\n\"07050000\";\"1\";\"y\"\r\n");
    station->frequencyLists().LoadQrgScanToView();
    OutlookList &scan = main->aolQrgScan();
    ASSERT_EQ(scan.count(), 2);
    EXPECT_EQ(scan.topLevelItem(0)->text(1), QStringLiteral("0.500000"));
    EXPECT_EQ(scan.topLevelItem(0)->text(2), QStringLiteral("no"));
    // A "no" entry is drawn in grey.
    EXPECT_EQ(scan.topLevelItem(0)->foreground(2).color(), QColor(0x80, 0x80, 0x80));
    EXPECT_EQ(scan.topLevelItem(1)->text(2), QStringLiteral("yes"));

    // A double-click edits the entry; no duplicate check on an edit.
    main->aolItemDblClick(&scan, 1);
    TfrmQrgEdit *editor = main->frequencyListMenus().editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_DOUBLE_EQ(editor->qrg(), 7.05);
    editor->setRemark(QStringLiteral("#:A2"));
    editor->mbtnOk->Click();
    // The edit rewrites the file in the same form, with only the second entry's remark changed.
    EXPECT_EQ(fileText(home, "scan.dat"), QByteArray("\"00500000\";\"0\";\"x\"\r\n\"07050000\";\"1\";\"#:A2\"\r\n"));
    EXPECT_EQ(scan.topLevelItem(1)->text(3), QStringLiteral("#:A2"));

    // A new entry on an existing frequency is refused.
    ASSERT_TRUE(waitUntil([this] { return main->frequencyListMenus().editor() == nullptr; }, 3000));
    main->mnuQrgScanClick(TfrmMain::QrgMenuEntry::New);
    editor = main->frequencyListMenus().editor();
    ASSERT_NE(editor, nullptr);
    // 0.5 MHz is the first entry's frequency, so the new entry is refused and the list keeps 2
    // rows.
    editor->setQrg(0.5);
    editor->mbtnOk->Click();
    ASSERT_TRUE(waitUntil([] { return !openMessages().isEmpty(); }, 3000));
    EXPECT_EQ(messageText(openMessages().first()), QStringLiteral("This frequeny already exist!"));
    EXPECT_EQ(scan.count(), 2);
    closeMessages();

    // While the scanner runs the menu only asks to stop it.
    RadioControlProbe::setRunning(station->radio(), true);
    button("mbtnScan").Click();
    ASSERT_TRUE(station->scanner().scanDown());
    main->mnuQrgScanClick(TfrmMain::QrgMenuEntry::Delete);
    ASSERT_TRUE(waitUntil([] { return !openMessages().isEmpty(); }, 3000));
    EXPECT_EQ(messageText(openMessages().first()), QStringLiteral("Please stop the scanner before!"));
    EXPECT_EQ(scan.count(), 2);
}

TEST_F(MainWindowFixture, AStationClickTunesItsFirstFrequencyAndAnEditKeepsThem)
{
    writeFile(home, "frequency.dat",
              "\"DL1ABC\";\"Hans\";\"Berlin\";\"\"\r\n\"OE3XYZ\";\"Eva\";\"\";\"14100000/07050000/14100000\"\r\n");
    FrequencyLists &lists = station->frequencyLists();
    lists.LoadStnListToView();
    lists.LoadQrgListToView();
    ASSERT_EQ(main->aolStnList().count(), 2);
    main->aolItemClick(&main->aolStnList(), 1);
    EXPECT_EQ(main->aedtHisCall().text(), QStringLiteral("OE3XYZ"));
    ASSERT_EQ(main->aolQrgList().count(), 2);
    EXPECT_EQ(main->aolQrgList().topLevelItem(0)->text(1), QStringLiteral("7.050000"));
    // The frequency panel shows what the radio was tuned to, in light blue.
    EXPECT_EQ(main->statusPanel().mpnlQrg->Caption(), QStringLiteral("7.05000 MHz"));
    EXPECT_EQ(main->statusPanel().mpnlQrg->Color(), GlowColors(gsLightBlue).main);

    // The edit changes only the name, and the frequency field is written back as it was.
    main->mnuStnClick(TfrmMain::QrgMenuEntry::Edit);
    TfrmQrgEdit *editor = main->frequencyListMenus().editor();
    ASSERT_NE(editor, nullptr);
    editor->setStationName(QStringLiteral("Eva Maria"));
    editor->mbtnOk->Click();
    EXPECT_TRUE(fileText(home, "frequency.dat")
                    .contains("\"OE3XYZ\";\"Eva Maria\";\"\";\"14100000/07050000/14100000\"\r\n"));

    // A station without frequencies: nothing to tune.
    main->aolItemClick(&main->aolStnList(), 0);
    EXPECT_EQ(lists.selectedQrgListIndex(), -1);
    EXPECT_EQ(main->statusPanel().mpnlQrg->Caption(), QStringLiteral("7.05000 MHz")) << "the radio stays where it was";
}

TEST_F(MainWindowFixture, ClearInboxDeletesOnlyMessagesAfterYes)
{
    QDir in(home.filePath(QStringLiteral("mailsin")));
    // Two messages and a file that is not a message; only the .msg files may go.
    for (const char *name : {"a.msg", "b.msg", "keep.txt"}) {
        QFile f(in.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    main->mainMenuCommands().ClearInbox();
    // After No, nothing is deleted once the question is gone.
    answer("mbtnNo");
    ASSERT_TRUE(waitUntil([this] { return !main->mainMenuCommands().isAsking(); }, 3000));
    EXPECT_EQ(in.entryList(QDir::Files).size(), 3);

    QSignalSpy beep(&main->mainMenuCommands(), &MainMenuCommands::beep);
    main->mainMenuCommands().ClearInbox();
    answer("mbtnYes");
    // The beep comes after the deletion, so it marks the moment the folder can be checked.
    ASSERT_TRUE(beep.wait(3000));
    EXPECT_EQ(in.entryList(QDir::Files), QStringList{QStringLiteral("keep.txt")});
}

TEST_F(MainWindowFixture, CloseWithMinimiseOnCloseKeepsTheProgram)
{
    main->show();
    // With no settings written, the close button minimises to the tray and the main window may not
    // close.
    button("mbtnClose").Click();
    ASSERT_TRUE(waitUntil([&] { return !station->controller().closeSequence().isAsking(); }, 3000));
    EXPECT_FALSE(station->controller().closeSequence().bolMainCanClose());
    EXPECT_TRUE(main->trayIcon().Minimized());
}

TEST_F(MainWindowFixture, ClosingWithTheLinkClosedWritesTheExitValues)
{
    // MiniOnly=0 makes the close button really close the window. On closing, the current call from
    // the field is written to settings.ini as HisCall.
    writeSettings(home, "[PRG]\r\nMiniOnly=0\r\n");
    station->LoadSetup();
    main->show();
    main->aedtHisCall().setText(QStringLiteral("DL1ABC"));
    button("mbtnClose").Click();
    ASSERT_TRUE(waitUntil([&] { return !main->isVisible(); }, 5000));
    EXPECT_TRUE(station->controller().closeSequence().bolMainCanClose());
    QFile ini(home.filePath(QStringLiteral("settings.ini")));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_TRUE(ini.readAll().contains("HisCall=DL1ABC"));
}

TEST_F(MainWindowFixture, ClosingARunningLinkStopsItFirstAndClosesWhenItHasStopped)
{
    writeSettings(home, "[PRG]\r\nMiniOnly=0\r\n");
    station->LoadSetup();
    bool stopping = true;
    CloseSequence &close = station->controller().closeSequence();
    // The first probe always reports a running link; the second keeps reporting it still stopping
    // while `stopping` is true.
    close.setLinkProbes([] { return true; }, [&stopping] { return stopping; });
    QSignalSpy run(&close, &CloseSequence::runStopPressed);
    main->show();
    // The close is held back: the window stays up, RUN/STOP is pressed once and the notice reports
    // the deinitialisation.
    main->close();
    EXPECT_TRUE(main->isVisible());
    EXPECT_EQ(run.size(), 1);
    EXPECT_TRUE(main->smartMessageBox().html().contains(QStringLiteral("<B>KDX deinitialization...</B>")));
    main->close(); // a second request waits for the same end
    EXPECT_EQ(run.size(), 1);
    // More than a second passes, and the window must still be up as long as the link has not
    // stopped.
    QTest::qWait(1200);
    EXPECT_TRUE(main->isVisible());
    stopping = false;
    // Once the link has stopped, the held-back close goes ahead without pressing RUN/STOP again.
    ASSERT_TRUE(waitUntil([&] { return !main->isVisible(); }, 5000));
    EXPECT_EQ(run.size(), 1);
}

TEST_F(MainWindowFixture, RunStopReachesTheScanButtonAndTheCallEdit)
{
    writeFile(home, "scan.dat", "\"07050000\";\"1\";\"\"\r\n");
    station->frequencyLists().LoadQrgScanToView();
    RadioControlProbe::setRunning(station->radio(), true);
    main->setScanButtonShown(true);
    main->pressScanButton();
    // Pressing an already down SCAN button leaves it down rather than toggling it.
    main->pressScanButton(); // already down: stays down
    EXPECT_TRUE(station->scanner().scanDown());
    EXPECT_TRUE(button("mbtnScan").Down());
    // Going to the stopped display hides the scan button.
    main->SetRunState(false);
    EXPECT_TRUE(button("mbtnScan").isHidden());
    // A call set through the run control reaches both the field and the controller.
    emit station->runControl().hisCallSet("DL1ABC");
    EXPECT_EQ(main->aedtHisCall().text(), QStringLiteral("DL1ABC"));
    EXPECT_EQ(station->controller().hisCall(), QByteArray("DL1ABC"));
}

TEST_F(MainWindowFixture, TheScannerShowsItsSecondsAndColoursTheFrequencyPanel)
{
    QLabel &timer = *main->findChild<QLabel *>(QStringLiteral("lblScanTimer"));
    TMyPanel &qrg = *main->statusPanel().mpnlQrg;
    EXPECT_TRUE(timer.isHidden());
    Scanner &scanner = station->scanner();
    station->LoadSetup();
    writeFile(home, "scan.dat", "\"14100000\";\"1\";\"Berlin\"\r\n");
    station->frequencyLists().LoadQrgScanToView();
    RadioControlProbe::setRunning(station->radio(), true);
    // The dwell must be over 2 s so that the label can show the dwell and then the dwell less one,
    // both above zero.
    const int dwell = inside(station->link()).deviceData().intScanDWell;
    ASSERT_GT(dwell, 2);

    // SCAN down: the first tick at once, the seconds left of the dwell counting down.
    button("mbtnScan").Click();
    EXPECT_TRUE(button("mbtnScan").Down());
    EXPECT_FALSE(timer.isHidden());
    EXPECT_EQ(timer.text(), QStringLiteral("%1 s").arg(dwell));
    scanner.timScanNewTimer();
    EXPECT_EQ(timer.text(), QStringLiteral("%1 s").arg(dwell - 1));
    EXPECT_EQ(qrg.Color(), GlowColors(gsLightBlue).main) << "the frequency may change";

    // A scan stop from the modem turns the frequency panel from light blue to green once the glow
    // is updated.
    inside(station->link()).setScanStop(true);
    scanner.UpdateScanGlow();
    EXPECT_EQ(qrg.Color(), GlowColors(gsGreen).main) << "the modem holds the frequency";

    // Releasing SCAN hides the seconds label again.
    button("mbtnScan").Click();
    EXPECT_TRUE(timer.isHidden());
}
