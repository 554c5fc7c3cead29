/*
 * Checks FolderWatch, which watches several folders and emits changed once per arming and then
 * disarms. QSignalSpy counts the signals, and QTest::qWaitFor runs the event loop until the
 * expected count is reached or kLimitMs passes.
 */
#include "folder_watch.h"
#include "temp_program_folder.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

constexpr int kLimitMs = 5000;

// Opening for writing creates an empty file, and the file closes when f leaves scope.
void touch(const QString &path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
}

} // namespace

// A burst of changes is told once; the watch tells again only once armed
// again, and a folder that can't be watched says so when arming.
TEST(FolderWatch, TellsTheFirstChangeAfterEachArming)
{
    TempProgramFolder folder;
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("in")));
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("out")));
    FolderWatch watch({folder.filePath(QStringLiteral("in")), folder.filePath(QStringLiteral("out"))});
    QSignalSpy changed(&watch, &FolderWatch::changed);
    ASSERT_TRUE(watch.arm());

    for (int i = 0; i < 20; ++i)
        touch(folder.filePath(QStringLiteral("out/m%1.msg").arg(i)));
    // Twenty new files across the watched folders give exactly one signal, and the watch disarms
    // itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed.size() == 1; }, kLimitMs));
    EXPECT_FALSE(watch.armed());
    touch(folder.filePath(QStringLiteral("in/late.msg")));
    // The pause gives a late signal time to arrive, and none must come.
    QTest::qWait(200);
    EXPECT_EQ(changed.size(), 1) << "disarmed until armed again";

    ASSERT_TRUE(watch.arm());
    // A removal counts as a change too.
    EXPECT_TRUE(QFile::remove(folder.filePath(QStringLiteral("in/late.msg"))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed.size() == 2; }, kLimitMs));

    FolderWatch missing({folder.filePath(QStringLiteral("no such folder"))});
    // Arming fails for a folder that does not exist, and the watch stays unarmed.
    EXPECT_FALSE(missing.arm());
    EXPECT_FALSE(missing.armed());
}
