/*
 * Tests ProgramWindows built over a Station rooted in a temporary program folder. They check what
 * construction and destruction write to the program log, how showAtStart shows the main window and
 * arms the startup timer, and that stored mail is counted in the background into the status
 * labels. They also check that each frequency editor is a new child of the main window and that
 * the MMS and MMC buttons open and close the mail windows. logLines reads the log back as lines so
 * each test can compare them.
 */
#include "my_button.h"
#include "program_log.h"
#include "program_windows.h"
#include "station.h"
#include "station_controller.h"
#include "temp_program_folder.h"
#include "tfrm_mail_client.h"
#include "tfrm_mail_server.h"
#include "tfrm_main.h"
#include "tfrm_qrg_edit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Reads the first file matching *program.log under home/log as Latin-1 and splits it on CRLF;
// returns an empty list when there is no such file.
QStringList logLines(const QString &home)
{
    const QStringList files = QDir(home + QStringLiteral("/log")).entryList({QStringLiteral("*program.log")});
    if (files.isEmpty())
        return {};
    QFile f(home + QStringLiteral("/log/") + files.first());
    f.open(QIODevice::ReadOnly);
    QStringList lines = QString::fromLatin1(f.readAll()).split(QStringLiteral("\r\n"));
    // Drops empty pieces, so "a\r\nb\r\n" gives two lines rather than a trailing empty third one.
    lines.removeAll(QString());
    return lines;
}

} // namespace

TEST(ProgramWindows, CreationLoadsTheSettingsAndTheEndClosesTheLog)
{
    TempProgramFolder home;
    {
        // The inner scope ends ProgramWindows and Station before the log is read again below, so
        // their shutdown line is already written by then.
        Station station(home.path());
        QStringList created;
        ProgramWindows windows(station);
        const QStringList lines = logLines(home.path());
        // The first load reloads the lists of the role (a client's stations).
        ASSERT_EQ(lines.size(), 3);
        EXPECT_TRUE(lines[0].endsWith(QStringLiteral("> Frequency list loaded. (0 total)")));
        EXPECT_TRUE(lines[1].contains(QStringLiteral("programm startup")));
        EXPECT_EQ(windows.frmMain().objectName(), QStringLiteral("frmMain"));
        EXPECT_EQ(windows.frmMain().property("spkClass").toString(), QStringLiteral("TfrmMain"));
        EXPECT_TRUE(QDir(home.filePath(QStringLiteral("mailcout"))).exists());
    }
    const QStringList lines = logLines(home.path());
    // Destruction adds exactly one line after the three written at creation, and it is the
    // shutdown line.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[3].contains(QStringLiteral("programm shutdown")));
}

TEST(ProgramWindows, ArgumentsAreNotedBeforeTheStartupLines)
{
    TempProgramFolder home;
    Station station(home.path());
    QSignalSpy found(&station, &Station::commandLineArgumentsFound);
    // The arguments are set before ProgramWindows is built, so they are reported during
    // construction: their log line falls between the frequency-list line and the startup line, and
    // the signal fires once.
    station.controller().setArguments({"-r", "-c:dl1abc"});
    ProgramWindows windows(station);
    const QStringList lines = logLines(home.path());
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("> Frequency list loaded. (0 total)")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("-     Ok > CMD line: 2 arguments found.")));
    EXPECT_TRUE(lines[2].contains(QStringLiteral("programm startup")));
    EXPECT_EQ(found.size(), 1);
}

TEST(ProgramWindows, WithoutATrayTheWindowShowsAndTheStartupTimerRuns)
{
    TempProgramFolder home;
    QFile ini(home.filePath(QStringLiteral("settings.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // Turns on loading into the tray, which the settings must report, even though the window still
    // ends up visible.
    ini.write("[PRG]\r\nTray=1\r\n");
    ini.close();
    Station station(home.path());
    ProgramWindows windows(station);
    EXPECT_TRUE(station.settings().bolLoadInTray());
    windows.showAtStart();
    EXPECT_TRUE(windows.frmMain().isVisible()); // offscreen has no tray
    // The startup timer is armed by showAtStart as a single 5000 ms shot.
    EXPECT_TRUE(station.controller().startupTimer().isActive());
    EXPECT_EQ(station.controller().startupTimer().interval(), 5000);
    EXPECT_TRUE(station.controller().startupTimer().isSingleShot());
}

// The stored mail is counted behind the window: the start costs no more
// than its folder listings, and the status area shows the mailboxes once
// they are counted.
TEST(ProgramWindows, TheMailboxesShowOnceTheStoredMailIsCountedBehindTheWindow)
{
    TempProgramFolder home;
    // Creates the file's folder first, then fills the file with size bytes of 'x'; a failed open
    // ends only this lambda call.
    const auto put = [&](const QString &name, qsizetype size) {
        QDir().mkpath(QFileInfo(home.filePath(name)).path());
        QFile f(home.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << name.toStdString();
        f.write(QByteArray(size, 'x'));
    };
    // The inbox gets two files of 10 + 20 = 30 bytes and the outbox one of 7 bytes, which is what
    // the labels below must show.
    put(QStringLiteral("mailsin/mail1.msg"), 10);
    put(QStringLiteral("mailsin/pmail1.msg"), 20);
    put(QStringLiteral("mailsout/pmail1.msg"), 7);
    Station station(home.path());
    ProgramWindows windows(station);
    // Nothing is counted by construction alone; counting starts with showAtStart.
    EXPECT_EQ(station.counts().intAllMsgInCnt(), 0) << "not counted before the window shows";
    windows.showAtStart();
    const QLabel &inbox = *windows.frmMain().findChild<QLabel *>(QStringLiteral("lblMsgIn"));
    const QLabel &outbox = *windows.frmMain().findChild<QLabel *>(QStringLiteral("lblMsgOut"));
    // qWaitFor keeps processing events for up to 5000 ms, so the background count can reach the
    // label; on failure the last label text is printed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return inbox.text() == QStringLiteral("INBOX: 2 msg with 30 bytes"); }, 5000))
        << inbox.text().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return outbox.text() == QStringLiteral("OUTBOX: 1 msg with 7 bytes"); }, 5000))
        << outbox.text().toStdString();
    EXPECT_TRUE(inbox.isVisible() && outbox.isVisible());
}

TEST(ProgramWindows, FrequencyEditorIsMadeForEachUseOverTheMainWindow)
{
    TempProgramFolder home;
    Station station(home.path());
    ProgramWindows windows(station);
    // Two calls give two distinct editors, each parented to the main window.
    TfrmQrgEdit *first = windows.newQrgEdit();
    TfrmQrgEdit *second = windows.newQrgEdit();
    EXPECT_NE(first, second);
    EXPECT_EQ(first->parentWidget(), &windows.frmMain());
    EXPECT_EQ(first->property("spkClass").toString(), QStringLiteral("TfrmQrgEdit"));
    // Deleting the editors here is allowed: a deleted Qt child leaves its parent's child list, so
    // the main window will not delete them again.
    delete first;
    delete second;
}

// MMS and MMC open their windows; a window closed by its own button releases them.
TEST(ProgramWindows, MailWindowsFollowTheMainWindowsButtonsAndBack)
{
    TempProgramFolder home;
    Station station(home.path());
    ProgramWindows windows(station);
    // Pairs each button's object name with the window it controls.
    const std::pair<const char *, HeadedWindow *> cases[] = {{"mbtnMms", &windows.frmMailServer()},
                                                             {"mbtnMmc", &windows.frmMailClient()}};
    for (const auto &[name, window] : cases) {
        TMyButton &button = *windows.frmMain().findChild<TMyButton *>(QString::fromLatin1(name));
        button.Click();
        // If the click did not leave the button down, the case stops here.
        ASSERT_TRUE(button.Down()) << name;
        EXPECT_TRUE(window->isVisible()) << name;
        window->closeButton().Click();
        EXPECT_FALSE(window->isVisible()) << name;
        EXPECT_FALSE(button.Down()) << name;
    }
}
