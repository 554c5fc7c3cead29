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
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

QStringList logLines(const QString &home)
{
    const QStringList files = QDir(home + QStringLiteral("/log")).entryList({QStringLiteral("*program.log")});
    if (files.isEmpty())
        return {};
    QFile f(home + QStringLiteral("/log/") + files.first());
    f.open(QIODevice::ReadOnly);
    QStringList lines = QString::fromLatin1(f.readAll()).split(QStringLiteral("\r\n"));
    lines.removeAll(QString());
    return lines;
}

} // namespace

TEST(ProgramWindows, CreationLoadsTheSettingsAndTheEndClosesTheLog)
{
    TempProgramFolder home;
    {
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
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[3].contains(QStringLiteral("programm shutdown")));
}

TEST(ProgramWindows, ArgumentsAreNotedBeforeTheStartupLines)
{
    TempProgramFolder home;
    Station station(home.path());
    QSignalSpy found(&station, &Station::commandLineArgumentsFound);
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
    ini.write("[PRG]\r\nTray=1\r\n");
    ini.close();
    Station station(home.path());
    ProgramWindows windows(station);
    EXPECT_TRUE(station.settings().bolLoadInTray());
    windows.showAtStart();
    EXPECT_TRUE(windows.frmMain().isVisible()); // offscreen has no tray
    EXPECT_TRUE(station.controller().startupTimer().isActive());
    EXPECT_EQ(station.controller().startupTimer().interval(), 5000);
    EXPECT_TRUE(station.controller().startupTimer().isSingleShot());
}

TEST(ProgramWindows, FrequencyEditorIsMadeForEachUseOverTheMainWindow)
{
    TempProgramFolder home;
    Station station(home.path());
    ProgramWindows windows(station);
    TfrmQrgEdit *first = windows.newQrgEdit();
    TfrmQrgEdit *second = windows.newQrgEdit();
    EXPECT_NE(first, second);
    EXPECT_EQ(first->parentWidget(), &windows.frmMain());
    EXPECT_EQ(first->property("spkClass").toString(), QStringLiteral("TfrmQrgEdit"));
    delete first;
    delete second;
}

// MMS and MMC open their windows; a window closed by its own button releases them.
TEST(ProgramWindows, MailWindowsFollowTheMainWindowsButtonsAndBack)
{
    TempProgramFolder home;
    Station station(home.path());
    ProgramWindows windows(station);
    const std::pair<const char *, HeadedWindow *> cases[] = {{"mbtnMms", &windows.frmMailServer()},
                                                             {"mbtnMmc", &windows.frmMailClient()}};
    for (const auto &[name, window] : cases) {
        TMyButton &button = *windows.frmMain().findChild<TMyButton *>(QString::fromLatin1(name));
        button.Click();
        ASSERT_TRUE(button.Down()) << name;
        EXPECT_TRUE(window->isVisible()) << name;
        window->closeButton().Click();
        EXPECT_FALSE(window->isVisible()) << name;
        EXPECT_FALSE(button.Down()) << name;
    }
}
