/*
 * Checks that WholeFile replaces a file entirely or leaves the old one untouched, with no
 * temporary file left over. It covers the mode the new file gets, a fill callback that fails
 * halfway, a missing folder, a symbolic link at the target name, the names and modes of
 * temporaries, and a folder whose sync after the rename fails. That last test runs inside a
 * SmallDisk child process with file privileges dropped.
 */
#include "file_test_helpers.h"
#include "small_disk.h"
#include "temp_program_folder.h"
#include "whole_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

// Writing a file whole or not at all. What a full disk does to every writer
// is in tests/mail/full_disk_test.cpp.

namespace {

// Hidden and system entries are listed too, so a leftover temporary cannot go unseen.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// The umask can only be read by setting it, so it is set to 0 and the old value restored at once.
int currentUmask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return int(mask);
}

struct ModeCase
{
    const char *name;
    // kOwnerOnly forces 0600, while kKeepMode copies the old file's mode or, for a new file, uses
    // the default.
    int asked;   // WholeFile mode option
    int oldMode; // -1: no file before
    // -1 means the default mode for a new file, 0666 with the process umask cleared from it.
    int expected;
};

class WholeFileModeTest : public ::testing::TestWithParam<ModeCase>
{
};

} // namespace

TEST_P(WholeFileModeTest, TheFileIsReplacedWholeWithItsMode)
{
    const ModeCase &c = GetParam();
    TempProgramFolder folder;
    const QString target = folder.filePath(QStringLiteral("settings.ini"));
    if (c.oldMode >= 0) {
        // The old content is far longer than the new, so a tail would remain if the file were
        // overwritten in place instead of replaced.
        ASSERT_TRUE(writeFileBytes(target, QByteArray(70000, 'o')));
        ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), mode_t(c.oldMode)), 0);
    }
    const QByteArray content = "[PRG]\r\nServer=1\r\n";
    QString error;
    // In the options braces the second field asks for the sync that later tests check, and the
    // third follows a link at the name.
    ASSERT_TRUE(WholeFile::write(target, content, {c.asked, true, false}, &error).durable()) << error.toStdString();
    EXPECT_EQ(readFileBytes(target), content);
    EXPECT_EQ(fileMode(target), c.expected < 0 ? (0666 & ~currentUmask()) : c.expected);
    // Only the target remains, so the temporary was renamed over it and nothing was left behind.
    EXPECT_EQ(entriesOf(folder.path()), QStringList{QStringLiteral("settings.ini")});
}

// Each instance is named after its case, so a failure names the mode being tested.
INSTANTIATE_TEST_SUITE_P(
    Modes, WholeFileModeTest,
    ::testing::Values(ModeCase{"OwnerOnlyOverAnOpenFile", WholeFile::kOwnerOnly, 0644, 0600},
                      ModeCase{"OwnerOnlyNew", WholeFile::kOwnerOnly, -1, 0600},
                      ModeCase{"KeptFromTheOldFile", WholeFile::kKeepMode, 0640, 0640},
                      ModeCase{"NewUnderTheUmask", WholeFile::kKeepMode, -1, -1}),
    [](const ::testing::TestParamInfo<ModeCase> &info) { return std::string(info.param.name); });

TEST(WholeFile, AFillThatFailsLeavesTheOldFileAndNoTemporary)
{
    TempProgramFolder folder;
    const QString target = folder.filePath(QStringLiteral("copy.dat"));
    ASSERT_TRUE(writeFileBytes(target, "old"));
    QString error;
    // The fill has already written 100000 bytes when it reports failure; the callback's own text
    // becomes the error.
    const WholeFile::Outcome written = WholeFile::write(target, [](WholeFile::Output &out) {
        // Half the content is written when the source gives out.
        return out.write(QByteArray(100000, 'n')) && out.fail(QStringLiteral("Can't read source: Input/output error"));
    }, {}, &error);
    EXPECT_EQ(written.kind(), WholeFile::Outcome::Failed);
    EXPECT_EQ(error, QStringLiteral("Can't read source: Input/output error"));
    // The old content survives, and the half-written temporary has been removed.
    EXPECT_EQ(readFileBytes(target), QByteArray("old"));
    EXPECT_EQ(entriesOf(folder.path()), QStringList{QStringLiteral("copy.dat")});
}

TEST(WholeFile, AFolderThatIsNotThereGivesTheSystemsWords)
{
    TempProgramFolder folder;
    QString error;
    EXPECT_EQ(WholeFile::write(folder.filePath(QStringLiteral("gone/settings.ini")), "x", {}, &error).kind(),
              WholeFile::Outcome::Failed);
    // systemWords pulls the operating system's message out of the error, which also names the
    // folder that is missing.
    EXPECT_EQ(WholeFile::systemWords(error), QString::fromLocal8Bit(std::strerror(ENOENT))) << error.toStdString();
    EXPECT_TRUE(error.contains(folder.filePath(QStringLiteral("gone")))) << error.toStdString();
}

TEST(WholeFile, ALinkAtTheNameIsFollowedOnlyWhenAsked)
{
    TempProgramFolder folder;
    const QString elsewhere = folder.mkdir(QStringLiteral("elsewhere"));
    const QString real = elsewhere + QStringLiteral("/access_user.dat");
    const QString link = folder.filePath(QStringLiteral("access_user.dat"));
    ASSERT_TRUE(writeFileBytes(real, "old"));
    ASSERT_TRUE(QFile::link(real, link));

    // Following the link writes the target's new content through it: the link stays, and the
    // temporary is made beside the real file.
    ASSERT_TRUE(WholeFile::write(link, "followed", {WholeFile::kOwnerOnly, false, true}).durable());
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readFileBytes(real), QByteArray("followed"));
    EXPECT_EQ(entriesOf(elsewhere), QStringList{QStringLiteral("access_user.dat")});

    // Without following, the link itself is replaced by a regular file, and the file it pointed to
    // keeps its content.
    ASSERT_TRUE(WholeFile::write(link, "replaced", {WholeFile::kOwnerOnly, false, false}).durable());
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readFileBytes(link), QByteArray("replaced"));
    EXPECT_EQ(readFileBytes(real), QByteArray("followed"));
}

TEST(WholeFile, TemporariesAreHiddenAndMatchTheMaskTheStartRemoves)
{
    TempProgramFolder folder;
    // Both kinds of temporary are created with mode 0600 and with names matching kTemporaryMask.
    const QString created = WholeFile::createTemporary(folder.path());
    const QString written = WholeFile::writeTemporary(folder.path(), "a message", {WholeFile::kOwnerOnly, true, false});
    for (const QString &path : {created, written}) {
        ASSERT_FALSE(path.isEmpty());
        EXPECT_EQ(fileMode(path), 0600);
        EXPECT_TRUE(QDir::match(QString::fromLatin1(WholeFile::kTemporaryMask), QFileInfo(path).fileName()))
            << path.toStdString();
    }
    EXPECT_EQ(readFileBytes(written), QByteArray("a message"));
    // Only the two temporaries exist, so creating them left nothing else behind.
    EXPECT_EQ(entriesOf(folder.path()).size(), 2);
}

// Only the folder's sync after the rename fails: the new content is in
// place, and the outcome says so, not yet durable, with the system's words.
TEST(WholeFile, AFolderThatCantBeSyncedLeavesTheNewFileInPlaceNotYetDurable)
{
    // The outer run only starts the test again inside the SmallDisk child and returns; the body
    // runs in the child.
    if (!SmallDisk::inside()) {
        SMALL_DISK_RUN_INSIDE();
        return;
    }
    TempProgramFolder folder;
    const QString dir = folder.mkdir(QStringLiteral("unsyncable"));
    const QString target = dir + QStringLiteral("/settings.ini");
    ASSERT_TRUE(WholeFile::write(target, "old").durable());
    QString error;
    // File privileges are dropped so the folder's permission bits bind; privileged processes
    // bypass them.
    ASSERT_TRUE(SmallDisk::dropFilePrivileges(&error)) << error.toStdString();
    // Written in, never opened to read: its sync fails.
    ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), 0300), 0);
    const WholeFile::Outcome synced = WholeFile::write(target, "new", {WholeFile::kOwnerOnly, true, false}, &error);
    const WholeFile::Outcome unsynced = WholeFile::write(dir + QStringLiteral("/other.ini"), "x");
    // Read access is restored before the checks, so the folder can be read back and removed.
    ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), 0700), 0);
    // NotDurable means the rename has put the new content in place, but the folder's sync failed.
    EXPECT_EQ(synced.kind(), WholeFile::Outcome::NotDurable);
    EXPECT_TRUE(synced.inPlace());
    EXPECT_FALSE(synced.durable());
    EXPECT_EQ(error, QStringLiteral("Can't sync the folder of %1: %2").arg(target, QString::fromLocal8Bit(std::strerror(EACCES))));
    QFile written(target);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), "new");
    // The default options ask for no sync, so the same folder gives a plain Written.
    EXPECT_EQ(unsynced.kind(), WholeFile::Outcome::Written) << "no sync asked, none missed";
    EXPECT_EQ(entriesOf(dir), (QStringList{QStringLiteral("other.ini"), QStringLiteral("settings.ini")}));
}
