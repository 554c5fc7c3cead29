/*
 * Exercises the file helpers behind the mail folders: handing out free numbered names and renaming
 * into them, blockwise copying, sorted listing, pattern deletion, small size, delete and directory
 * routines, a serial number read from a machine-id file, and syncing files and folders to disk.
 * Each test works inside its own TempProgramFolder. The thread tests call the naming routines from
 * eight threads through runOnThreads and require it to succeed. The local helpers keep failures
 * visible: writeFile asserts the open, and readFile returns a marker rather than an empty array,
 * so a missing file never passes for empty content.
 */
#include "file_utils.h"
#include "temp_program_folder.h"
#include "thread_fanout.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>


namespace {

// An ASSERT in a void helper returns only from the helper, so the calling test goes on, but the
// failure is still recorded.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

// The marker text cannot equal any content these tests write, so an unreadable file always fails a
// comparison.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

} // namespace

// Numbers 1 and 3 exist, so the first gap is 2. The name is taken by creating the file, which is
// why the second call moves on to 4, with or without a trailing slash on the folder. A folder that
// does not exist gives an empty name.
TEST(FileUtils, FreeNumberedNameFillsTheFirstGap)
{
    TempProgramFolder dir;
    writeFile(dir.filePath("pmail1.msg"), "one");
    writeFile(dir.filePath("pmail3.msg"), "three");
    EXPECT_EQ(GetFreeNumberedFileName(dir.path(), "pmail", ".msg"), QStringLiteral("pmail2.msg"));
    EXPECT_TRUE(QFile::exists(dir.filePath("pmail2.msg"))); // taken by creating it
    EXPECT_EQ(GetFreeNumberedFileName(dir.path() + "/", "pmail", ".msg"), QStringLiteral("pmail4.msg"));
    EXPECT_EQ(readFile(dir.filePath("pmail3.msg")), QByteArray("three"));
    EXPECT_EQ(GetFreeNumberedFileName(dir.filePath("missing"), "pmail", ".msg"), QString());
}

TEST(FileUtils, EightThreadsNeverGetTheSameName)
{
    TempProgramFolder dir;
    constexpr int kPerThread = 40;
    QMutex mutex;
    QStringList names;
    // Forty names per thread; the shared list is only touched under the mutex.
    ASSERT_TRUE(runOnThreads(8, [&](int) {
        for (int i = 0; i < kPerThread; ++i) {
            const QString name = GetFreeNumberedFileName(dir.path(), "mail", ".msg");
            const QMutexLocker lock(&mutex);
            names << name;
        }
    }, 60000));
    ASSERT_EQ(names.size(), 8 * kPerThread);
    EXPECT_FALSE(names.contains(QString()));
    // The set being as large as the list proves that no name was handed out twice, and the file
    // count shows that each name was really created.
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), 8 * kPerThread);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 8 * kPerThread);
}

// Each thread writes uniquely named temp files whose content is "thread-index", so every file has
// different content.
TEST(FileUtils, EightThreadsRenameIntoDistinctNumbersWithoutReplacing)
{
    TempProgramFolder dir;
    const QString work = dir.mkdir("work");
    const QString out = dir.mkdir("mailsout");
    constexpr int kPerThread = 25;
    ASSERT_TRUE(runOnThreads(8, [&](int t) {
        for (int i = 0; i < kPerThread; ++i) {
            const QString temp = QStringLiteral("%1/t%2-%3.tmp").arg(work).arg(t).arg(i);
            writeFile(temp, QStringLiteral("%1-%2").arg(t).arg(i).toLatin1());
            EXPECT_FALSE(RenameToFreeNumberedFileName(temp, out, "pmail", ".msg").isEmpty());
        }
    }, 60000));
    QSet<QByteArray> contents;
    const QStringList files = QDir(out).entryList(QDir::Files);
    for (const QString &name : files)
        contents.insert(readFile(out + "/" + name));
    EXPECT_EQ(files.size(), 8 * kPerThread);
    // If any rename had replaced an existing file, fewer distinct contents than renames would
    // remain.
    EXPECT_EQ(contents.size(), 8 * kPerThread); // nothing overwritten
    // An empty work folder shows that every temp file was moved, not copied.
    EXPECT_TRUE(QDir(work).entryList(QDir::Files).isEmpty());
}

// The next free number is remembered, not probed from 1: names taken by
// another writer meanwhile are found by a new look at the folder, a number
// freed by this program's own delete routines is taken again at once, one
// freed by another program within a second.
TEST(FileUtils, FreeNumbersFollowOtherWritersAndDeletions)
{
    TempProgramFolder dir;
    const QString folder = dir.path();
    // Every take uses the same folder, prefix and extension, so they all share one remembered
    // counter.
    const auto take = [&] { return GetFreeNumberedFileName(folder, "pmail", ".msg"); };
    writeFile(dir.filePath("pmail1.msg"), "1");
    // Neither pmail01.msg nor mail2.msg counts as a taken number, so 2 follows 1.
    writeFile(dir.filePath("pmail01.msg"), "not number 1");
    writeFile(dir.filePath("mail2.msg"), "another prefix");
    EXPECT_EQ(take(), QStringLiteral("pmail2.msg"));
    EXPECT_EQ(take(), QStringLiteral("pmail3.msg"));

    // Numbers 4 and 5 appear behind the counter's back. The next take skips to 6 and leaves their
    // content alone.
    writeFile(dir.filePath("pmail4.msg"), "another writer");
    writeFile(dir.filePath("pmail5.msg"), "another writer");
    EXPECT_EQ(take(), QStringLiteral("pmail6.msg"));
    EXPECT_EQ(readFile(dir.filePath("pmail4.msg")), QByteArray("another writer"));

    // Deleting through the program's own routines frees the number at once, so 2 and then 3 are
    // handed out again.
    DeleteFileIfExists(dir.filePath("pmail2.msg"));
    EXPECT_EQ(take(), QStringLiteral("pmail2.msg"));
    DeleteFilesInDir(folder, "pmail3.msg");
    EXPECT_EQ(take(), QStringLiteral("pmail3.msg"));

    // A removal done outside those routines is seen only after more than a second. After that, 1
    // is reused, and the next number is 7, following 6.
    ASSERT_TRUE(QFile::remove(dir.filePath("pmail1.msg"))); // by another program
    QThread::msleep(1100);
    EXPECT_EQ(take(), QStringLiteral("pmail1.msg"));
    EXPECT_EQ(take(), QStringLiteral("pmail7.msg"));

    // A folder made anew under the same path starts from 1.
    ASSERT_TRUE(QDir(folder + "/again").removeRecursively() || true);
    ASSERT_TRUE(QDir(folder).mkdir("again"));
    // Removing and recreating the folder under the same path resets the count, so both fresh
    // folders start at 1.
    EXPECT_EQ(GetFreeNumberedFileName(folder + "/again", "pmail", ".msg"), QStringLiteral("pmail1.msg"));
    ASSERT_TRUE(QDir(folder + "/again").removeRecursively());
    ASSERT_TRUE(QDir(folder).mkdir("again"));
    EXPECT_EQ(GetFreeNumberedFileName(folder + "/again", "pmail", ".msg"), QStringLiteral("pmail1.msg"));
}

TEST(FileUtils, RenameFailureLeavesTheSource)
{
    TempProgramFolder dir;
    const QString temp = dir.filePath("a.tmp");
    writeFile(temp, "x");
    // The target folder is missing, so the rename gives an empty name and the source keeps its
    // content.
    EXPECT_EQ(RenameToFreeNumberedFileName(temp, dir.filePath("missing"), "mail", ".msg"), QString());
    EXPECT_EQ(readFile(temp), QByteArray("x"));
}

TEST(FileUtils, CopyFileBlockwiseReportsFailure)
{
    TempProgramFolder dir;
    QByteArray big;
    for (int i = 0; i < 200000; ++i)
        big.append(static_cast<char>(i % 251));
    writeFile(dir.filePath("src.bin"), big);
    // The destination already holds other content; after the copy it must equal the 200000-byte
    // source exactly.
    writeFile(dir.filePath("dst.bin"), "old content that is longer than nothing");

    EXPECT_TRUE(CopyFileBlockwise(dir.filePath("src.bin"), dir.filePath("dst.bin")));
    EXPECT_EQ(readFile(dir.filePath("dst.bin")), big);

    // A missing source fails without creating a destination, and a missing destination folder
    // fails too.
    EXPECT_FALSE(CopyFileBlockwise(dir.filePath("missing.bin"), dir.filePath("dst2.bin")));
    EXPECT_FALSE(QFile::exists(dir.filePath("dst2.bin")));
    EXPECT_FALSE(CopyFileBlockwise(dir.filePath("src.bin"), dir.filePath("no/folder/dst.bin")));

    // A read-only source copies, and stays read-only.
    QFile::setPermissions(dir.filePath("src.bin"), QFileDevice::ReadOwner);
    // Only read access is needed on the source, and copying does not change its permissions.
    EXPECT_TRUE(CopyFileBlockwise(dir.filePath("src.bin"), dir.filePath("dst3.bin")));
    EXPECT_FALSE(QFile::permissions(dir.filePath("src.bin")) & QFileDevice::WriteOwner);
}

TEST(FileUtils, ListingIsSortedByNameIgnoringCase)
{
    TempProgramFolder dir;
    for (const char *name : {"b.msg", "C.msg", "a.msg", "A2.MSG", "x.txt"})
        writeFile(dir.filePath(name), "");
    dir.mkdir("sub.msg");
    QStringList list{"kept"};
    // The results are appended after the entry already in the list, as full paths sorted without
    // regard to case. The directory sub.msg matches the pattern and is listed as well, while x.txt
    // is not.
    FindFilesToList(dir.path(), "*.msg", list);
    const QString d = dir.path() + "/";
    EXPECT_EQ(list, (QStringList{"kept", d + "a.msg", d + "A2.MSG", d + "b.msg", d + "C.msg", d + "sub.msg"}));

    QStringList untouched;
    // An empty folder or an empty pattern adds nothing.
    FindFilesToList(QString(), "*.msg", untouched);
    FindFilesToList(dir.path(), QString(), untouched);
    EXPECT_TRUE(untouched.isEmpty());
}

TEST(FileUtils, DeleteFilesInDirTakesMatchingFilesOnly)
{
    TempProgramFolder dir;
    for (const char *name : {"1.msg", "2.msg", "keep.txt"})
        writeFile(dir.filePath(name), "");
    QFile::setPermissions(dir.filePath("2.msg"), QFileDevice::ReadOwner);
    dir.mkdir("sub.msg");
    writeFile(dir.filePath("sub.msg/3.msg"), "");

    // The read-only 2.msg is deleted as well. The matching directory sub.msg, and the file inside
    // it, stay.
    DeleteFilesInDir(dir.path() + "/", "*.msg");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              (QStringList{"keep.txt", "sub.msg"}));
    EXPECT_TRUE(QFile::exists(dir.filePath("sub.msg/3.msg")));
}

TEST(FileUtils, SmallFileRoutines)
{
    TempProgramFolder dir;
    writeFile(dir.filePath("f.bin"), "12345");
    EXPECT_EQ(GetFileSizeByName(dir.filePath("f.bin")), 5);
    // An absent file reports size -1, and DeleteFileIfExists on it is harmless.
    EXPECT_EQ(GetFileSizeByName(dir.filePath("none")), -1);

    DeleteFileIfExists(dir.filePath("f.bin"));
    DeleteFileIfExists(dir.filePath("none"));
    EXPECT_FALSE(QFile::exists(dir.filePath("f.bin")));

    const QString deep = dir.filePath("log/a/b");
    // All missing levels are created. The call succeeds again when every level exists, and fails
    // when a path part is a plain file.
    EXPECT_TRUE(ForceDirectoriesEx(deep));
    EXPECT_TRUE(QDir(deep).exists());
    EXPECT_TRUE(ForceDirectoriesEx(deep + "/")); // all levels exist
    writeFile(dir.filePath("plain"), "");
    EXPECT_FALSE(ForceDirectoriesEx(dir.filePath("plain/sub")));
}

TEST(FileUtils, VolumeSerialNumberFromTheMachineId)
{
    TempProgramFolder dir;
    writeFile(dir.filePath("machine-id"), "a1b2c3d4e5f60718293a4b5c6d7e8f90\n");
    // The first eight hex digits of the id give the number, so a1b2c3d4 gives 0xA1B2C3D4. Text
    // that is not hex, or no file at all, gives 0.
    EXPECT_EQ(GetVolumeSerialNumber(dir.filePath("machine-id")), 0xA1B2C3D4u);
    writeFile(dir.filePath("bad-id"), "zz");
    EXPECT_EQ(GetVolumeSerialNumber(dir.filePath("bad-id")), 0u);
    EXPECT_EQ(GetVolumeSerialNumber(dir.filePath("none")), 0u);
}

TEST(FileUtils, SyncReportsAMissingPathWithTheErrnoText)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath("a.msg"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.close();
    QString error;
    EXPECT_TRUE(SyncFile(file.fileName(), &error));
    EXPECT_TRUE(SyncFolder(dir.path(), &error));
    // The error text is the system message for ENOENT, and passing a file where a folder is
    // expected fails.
    EXPECT_FALSE(SyncFile(dir.filePath("gone.msg"), &error));
    EXPECT_EQ(error, QString::fromLocal8Bit(std::strerror(ENOENT)));
    EXPECT_FALSE(SyncFolder(file.fileName(), &error)) << "a file is no folder";
}
