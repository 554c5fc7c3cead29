#include "instance_guard.h"
#include "temp_program_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

TEST(InstanceGuard, TheNameDependsOnTheFolderAlone)
{
    TempProgramFolder home;
    const QString folder = home.mkdir(QStringLiteral("station"));
    const QString name = InstanceGuard::mutexName(folder);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^TOVmail\\[[0-9A-F]{4}\\]$")).match(name).hasMatch()) << name.toStdString();

    // The same folder however it is written, and through a link.
    EXPECT_EQ(InstanceGuard::mutexName(folder + QStringLiteral("/")), name);
    EXPECT_EQ(InstanceGuard::mutexName(folder + QStringLiteral("/../station")), name);
    ASSERT_TRUE(QFile::link(folder, home.filePath(QStringLiteral("linked"))));
    EXPECT_EQ(InstanceGuard::mutexName(home.filePath(QStringLiteral("linked"))), name);

    // A folder that a first start has yet to create keeps its name once it exists.
    const QString later = QDir(home.filePath(QStringLiteral("linked"))).filePath(QStringLiteral("new/home"));
    const QString before = InstanceGuard::mutexName(later);
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/new/home")));
    EXPECT_EQ(InstanceGuard::mutexName(later), before);
    EXPECT_EQ(InstanceGuard::mutexName(folder + QStringLiteral("/new/home")), before);

    EXPECT_NE(InstanceGuard::mutexName(home.mkdir(QStringLiteral("other"))), name);
}

TEST(InstanceGuard, ASecondGuardOnTheFolderIsRefusedUntilTheFirstEnds)
{
    TempProgramFolder home;
    InstanceGuard first;
    ASSERT_TRUE(first.InitInstanceMutex(home.path()));
    EXPECT_TRUE(first.held());
    // The lock lies in this test's own runtime folder, not in /tmp.
    EXPECT_EQ(QFileInfo(first.lockFilePath()).path(), qEnvironmentVariable("XDG_RUNTIME_DIR"));
    EXPECT_EQ(QFileInfo(first.lockFilePath()).path(), home.runtimePath());

    InstanceGuard second;
    EXPECT_FALSE(second.InitInstanceMutex(home.path() + QStringLiteral("/.")));
    InstanceGuard beside;
    EXPECT_TRUE(beside.InitInstanceMutex(home.mkdir(QStringLiteral("other"))));

    first.FinalizeInstanceMutex();
    EXPECT_TRUE(second.InitInstanceMutex(home.path()));
}
