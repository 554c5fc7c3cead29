// The program's windows as a user meets them: the real set of windows on one
// station, driven through their own controls, checked on what they show.

#include "instance_guard.h"
#include "control_test_helpers.h"
#include "main_window_controls.h"
#include "data_receive_processor.h"
#include "event_list_box.h"
#include "modem_link_probe.h"
#include "program_log.h"
#include "form_centring.h"
#include "my_button.h"
#include "my_hint.h"
#include "my_panel.h"
#include "my_progress_bar.h"
#include "open_messages.h"
#include "outlook_list.h"
#include "protocol_engine.h"
#include "rich_view_style.h"
#include "program_windows.h"
#include "tfrm_adv_account_setup.h"
#include "rich_view.h"
#include "sample_block_math.h"
#include "smart_message_box.h"
#include "sound_card_test_panel.h"
#include "speak_file.h"
#include "speak_test_files.h"
#include "station.h"
#include "status_panel.h"
#include "temp_program_folder.h"
#include "tfrm_audio.h"
#include "tfrm_info.h"
#include "tfrm_mail_client.h"
#include "tfrm_main.h"
#include "tfrm_my_msg_dialog.h"
#include "tfrm_qrg_edit.h"
#include "tfrm_setup.h"
#include "tfrm_speak.h"
#include "window_waits.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <map>

namespace {

// The colour that covers most of the rectangle: an own button's face, away
// from its caption and frame.
QColor dominantColor(const QImage &image, const QRect &area)
{
    std::map<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y) & RGB_MASK];
    const auto most = std::max_element(counts.begin(), counts.end(),
                                       [](const auto &a, const auto &b) { return a.second < b.second; });
    return QColor(most->first);
}

QColor paintedFace(TMyButton &button)
{
    return dominantColor(shot(button), button.rect().adjusted(3, 3, -3, -3));
}

// Clicks the switch as the user does and checks that it is painted as it stands.
void expectPaintedAsItStands(TMyButton &button)
{
    SCOPED_TRACE(button.objectName().toStdString());
    ASSERT_TRUE(button.PaintDown());
    ASSERT_NE(button.ColorDown(), button.Color());
    for (int click = 0; click < 2; ++click) {
        QTest::mouseClick(&button, Qt::LeftButton);
        EXPECT_EQ(paintedFace(button), button.Down() ? button.ColorDown() : button.Color())
            << "down: " << button.Down();
    }
}

class WindowsAsShown : public ::testing::Test
{
protected:
    TempProgramFolder home;
    QString appDir = home.mkdir(QStringLiteral("prog"));
    std::unique_ptr<Station> station;
    std::unique_ptr<ProgramWindows> windows;

    void TearDown() override
    {
        for (TfrmMyMsgDialog *dialog : openMessages())
            dialog->withdraw();
        windows.reset();
        station.reset();
    }

    void start(const QByteArray &prg)
    {
        QFile ini(appDir + QStringLiteral("/settings.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[PRG]\r\n" + prg);
        ini.close();
        station = std::make_unique<Station>(appDir);
        windows = std::make_unique<ProgramWindows>(*station);
    }

    TfrmMain &main() { return windows->frmMain(); }
    StatusPanel &status() { return main().statusPanel(); }

    // The audio display, started as the user starts it: "S" on the shown main window.
    TfrmAudio &startAudioDisplay()
    {
        start("ReadAdw=1\r\n");
        main().show();
        TMyButton &s = mainButton(main(), "mbtnPollAdw");
        s.show();
        QTest::mouseClick(&s, Qt::LeftButton);
        return windows->frmAudio();
    }

    template <typename T>
    T &child(QWidget &parent, const char *name)
    {
        auto *found = parent.findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return *found;
    }
};

} // namespace

// --- latched buttons ---

TEST_F(WindowsAsShown, TheMainWindowsSwitchesArePaintedDownWhileLatched)
{
    start("Dbg=1\r\n");
    main().show();
    main().setScanButtonShown(true);
    mainButton(main(), "mbtnChat").show();
    mainButton(main(), "mbtnPollAdw").show();
    // POLL is down from the start and painted so.
    TMyButton &poll = mainButton(main(), "mbtnPoll");
    EXPECT_TRUE(poll.Down());
    EXPECT_EQ(paintedFace(poll), poll.ColorDown());
    for (const char *name : {"mbtnConTest", "mbtnConChat", "mbtnChat", "mbtnMms", "mbtnMmc", "mbtnPoll",
                             "mbtnPollAdw", "mbtnErrToKdx", "mbtnBin"})
        expectPaintedAsItStands(mainButton(main(), name));
    // SCAN only latches while the scanner may run; either way it is painted as it stands.
    TMyButton &scan = mainButton(main(), "mbtnScan");
    QTest::mouseClick(&scan, Qt::LeftButton);
    EXPECT_EQ(paintedFace(scan), scan.Down() ? scan.ColorDown() : scan.Color());
}

TEST_F(WindowsAsShown, EverySwitchOfTheSettingsDialogIsPaintedDownWhileOn)
{
    start("Exp=1\r\n");
    TfrmSetup &setup = windows->frmSetup();
    setup.openFromMain(main(), QByteArray());
    QTabWidget &pages = setup.pages();
    int switches = 0;
    for (int page = 0; page < pages.count(); ++page) {
        if (!pages.isTabVisible(page))
            continue;
        pages.setCurrentIndex(page);
        for (TMyButton *button : pages.widget(page)->findChildren<TMyButton *>()) {
            if (!button->Checker() || !button->isVisible())
                continue;
            expectPaintedAsItStands(*button);
            ++switches;
        }
    }
    // Role, run mode, autostart, minimise, encryption, expert and its switches, radio init…
    EXPECT_GE(switches, 9);
    setup.reject();
}

TEST_F(WindowsAsShown, AudioTogglesAndTheEditorsOnAirArePaintedDownWhileOn)
{
    start("");
    TfrmAudio &audio = windows->frmAudio();
    audio.show();
    for (TMyButton *toggle : {audio.mbtnScopeWater, audio.mbtnHW, audio.mbtnPeak, audio.mbtnLineDot, audio.mbtnPeakHold}) {
        if (!toggle->isEnabled())
            QTest::mouseClick(audio.mbtnPeak, Qt::LeftButton); // "P" enables "D" and "H"
        expectPaintedAsItStands(*toggle);
    }

    TfrmQrgEdit editor(station->link().kind(), &main());
    editor.show();
    expectPaintedAsItStands(*editor.mbtnOnAir);
}

// --- the status area ---

// The main window on a screen of the size this run was given (the test runs
// once per screen size): the status area fits, nothing in it is cut.
TEST_F(WindowsAsShown, NoControlOfTheStatusAreaIsClipped)
{
    const QByteArray wanted = qgetenv("TOVMAIL_SCREEN");
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    if (!wanted.isEmpty()) {
        ASSERT_EQ(QStringLiteral("%1x%2").arg(screen.width()).arg(screen.height()), QString::fromLatin1(wanted));
    }
    start("Dbg=1\r\nExp=1\r\n");
    main().show();
    // The widest texts the panels take.
    StationStatus shown = status().display().shown();
    for (const QByteArray &bytes : {QByteArray::fromHex("83040980"), QByteArray::fromHex("AA0300FD")}) {
        shown.modemStatus = bytes;
        StrToStatusInfo(bytes, shown.link.kdxStatus);
        status().show(shown);
    }
    ASSERT_TRUE(waitForStatusDrawn(main(), shown));
    status().PrepareMainProgress(123456789, true);

    EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(main().frameGeometry()));
    auto &area = child<QWidget>(main(), "mpnlStatusArea");
    EXPECT_TRUE(main().centralWidget()->rect().contains(area.geometry()));
    const auto controlsInside = [&] {
        int checked = 0;
        for (QWidget *control : area.findChildren<QWidget *>()) {
            if (!control->isVisibleTo(&area) || control->isWindow())
                continue;
            EXPECT_TRUE(control->parentWidget()->rect().contains(control->geometry()))
                << control->objectName().toStdString() << " in " << control->parentWidget()->objectName().toStdString();
            ++checked;
        }
        return checked;
    };
    // Stopped, idle with host mode running (the call offered), and calling.
    controlsInside();
    station->link().setDataMode(dmNormal);
    ASSERT_TRUE(waitForStatusDrawn(main(), station->status()));
    EXPECT_GE(controlsInside(), 30);
    station->controller().setHisCall("DB0SRV");
    ASSERT_TRUE(station->controller().call());
    ASSERT_TRUE(waitForStatusDrawn(main(), station->status()));
    EXPECT_GE(controlsInside(), 28);
    // Every step's caption fits its panel, the longest too.
    QLabel &csInfo = child<QLabel>(main(), "lblCSInfo");
    for (TProStep step : {psCalling, psMTCD2, psMTS1, psMLTC4}) {
        station->engine().ChangeStatePro(step);
        const QString whole = QStringLiteral("TOVmail CLIENT - ") + QString::fromLatin1(station->engine().GetProStepName(step));
        EXPECT_EQ(csInfo.text(), whole);
        EXPECT_LE(csInfo.fontMetrics().horizontalAdvance(csInfo.text()), csInfo.contentsRect().width()) << step;
        EXPECT_GE(csInfo.font().pixelSize(), 7);
    }
    // Texts are not cut either: the modem-status line in its two lines, the mailbox lines on one.
    QLabel &sta = *status().lblSta;
    EXPECT_TRUE(sta.text().startsWith(QStringLiteral("AA0300FD Offset:-"))) << sta.text().toStdString();
    EXPECT_LE(sta.heightForWidth(sta.width()), sta.height());
    for (const QString &word : sta.text().split(QLatin1Char(' ')))
        EXPECT_LE(sta.fontMetrics().horizontalAdvance(word), sta.width()) << word.toStdString();
    // More than a day of HF traffic.
    status().lblMsgOut->setText(QStringLiteral("OUTBOX: 99 msg with 9999999 bytes"));
    EXPECT_LE(status().lblMsgOut->sizeHint().width(), status().lblMsgOut->width());
    for (TMyButton *button : area.findChildren<TMyButton *>())
        EXPECT_LE(button->fontMetrics().horizontalAdvance(button->Caption()), button->width())
            << button->objectName().toStdString();
}

TEST_F(WindowsAsShown, TheModemStatusLineShowsWithTheDebugSwitchAndTheStatusPictureFromTheStart)
{
    start("");
    main().show();
    EXPECT_FALSE(status().lblSta->isVisible());
    // Before any RUN: the stopped modem.
    const QImage picture = status().imgKdxStatus->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(picture, StatusPanel::StatusPicture(StatusPanel::kPictureStopped).convertToFormat(QImage::Format_ARGB32));
    EXPECT_FALSE(status().imgKdxStatus->toolTip().isEmpty());

    windows.reset();
    station.reset();
    start("Dbg=1\r\n");
    main().show();
    EXPECT_TRUE(status().lblSta->isVisible());
}

TEST_F(WindowsAsShown, TheExpertSwitchShowsAndHidesTheExpertPanels)
{
    start("");
    main().show();
    const QList<QWidget *> expertPanels{status().mpnlKdxFP, status().mpbKdxTxBuf, status().mpnlKdxReq,
                                        status().mpnlPcReq, status().mpnlPcWd};
    for (QWidget *panel : expertPanels)
        EXPECT_FALSE(panel->isVisible()) << panel->objectName().toStdString();

    TfrmSetup &setup = windows->frmSetup();
    setup.openFromMain(main(), QByteArray());
    setup.pages().setCurrentIndex(0);
    TMyButton &expert = child<TMyButton>(setup, "mbtnExpert");
    QTest::mouseClick(&expert, Qt::LeftButton);
    ASSERT_TRUE(expert.Down());
    ASSERT_TRUE(waitForStatusDrawn(main(), station->status()));
    for (QWidget *panel : expertPanels)
        EXPECT_TRUE(panel->isVisible()) << panel->objectName().toStdString();
    // OK keeps them after the settings are saved and loaded again.
    QTest::mouseClick(&child<TMyButton>(setup, "mbtnOk"), Qt::LeftButton);
    ASSERT_TRUE(waitForStatusDrawn(main(), station->status()));
    for (QWidget *panel : expertPanels)
        EXPECT_TRUE(panel->isVisible()) << panel->objectName().toStdString();

    setup.openFromMain(main(), QByteArray());
    QTest::mouseClick(&expert, Qt::LeftButton);
    ASSERT_TRUE(waitForStatusDrawn(main(), station->status()));
    for (QWidget *panel : expertPanels)
        EXPECT_FALSE(panel->isVisible()) << panel->objectName().toStdString();
    setup.reject();
}

TEST_F(WindowsAsShown, TheMainProgressBarPaintsItsEmptyPartInTheSecondColour)
{
    start("");
    main().show();
    TMyProgressBar &bar = *status().mpbMain;
    status().PrepareMainProgress(1000, true);
    bar.setPosition(250);
    const QImage face = shot(bar);
    // The empty right part, top and bottom halves: never black.
    const QColor upper = pixelAt(face, bar.width() * 3 / 4, 3);
    const QColor lower = pixelAt(face, bar.width() * 3 / 4, bar.height() - 4);
    EXPECT_NE(upper, QColor(Qt::black));
    EXPECT_NE(lower, QColor(Qt::black));
    EXPECT_EQ(lower, bar.ColorFillBack2());
}

// --- the audio display ---

TEST_F(WindowsAsShown, TheAudioButtonStartsTheDisplayWhoseWaterfallScrollsAndWhosePeaksFall)
{
    start("");
    main().show();
    TfrmAudio &audio = windows->frmAudio();
    ReceiveDispatcher &dispatcher = inside(station->link()).dispatcher();
    dispatcher.audioAnswer(QByteArray(100, '\x01')); // left over from an earlier display
    TMyButton &s = mainButton(main(), "mbtnPollAdw");
    s.show();
    QTest::mouseClick(&s, Qt::LeftButton);
    EXPECT_TRUE(s.Down());
    EXPECT_TRUE(audio.isVisible());
    EXPECT_TRUE(audio.timAudio().isActive());
    EXPECT_EQ(audio.timAudio().interval(), 100);
    EXPECT_TRUE(dispatcher.pendingAudio().isEmpty());
    // At the main window's right edge, never over it.
    EXPECT_EQ(audio.frameGeometry().topLeft(),
              QPoint(main().frameGeometry().right() + 1, main().frameGeometry().top()));

    // A 1500 Hz block from the modem; then the timer alone moves the picture.
    TAudioData tone;
    GenerateSine(tone.aintAdc, kAudioSamples - 1, 9600, 1500, 32767);
    for (int block = 0; block < 12; ++block) // the smoothing (70 %) settles
        emit dispatcher.audioBlockReady(tone);
    const int peak = audio.analysis().FftChn[160].PeakValue;
    ASSERT_GT(peak, 0);
    ASSERT_TRUE(waitUntil([&] { return audio.waterfallPicture().pixel(160, 5) != audio.waterfallPicture().pixel(100, 5); },
                          3000));
    // The tone's line has scrolled down from the top row.
    EXPECT_NE(QColor(audio.waterfallPicture().pixel(160, 5)), QColor(audio.dispColor().Background));
    // Held for ten ticks, then falling.
    EXPECT_TRUE(waitUntil([&] { return audio.analysis().FftChn[160].PeakValue < peak; }, 4000));

    // The audio window's close button releases "S" and stops the timer.
    QTest::mouseClick(audio.MyButton1, Qt::LeftButton);
    EXPECT_FALSE(s.Down());
    EXPECT_FALSE(audio.timAudio().isActive());
    EXPECT_FALSE(audio.isVisible());
}

// --- windows where they belong ---

// The screen this run was given (the test runs once per screen size users
// have, and once on the test platform's own).
QRect givenScreen()
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QByteArray wanted = qgetenv("TOVMAIL_SCREEN");
    if (!wanted.isEmpty()) {
        EXPECT_EQ(QStringLiteral("%1x%2").arg(screen.width()).arg(screen.height()), QString::fromLatin1(wanted));
    }
    return QGuiApplication::primaryScreen()->availableGeometry();
}

bool wholeOnScreen(QWidget &widget, const QRect &screen)
{
    return screen.contains(QRect(widget.mapToGlobal(QPoint(0, 0)), widget.size()));
}

TEST_F(WindowsAsShown, TheAudioToolDocksWholeOnTheScreenBesideTheMainWindow)
{
    const QRect screen = givenScreen();
    TfrmAudio &audio = startAudioDisplay();
    ASSERT_TRUE(audio.isVisible());
    // Started beside the centred main window: neither covers the other, the
    // main window whole on the screen, and where the screen is wide enough
    // for both the audio tool whole too, down to its settings row.
    const bool roomForBoth = screen.width() >= main().frameGeometry().width() + audio.frameGeometry().width();
    EXPECT_TRUE(screen.contains(main().frameGeometry())) << rectText(main().frameGeometry());
    EXPECT_EQ(audio.frameGeometry().topLeft(),
              QPoint(main().frameGeometry().right() + 1, main().frameGeometry().top()));
    EXPECT_FALSE(audio.frameGeometry().intersects(main().frameGeometry()));
    EXPECT_EQ(screen.contains(audio.frameGeometry()), roomForBoth)
        << rectText(audio.frameGeometry()) << " on " << rectText(screen);
    const QList<QWidget *> parts{audio.sedtF, audio.sedtSpecOutMin, audio.sedtSpecOutMax,
                                 audio.sedtK,  audio.MyButton1,      audio.imgScope};
    for (QWidget *part : parts) {
        if (roomForBoth) {
            EXPECT_TRUE(wholeOnScreen(*part, screen)) << part->objectName().toStdString();
        }
        EXPECT_TRUE(audio.rect().contains(QRect(part->mapTo(&audio, QPoint(0, 0)), part->size())))
            << part->objectName().toStdString();
    }

    // Moved to the left edge, the main window has the audio tool at its right.
    main().move(screen.topLeft());
    EXPECT_EQ(audio.frameGeometry().topLeft(), QPoint(main().frameGeometry().right() + 1, screen.top()));
    EXPECT_EQ(screen.contains(audio.frameGeometry()), roomForBoth);
    QTest::mouseClick(audio.MyButton1, Qt::LeftButton);
}

// The main window moved right (a drag, or the window manager placing it on
// its way back from the tray): the audio tool follows its right edge at once
// and never covers it; where the screen has no room there, the main window
// then moves left as at the first show. Its STOP, CONNECT/DISCONNECT, call
// field and close button stay whole on the screen and uncovered throughout.
TEST_F(WindowsAsShown, TheAudioToolNeverCoversTheMovedMainWindow)
{
    const QRect screen = givenScreen();
    TfrmAudio &audio = startAudioDisplay();
    TMyButton &s = mainButton(main(), "mbtnPollAdw");
    ASSERT_TRUE(audio.isVisible());
    const int pairWidth = main().frameGeometry().width() + audio.frameGeometry().width();
    // CONNECT and DISCONNECT take turns in the column of RUN/STOP: the column stands for them.
    QWidget &buttonColumn = *mainButton(main(), "mbtnConKdx").parentWidget();
    const QList<QWidget *> controls{&mainButton(main(), "mbtnConKdx"), &buttonColumn, &main().aedtHisCall(),
                                    &mainButton(main(), "mbtnClose")};
    const auto expectUncovered = [&](const char *when) {
        const QRect tool = audio.frameGeometry();
        EXPECT_FALSE(tool.intersects(main().frameGeometry())) << when << ": " << rectText(tool) << " over "
                                                              << rectText(main().frameGeometry());
        EXPECT_EQ(tool.topLeft(), QPoint(main().frameGeometry().right() + 1, main().frameGeometry().top())) << when;
        for (QWidget *control : controls) {
            const QRect at(control->mapToGlobal(QPoint(0, 0)), control->size());
            EXPECT_TRUE(control->isVisible()) << when << ": " << control->objectName().toStdString();
            EXPECT_FALSE(at.intersects(tool)) << when << ": " << control->objectName().toStdString();
        }
    };
    // From the left edge to the right edge of the screen, across the place
    // where the pair stops fitting.
    const int rightmost = screen.width() - main().frameGeometry().width();
    const int fitting = screen.width() - pairWidth; // negative on a screen too narrow for both
    const QList<int> lefts{0, fitting - 1, fitting, fitting + 1, fitting + 40, 200, rightmost / 2, rightmost};
    for (int left : lefts) {
        if (left < 0 || left > rightmost)
            continue;
        SCOPED_TRACE(left);
        main().move(screen.left() + left, screen.top() + 40);
        expectUncovered("at once");
        const int settled = screen.left() + std::max(0, std::min(left, fitting));
        ASSERT_TRUE(waitUntil([&] { return main().frameGeometry().left() == settled; }, 5000))
            << rectText(main().frameGeometry());
        expectUncovered("settled");
        EXPECT_TRUE(screen.contains(main().frameGeometry())) << rectText(main().frameGeometry());
        if (fitting >= 0) {
            EXPECT_TRUE(screen.contains(audio.frameGeometry())) << rectText(audio.frameGeometry());
        }
    }

    // Hidden, the audio tool moves nothing: the main window stays where it was put.
    QTest::mouseClick(audio.MyButton1, Qt::LeftButton);
    ASSERT_FALSE(audio.isVisible());
    main().move(screen.left() + rightmost, screen.top());
    QTest::qWait(2 * TfrmAudio::kMakeRoomDelayMs);
    EXPECT_EQ(main().frameGeometry().left(), screen.left() + rightmost);
    // Shown again, it docks as at its first show.
    QTest::mouseClick(&s, Qt::LeftButton);
    ASSERT_TRUE(audio.isVisible());
    EXPECT_EQ(main().frameGeometry().left(), screen.left() + std::max(0, fitting));
    expectUncovered("shown again");
    QTest::mouseClick(audio.MyButton1, Qt::LeftButton);
}

TEST_F(WindowsAsShown, LoadingTheSettingsDocksTheAudioWindowAndSetsItsHeight)
{
    start("ReadAdw=1\r\nMainLeft=10\r\nMainTop=20\r\n");
    TfrmAudio &audio = windows->frmAudio();
    // Placed by the load itself, before any window shows.
    EXPECT_EQ(main().frameGeometry().topLeft(), QPoint(10, 20));
    EXPECT_EQ(audio.frameGeometry().top(), 20);
    EXPECT_EQ(audio.frameGeometry().left(), main().frameGeometry().right() + 1);
    // 425 without the debug switch: the sound-card test lies below.
    EXPECT_EQ(audio.height(), TfrmAudio::kHeight);
    EXPECT_GE(audio.soundCardTest().y(), audio.height());

    // With it the window shows the sound-card test too.
    windows.reset();
    station.reset();
    start("ReadAdw=1\r\nDbg=1\r\nMainLeft=10\r\nMainTop=20\r\n");
    TfrmAudio &debugAudio = windows->frmAudio();
    EXPECT_EQ(debugAudio.height(), TfrmAudio::kHeight + debugAudio.soundCardTest().height());
    EXPECT_EQ(debugAudio.frameGeometry().top(), 20);
}

TEST_F(WindowsAsShown, TheMainWindowOpensWhereItWasClosedOrCentred)
{
    start("MainLeft=123\r\nMainTop=45\r\n");
    main().show();
    EXPECT_EQ(main().frameGeometry().topLeft(), QPoint(123, 45));
    windows.reset();
    station.reset();

    // A place that no screen shows any more: back onto the screen.
    start("MainLeft=5000\r\nMainTop=-300\r\n");
    main().show();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(screen.contains(main().frameGeometry()));
    windows.reset();
    station.reset();

    start("");
    main().show();
    EXPECT_EQ(main().frameGeometry().topLeft(), CentredTopLeft(screen, main().frameGeometry().size()));
}

TEST_F(WindowsAsShown, TheMailClientWindowStaysOnTheScreenAndEscClosesIt)
{
    start("Dbg=1\r\nMainLeft=0\r\nMainTop=0\r\n");
    main().show();
    TMyButton &mmc = mainButton(main(), "mbtnMmc");
    QTest::mouseClick(&mmc, Qt::LeftButton);
    TfrmMailClient &client = windows->frmMailClient();
    ASSERT_TRUE(client.isVisible());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    auto &head = child<TMyPanel>(client, "mpnlHead");
    auto &close = child<TMyButton>(client, "mbtnClose");
    EXPECT_TRUE(screen.contains(QRect(head.mapToGlobal(QPoint(0, 0)), head.size())));
    EXPECT_TRUE(screen.contains(QRect(close.mapToGlobal(QPoint(0, 0)), close.size())));
    EXPECT_GE(client.frameGeometry().top(), screen.top());

    QTest::keyClick(&client, Qt::Key_Escape);
    EXPECT_FALSE(client.isVisible());
    EXPECT_FALSE(mmc.Down());
}

TEST_F(WindowsAsShown, TheAboutBoxShowsAllItsLinesCentredOverTheMainWindow)
{
    start("Dbg=1\r\nMainLeft=200\r\nMainTop=100\r\n");
    main().show();
    TfrmInfo &info = windows->frmInfo();
    ASSERT_TRUE(waitUntil([&] { return !info.isVisible(); }, 2000)); // the splash closes at once in debug mode
    QAction &entry = child<QAction>(main().apmnuMain(), "mnuInfo");
    entry.trigger();
    ASSERT_TRUE(info.isVisible());
    EXPECT_EQ(info.frameGeometry().topLeft(), CentredTopLeft(main().frameGeometry(), info.frameGeometry().size()));
    auto &lines = child<QLabel>(info, "hlblVerInf");
    EXPECT_LE(lines.heightForWidth(lines.width()), lines.height());
    EXPECT_TRUE(lines.text().contains(QStringLiteral("High Speed HF-Email System")));
    info.close();
}

TEST_F(WindowsAsShown, TheAdvancedAccountWindowHasItsHeaderAndOpensOverTheMainWindow)
{
    start("MainLeft=150\r\nMainTop=60\r\n");
    main().show();
    TfrmSetup &setup = windows->frmSetup();
    setup.openFromMain(main(), QByteArray());
    setup.pages().setCurrentWidget(&child<QWidget>(setup, "atabAccount"));
    QTest::mouseClick(&child<TMyButton>(setup, "MyButton1"), Qt::LeftButton);
    QWidget *advanced = &windows->frmAdvAccountSetup();
    ASSERT_TRUE(advanced->isVisible());
    EXPECT_TRUE(advanced->windowFlags().testFlag(Qt::FramelessWindowHint));
    auto &head = child<TMyPanel>(*advanced, "mpnlHead");
    EXPECT_EQ(head.Caption(), QStringLiteral("TOVmail - Advance Account Settings"));
    EXPECT_EQ(head.y(), 0);
    // Its groups below the header and OK last, at the bottom.
    auto &ok = child<TMyButton>(*advanced, "mbtnOk");
    for (const char *group : {"gbxAdvPop3", "gbxAdvSmtp", "gbxAdvTransfer"}) {
        auto &box = child<QWidget>(*advanced, group);
        EXPECT_GT(box.mapTo(advanced, QPoint(0, 0)).y(), head.height()) << group;
        EXPECT_LT(box.mapTo(advanced, QPoint(0, 0)).y(), ok.mapTo(advanced, QPoint(0, 0)).y()) << group;
    }
    EXPECT_EQ(advanced->frameGeometry().topLeft(),
              KeptInside(QGuiApplication::primaryScreen()->availableGeometry(),
                         CentredTopLeft(main().frameGeometry(), advanced->frameGeometry().size()),
                         advanced->frameGeometry().size()));
    QTest::mouseClick(&child<TMyButton>(*advanced, "mbtnClose"), Qt::LeftButton);
    EXPECT_FALSE(advanced->isVisible());
    setup.reject();
}

// --- the panes and lists of a session ---

// Whether the text's last occurrence in the pane lies whole in its view.
bool inSight(RichView &pane, const QString &text)
{
    QTextDocument &document = *pane.document();
    const QTextCursor found = document.find(text, document.characterCount(), QTextDocument::FindBackward);
    if (found.isNull())
        return false;
    QTextCursor start = found;
    start.setPosition(found.selectionStart());
    return pane.viewport()->rect().contains(pane.cursorRect(start).united(pane.cursorRect(found)));
}

TEST_F(WindowsAsShown, TheModemPaneShowsTheNewestLineAfterLinesWiderThanThePane)
{
    start("");
    main().show();
    RichView &pane = main().rvKdx();
    ModemLink &link = station->link();
    for (int i = 1; i <= 40; ++i)
        emit link.kdxTerminalText(QStringLiteral("line %1\r").arg(i), LineKind::Received);
    // A welcome text wider than the pane, then the session's last lines.
    const QString wide = QStringLiteral("Welcome to the server ") + QString(120, QLatin1Char('='));
    emit link.kdxTerminalText(wide + QStringLiteral("\r"), LineKind::Received);
    ASSERT_TRUE(waitUntil([&] { return pane.horizontalScrollBar()->isVisible(); }, 3000));
    const QStringList last{QStringLiteral("ans:9014"), QStringLiteral("(4) DISCONNECTED fm SRV1")};
    for (const QString &line : last) {
        emit link.kdxTerminalText(line + QStringLiteral("\r"), LineKind::LinkReport);
        QCoreApplication::processEvents();
        EXPECT_TRUE(pane.showsBottom()) << line.toStdString();
        EXPECT_TRUE(inSight(pane, line)) << line.toStdString();
    }
}

TEST_F(WindowsAsShown, TheMailListShowsItsColumnsWholeWhileTheUserChooses)
{
    givenScreen();
    start("");
    main().show();
    // More messages than the list shows at once, with long senders and subjects.
    QList<MailListItem> rows;
    for (int i = 1; i <= 30; ++i)
        rows << MailListItem{QString::number(i), QStringLiteral("someone.with.a.long.name@example.org"),
                             QStringLiteral("A subject much longer than its column in the list %1").arg(i),
                             QString::number(i * 104857), QStringLiteral("0")};
    station->engine().setMailListRows(rows);
    emit station->engine().mailListChanged();
    station->session().hf().setMailListShown(true);
    OutlookList &list = main().aolMailList();
    ASSERT_TRUE(list.isVisible());
    ASSERT_TRUE(list.verticalScrollBar()->isVisible());

    // The user marks messages by double-clicks: read, delete, and back to ignore.
    const auto doubleClick = [&](int row) {
        QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(list.topLevelItem(row)).center());
    };
    doubleClick(0);
    doubleClick(1);
    doubleClick(1);
    for (int click = 0; click < 3; ++click)
        doubleClick(2);
    EXPECT_EQ(list.topLevelItem(0)->text(5), QStringLiteral("read"));
    EXPECT_EQ(list.topLevelItem(1)->text(5), QStringLiteral("delete"));
    EXPECT_EQ(list.topLevelItem(2)->text(5), QStringLiteral("ignore"));

    // The action, the number and the size are read whole, without a scroll bar.
    EXPECT_FALSE(list.horizontalScrollBar()->isVisible());
    QHeaderView &header = *list.header();
    const int margin = list.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &list) + 1;
    for (int column : {1, 4, 5}) {
        EXPECT_GE(header.sectionSize(column), header.sectionSizeHint(column)) << "caption of column " << column;
        EXPECT_LE(header.sectionViewportPosition(column) + header.sectionSize(column), list.viewport()->width());
        for (int row = 0; row < 3; ++row) {
            QTreeWidgetItem &item = *list.topLevelItem(row);
            const int cell = list.visualRect(list.model()->index(row, column)).width();
            EXPECT_LE(QFontMetrics(item.font(column)).horizontalAdvance(item.text(column)), cell - 2 * margin)
                << item.text(column).toStdString();
        }
    }
}

// --- smaller behaviours ---

TEST_F(WindowsAsShown, ChatPanesWriteSentTextInTxAndReceivedTextInRxStyle)
{
    start("");
    main().show();
    DataReceiveProcessor &processor = station->protocol().processor();
    emit processor.chatTxText(QStringLiteral("hello\r"));
    emit processor.chatRxText(QStringLiteral("hi back\r"));
    const auto colourOf = [](QPlainTextEdit &pane, const QString &text) {
        const QTextCursor found = pane.document()->find(text);
        EXPECT_FALSE(found.isNull()) << text.toStdString();
        return found.charFormat().foreground().color();
    };
    EXPECT_EQ(colourOf(main().rvChatTxOut(), QStringLiteral("hello")), QColor(0x80, 0x00, 0x00)); // maroon
    EXPECT_EQ(colourOf(main().rvChatRxIn(), QStringLiteral("hi back")), QColor(0x00, 0x80, 0x00)); // green
}

TEST_F(WindowsAsShown, HintsShowInTheProgramsOwnHintWindow)
{
    start("");
    main().show();
    EXPECT_TRUE(main().mhMain().Active());
    EXPECT_EQ(TMyHint::MyHintStyle(), &main().mhMain());
    EXPECT_EQ(main().mhMain().Color(), QColor(0xE3, 0xEE, 0xFB));
    EXPECT_EQ(main().mhMain().Font().family(), QStringLiteral("Verdana"));
    EXPECT_EQ(main().mhMain().Font().pointSize(), 8);
}

TEST_F(WindowsAsShown, TranslationFilesReachTheMenuEntriesAndBreakCaptionLines)
{
    writeSpeakFile(appDir + QStringLiteral("/deutsch.spk"),
                   {speakLine({QStringLiteral("frmMain"), QStringLiteral("mnuExit"), QStringLiteral("TMenuItem"),
                               QStringLiteral("Beenden")}),
                    speakLine({QStringLiteral("frmMain"), QStringLiteral("mnuClearInbox"), QStringLiteral("TMenuItem"),
                               QStringLiteral("Eingang leeren")}),
                    speakLine({QStringLiteral("frmMain"), QStringLiteral("mbtnSetup"), QStringLiteral("TMyButton"),
                               QStringLiteral("EIN%cr%STELLEN")})});
    start("Spk=deutsch.spk\r\n");
    windows->showAtStart();
    QMenu &menu = main().apmnuMain();
    EXPECT_EQ(child<QAction>(menu, "mnuExit").text(), QStringLiteral("Beenden"));
    EXPECT_EQ(child<QAction>(menu, "mnuClearInbox").text(), QStringLiteral("Eingang leeren"));
    for (const char *name : {"mnuClearOutbox", "mnuInfo", "mnuQrgScanSetQrg", "mnuStnNew", "mnuQrgListDelete"})
        EXPECT_NE(main().findChild<QAction *>(QString::fromLatin1(name)), nullptr) << name;

    // The caption breaks into two lines, painted one above the other.
    TMyButton &setup = mainButton(main(), "mbtnSetup");
    EXPECT_EQ(setup.Caption(), QStringLiteral("EIN\nSTELLEN"));
    setup.setFixedSize(90, 40);
    const QImage face = shot(setup);
    const auto inkRows = [&](int top, int bottom) {
        int rows = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = 4; x < face.width() - 4; ++x)
                if (QColor(face.pixel(x, y)) == setup.FontColor()) {
                    ++rows;
                    break;
                }
        return rows;
    };
    EXPECT_GT(inkRows(4, 20), 0);
    EXPECT_GT(inkRows(20, 36), 0);
}

TEST_F(WindowsAsShown, NoticesSizeTheirFontsInPoints)
{
    start("");
    main().show();
    main().ShowSmartMsg(QStringLiteral("Test"));
    SmartMessageBox &box = main().smartMessageBox();
    ASSERT_TRUE(box.isVisible());
    auto *text = box.findChild<QLabel *>();
    ASSERT_NE(text, nullptr);
    QTextDocument shown;
    shown.setHtml(text->text());
    QTextCursor mark(&shown);
    mark.movePosition(QTextCursor::NextCharacter);
    EXPECT_EQ(mark.charFormat().fontPointSize(), 16);
    const QTextCursor line = shown.find(QStringLiteral("Test"));
    ASSERT_FALSE(line.isNull());
    EXPECT_EQ(line.charFormat().fontPointSize(), 12);
    // The big mark makes the notice taller than two lines of the label's font.
    EXPECT_GT(box.height(), 3 * text->fontMetrics().height());
}

TEST_F(WindowsAsShown, EventListRowsCarryTheIconOfTheirType)
{
    start("");
    main().show();
    EventListBox &events = main().lbxEvents();
    station->log().AddLogInfo(QStringLiteral("an information"));
    station->log().AddLogError(QStringLiteral("an error"));
    station->log().AddLogAdvice(QStringLiteral("an advice"));
    ASSERT_TRUE(waitUntil([&] { return events.count() > 0 && events.text(events.count() - 1).endsWith(QStringLiteral("an advice")); }, 3000));
    const QImage image = events.viewport()->grab().toImage();
    const int lastRow = std::min(events.count(), events.visibleRows()) - 1;
    const auto iconOf = [&](int row) {
        return image.copy(QRect(2, row * EventListBox::kRowHeight + 1, 16, 16));
    };
    const QImage info = iconOf(lastRow - 2), error = iconOf(lastRow - 1), advice = iconOf(lastRow);
    for (const QImage *icon : {&info, &error, &advice}) {
        QImage blank(icon->size(), icon->format());
        blank.fill(Qt::white);
        EXPECT_NE(*icon, blank);
    }
    EXPECT_NE(info, error);
    EXPECT_NE(error, advice);
    EXPECT_NE(info, advice);
}

// Two stations started together, neither with a place of its own: the one
// whose name comes later opens a step aside, so both are seen.
TEST_F(WindowsAsShown, AStationStartedBesideAnotherOpensAside)
{
    InstanceGuard own;
    ASSERT_TRUE(own.InitInstanceMutex(appDir));
    // Another station's folder whose lock sorts before this one's, and one after.
    QString before;
    QString after;
    for (int i = 0; before.isEmpty() || after.isEmpty(); ++i) {
        const QString folder = QDir(appDir).filePath(QStringLiteral("other%1").arg(i));
        (InstanceGuard::mutexName(folder) < own.name() ? before : after) = folder;
    }
    InstanceGuard later;
    ASSERT_TRUE(later.InitInstanceMutex(after));
    start("");
    main().show();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint centred = CentredTopLeft(screen, main().frameGeometry().size());
    EXPECT_EQ(main().frameGeometry().topLeft(), centred) << "the first of the stations running";
    windows.reset();
    station.reset();

    InstanceGuard earlier;
    ASSERT_TRUE(earlier.InitInstanceMutex(before));
    start("");
    main().show();
    EXPECT_NE(main().frameGeometry().topLeft(), centred);
    EXPECT_EQ(main().frameGeometry().topLeft(), centred + QPoint(40, 40));
}
