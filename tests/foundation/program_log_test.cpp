/*
 * Tests ProgramLog against a fake clock in a temp program folder. Each Add call writes a stamped,
 * tagged, CRLF-ended line in 8-bit text to the open log file. It also emits the line as an
 * event-list line, with a level digit and a stamp without the year, and as a log-pane line only
 * while the pane switch is on. The advanced and host-mode families write only with their switches
 * on. With auto-log a dated file per day is used and switched when the day changes; without it a
 * single program.log is used. The tests also cover retry after a failed open, owner-only
 * permissions, writing after close, and whole lines from eight threads.
 */
#include "ansi_codec.h"
#include "fake_clock.h"
#include "program_log.h"
#include "temp_program_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Fixture: each test gets its own folder with a log subfolder, a clock fixed at one instant so
// every stamp is predictable, and three lists that collect what the log's signals carry.
class ProgramLogTest : public ::testing::Test
{
protected:
    ProgramLogTest()
    {
        // The log subfolder must exist beforehand, because opening fails when it is missing.
        QDir(folder.path()).mkpath(QStringLiteral("log"));
        clock.set(QDateTime(QDate(2026, 12, 14), QTime(9, 8, 7, 6)));
        QObject::connect(&log, &ProgramLog::eventListLine, [this](const QString &l) { events << l; });
        QObject::connect(&log, &ProgramLog::logPaneLine, [this](const QString &l) { pane << l; });
        QObject::connect(&log, &ProgramLog::openFailed, [this](const QString &m) { failures << m; });
    }

    // Reads log/name, checks that the content ends in CRLF, decodes it from 8-bit, and splits it
    // on CRLF. The empty piece after the final CRLF is then dropped, so an empty file gives no
    // lines, and a missing file also gives an empty list.
    QStringList fileLines(const QString &name) const
    {
        QFile f(QDir(folder.path()).filePath(QStringLiteral("log/") + name));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QByteArray all = f.readAll();
        EXPECT_TRUE(all.isEmpty() || all.endsWith("\r\n"));
        QStringList lines = AnsiCodec::toUnicode(all).split(QStringLiteral("\r\n"));
        lines.removeLast();
        return lines;
    }

    TempProgramFolder folder;
    FakeClock clock;
    // Members are built in declaration order, so the folder and the clock exist before the log
    // that takes them.
    ProgramLog log{folder.path(), clock};
    QStringList events;
    QStringList pane;
    QStringList failures;
};

} // namespace

TEST_F(ProgramLogTest, FileAndEventLinesCarryStampTagAndDigit)
{
    // With auto-log off, the log uses the single file program.log rather than a dated one.
    log.setAutoLog(false);
    ASSERT_TRUE(log.CreateProgramLogFile());
    log.AddLogInfo(QStringLiteral("info"));
    log.AddLogError(QStringLiteral("error"));
    log.AddLogAdvice(QStringLiteral("advice"));
    log.AddLogOk(QStringLiteral("ok \u00e9\u20ac"));
    // AddProgramLogFile writes the text right after the stamp, with no tag, and emits no event
    // line, which is why only four event lines are expected.
    log.AddProgramLogFile(QString::fromLatin1(ProgramLog::kStartupLine));

    EXPECT_EQ(fileLines(QStringLiteral("program.log")),
              QStringList({QStringLiteral("(14.12.26 - 09:08:07:006) -   Info > info"),
                           QStringLiteral("(14.12.26 - 09:08:07:006) -  Error > error"),
                           QStringLiteral("(14.12.26 - 09:08:07:006) - Advice > advice"),
                           QStringLiteral("(14.12.26 - 09:08:07:006) -     Ok > ok \u00e9\u20ac"),
                           QStringLiteral("(14.12.26 - 09:08:07:006) --- programm startup "
                                          "------------------------------------------")}));
    // The leading digit marks the level: 0 info, 1 error, 2 advice, 3 ok. The stamp in event lines
    // omits the year.
    EXPECT_EQ(events, QStringList({QStringLiteral("0(14.12. - 09:08:07:006) info"),
                                   QStringLiteral("1(14.12. - 09:08:07:006) error"),
                                   QStringLiteral("2(14.12. - 09:08:07:006) advice"),
                                   QStringLiteral("3(14.12. - 09:08:07:006) ok \u00e9\u20ac")}));
    // The pane switch is off by default, so nothing went to the pane.
    EXPECT_TRUE(pane.isEmpty());

    // The file is 8-bit: the euro sign is the single byte 0x80.
    QFile raw(QDir(folder.path()).filePath(QStringLiteral("log/program.log")));
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_TRUE(raw.readAll().contains("ok \xE9\x80\r\n"));
}

TEST_F(ProgramLogTest, LogPaneOnlyWhileSwitchedOn)
{
    log.setLogWinOut(true);
    log.AddLogInfo(QStringLiteral("Connected to X"));
    log.setLogWinOut(false);
    log.AddLogInfo(QStringLiteral("later"));
    // Only the line written while the switch was on reaches the pane.
    EXPECT_EQ(pane, QStringList({QStringLiteral("(14.12. - 09:08:07:006) Connected to X")}));
}

TEST_F(ProgramLogTest, AdvancedAndHostModeFamiliesNeedTheirSwitches)
{
    log.setAutoLog(false);
    ASSERT_TRUE(log.CreateProgramLogFile());
    // Without their switches, both families are dropped entirely, from the file and from the event
    // list.
    log.AddAdvLogInfo(QStringLiteral("dropped"));
    log.AddHmLogSubInfoIn(QStringLiteral("dropped"));
    EXPECT_TRUE(fileLines(QStringLiteral("program.log")).isEmpty());
    EXPECT_TRUE(events.isEmpty());

    log.setAdvLogOn(true);
    log.AddAdvLogError(QStringLiteral("adv"));
    EXPECT_EQ(fileLines(QStringLiteral("program.log")).last(),
              QStringLiteral("(14.12.26 - 09:08:07:006) -  Error > adv"));
}

TEST_F(ProgramLogTest, HostModeLinesKeepTheirColumns)
{
    log.setAutoLog(false);
    ASSERT_TRUE(log.CreateProgramLogFile());
    log.setHostModeLogOn(true);
    // Channel, command and length are right-aligned in three columns. The call with its final flag
    // set writes a redirect note line before its own line, as the expected list shows.
    log.AddHmLogMainInfoOut(0, true, 0, false, QStringLiteral("x"));
    log.AddHmLogMainInfoOut(4, true, 2, true, QStringLiteral("dat=\"254F\""));
    log.AddHmLogSubInfoOut(QStringLiteral("sub"));
    log.AddHmLogMainInfoIn(255, 7, 123, QStringLiteral("in"));
    log.AddHmLogMainInfoPrg(QStringLiteral("note"));
    // A description longer than 23 characters is cut to 23 ("A description longer th"), and a
    // shorter one is padded to 23, so the info text always starts in the same column.
    log.AddHmLogMainInfoPrg(QStringLiteral("A description longer than 23"), QStringLiteral("info"));
    log.AddHmLogMainInfoPrg(QStringLiteral("short"), QStringLiteral("info"));
    log.AddHmLogSubInfoPrg(4, QStringLiteral("sub note"));

    const QString stamp = QStringLiteral("(14.12.26 - 09:08:07:006) ");
    // The 24 blanks are the 23-character description column plus its separator, so notes without a
    // description line up with described ones.
    const QString blanks(24, QLatin1Char(' '));
    EXPECT_EQ(fileLines(QStringLiteral("program.log")),
              QStringList({stamp + QStringLiteral("- Hm-out > chn=  0 cmd=  1 len=  0 x"),
                           stamp + QStringLiteral("- Hm-out > chn= 14 cmd=  1         "
                                                  "Next command redirected from data buffer..."),
                           stamp + QStringLiteral("- Hm-out > chn=  4 cmd=  1 len=  2 dat=\"254F\""),
                           stamp + QStringLiteral("- Hm-out > ") + blanks + QStringLiteral("sub"),
                           stamp + QStringLiteral("-  Hm-in > chn=255 typ=  7 len=123 in"),
                           stamp + QStringLiteral("- Hm-prg > ") + blanks + QStringLiteral("note"),
                           stamp + QStringLiteral("- Hm-prg > A description longer th info"),
                           stamp + QStringLiteral("- Hm-prg > short                   info"),
                           stamp + QStringLiteral("- Hm-prg > ") + blanks + QStringLiteral("|-->  (4) sub note")}));
    // Only the described program note is listed, in the advice style.
    EXPECT_EQ(events, QStringList({QStringLiteral("2(14.12. - 09:08:07:006) A description longer th info"),
                                   QStringLiteral("2(14.12. - 09:08:07:006) short                   info")}));
}

TEST_F(ProgramLogTest, DayChangeSwitchesDailyFiles)
{
    // Auto-log is on by default, so the log opens the dated file one millisecond before the day
    // ends.
    clock.set(QDateTime(QDate(2026, 12, 14), QTime(23, 59, 59, 999)));
    ASSERT_TRUE(log.CreateProgramLogFile());
    EXPECT_EQ(log.logFileName(), QStringLiteral("2026-12-14 program.log"));
    log.AddLogInfo(QStringLiteral("before"));
    clock.set(QDateTime(QDate(2026, 12, 15), QTime(0, 0, 0, 1)));
    // The switch returns true. It closes the old file with a note and opens the new one with a
    // note, both stamped with the new day's time.
    EXPECT_TRUE(log.CheckNewDayProgramLogFile());
    log.AddLogInfo(QStringLiteral("after"));
    EXPECT_EQ(log.logFileName(), QStringLiteral("2026-12-15 program.log"));

    EXPECT_EQ(fileLines(QStringLiteral("2026-12-14 program.log")),
              QStringList({QStringLiteral("(14.12.26 - 23:59:59:999) -   Info > before"),
                           QStringLiteral("(15.12.26 - 00:00:00:001) --- automatically close the log file "
                                          "from the previous day ----")}));
    EXPECT_EQ(fileLines(QStringLiteral("2026-12-15 program.log")),
              QStringList({QStringLiteral("(15.12.26 - 00:00:00:001) --- automatically create a new log file "
                                          "for the new day -------"),
                           QStringLiteral("(15.12.26 - 00:00:00:001) -   Info > after")}));
}

TEST_F(ProgramLogTest, NoDayChangeWithOneFile)
{
    log.setAutoLog(false);
    ASSERT_TRUE(log.CreateProgramLogFile());
    log.AddLogInfo(QStringLiteral("a"));
    clock.set(clock.now().addDays(1));
    // With auto-log off there is no day change, so the second line goes into the same file and
    // only one file exists.
    EXPECT_FALSE(log.CheckNewDayProgramLogFile());
    log.AddLogInfo(QStringLiteral("b"));
    EXPECT_EQ(fileLines(QStringLiteral("program.log")).size(), 2);
    EXPECT_EQ(QDir(folder.filePath(QStringLiteral("log"))).entryList(QDir::Files).size(), 1);
}

TEST_F(ProgramLogTest, MissingFolderReportsOnceAndResumesWithinAMinute)
{
    // Without the log folder the open fails, and the failure is signalled once with a fixed text.
    QDir(folder.filePath(QStringLiteral("log"))).removeRecursively();
    EXPECT_FALSE(log.CreateProgramLogFile());
    EXPECT_EQ(failures, QStringList({QStringLiteral("Can't open program log for writing.")}));
    EXPECT_TRUE(log.logFileName().isEmpty());

    // Event lines are still emitted while no file is open.
    log.AddLogInfo(QStringLiteral("still listed"));
    EXPECT_EQ(events.size(), 1);

    QDir(folder.path()).mkpath(QStringLiteral("log"));
    clock.advanceMs(30'000);
    // At 30 s after the failure no retry has happened yet. At 61 s in total the next line reopens
    // the file and is written as its first line.
    log.AddLogInfo(QStringLiteral("too early"));
    EXPECT_TRUE(log.logFileName().isEmpty());
    clock.advanceMs(31'000);
    log.AddLogInfo(QStringLiteral("resumed"));
    EXPECT_EQ(fileLines(log.logFileName()).size(), 1);
    EXPECT_TRUE(fileLines(log.logFileName()).first().endsWith(QStringLiteral("resumed")));
    EXPECT_EQ(failures.size(), 1); // the quiet retries show no further box
}

// The log names the stations, messages and subjects: only the user reads it,
// whether the file is new, a day's next file, or one an older version made.
TEST_F(ProgramLogTest, LogFilesAreReadableByTheUserOnly)
{
    const QString older = folder.filePath(QStringLiteral("log/program.log"));
    {
        QFile f(older);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("(01.01.26 - 00:00:00:000) -   Info > older line\r\n");
    }
    // The older file starts readable by group and others, so the test can see whether opening
    // narrows its mode.
    ASSERT_TRUE(QFile::setPermissions(older, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    // Masks out Qt's separate User bits, which depend on who runs the test. Only the owner, group
    // and other bits are compared.
    const auto modeOf = [this](const QString &name) {
        return QFileInfo(folder.filePath(QStringLiteral("log/") + name)).permissions()
               & (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::WriteGroup
                  | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther);
    };
    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;

    log.setAutoLog(false);
    // Opening an existing file appends to it and sets its mode to owner read and write.
    ASSERT_TRUE(log.CreateProgramLogFile());
    log.AddLogInfo(QStringLiteral("appended"));
    EXPECT_EQ(modeOf(QStringLiteral("program.log")), ownerOnly);
    EXPECT_EQ(fileLines(QStringLiteral("program.log")).size(), 2) << "the older lines stay";

    log.setAutoLog(true);
    clock.set(QDateTime(QDate(2026, 12, 14), QTime(23, 59, 59, 999)));
    // No explicit day check follows: the first line after the day changes triggers the switch by
    // itself, and both dated files must be owner-only.
    ASSERT_TRUE(log.CreateProgramLogFile());
    clock.set(QDateTime(QDate(2026, 12, 15), QTime(0, 0, 0, 1)));
    log.AddLogInfo(QStringLiteral("next day"));
    EXPECT_EQ(modeOf(QStringLiteral("2026-12-14 program.log")), ownerOnly);
    EXPECT_EQ(modeOf(QStringLiteral("2026-12-15 program.log")), ownerOnly);
}

TEST_F(ProgramLogTest, ClosedLogWritesNothing)
{
    log.setAutoLog(false);
    ASSERT_TRUE(log.CreateProgramLogFile());
    // After the shutdown line and close, even 120 s later a new line neither reopens the file nor
    // is written.
    log.AddProgramLogFile(QString::fromLatin1(ProgramLog::kShutdownLine));
    log.CloseProgramLogFile();
    clock.advanceMs(120'000);
    log.AddLogInfo(QStringLiteral("after close"));
    EXPECT_EQ(fileLines(QStringLiteral("program.log")).size(), 1);
}

TEST_F(ProgramLogTest, EightThreadsWriteWholeLines)
{
    log.setAutoLog(false);
    ASSERT_TRUE(log.CreateProgramLogFile());
    // Eight threads write 400 long lines each, so lines from different threads would interleave if
    // writes were not kept whole.
    constexpr int kThreads = 8;
    constexpr int kLines = 400;
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back(QThread::create([this, t] {
            for (int i = 0; i < kLines; ++i)
                log.AddLogInfo(QStringLiteral("thread %1 line %2 %3").arg(t).arg(i).arg(QString(60, QLatin1Char('x'))));
        }));
        threads.back()->start();
    }
    for (auto &thread : threads)
        thread->wait();

    const QStringList lines = fileLines(QStringLiteral("program.log"));
    ASSERT_EQ(lines.size(), kThreads * kLines);
    // The pattern is anchored at both ends with exactly 60 x characters, so a torn or merged line
    // cannot match.
    const QRegularExpression whole(QStringLiteral(R"(^\(14\.12\.26 - 09:08:07:006\) -   Info > thread (\d) line (\d+) x{60}$)"));
    std::vector<int> next(kThreads, 0);
    for (const QString &line : lines) {
        const auto match = whole.match(line);
        ASSERT_TRUE(match.hasMatch()) << line.toStdString();
        const int t = match.captured(1).toInt();
        // next[t] counts the lines seen from thread t, so each thread's lines must appear in the
        // order it wrote them.
        EXPECT_EQ(match.captured(2).toInt(), next[t]++); // each thread's order kept
    }
}
