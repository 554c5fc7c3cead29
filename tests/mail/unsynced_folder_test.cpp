#include "../foundation/file_test_helpers.h"
#include "access_list.h"
#include "delivery_ledger.h"
#include "returned_mail.h"
#include "settings.h"
#include "small_disk.h"
#include "temp_program_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <sys/stat.h>

// A file written whole whose folder can't be synced after the rename: the new
// content is in place, but a power loss may take its name back. Each writer
// that answers for such a file says what it made of it; none reports a
// durable write.

namespace {

const QString kNoAccess = QString::fromLocal8Bit(std::strerror(EACCES));

struct Outcome
{
    bool written = false;
    QString error;
};

// Turns the writer's folder unsyncable from that moment on.
using MakeUnsyncable = std::function<void()>;

struct UnsyncedCase
{
    const char *name;
    const char *folder; // below the program folder; "" for itself
    std::function<Outcome(const QString &root, const MakeUnsyncable &unsyncable)> write;
};

const QByteArray kSettingsBefore = "[KDX]\r\nMyCall=DB0SRV\r\n[PRG]\r\nServer=1\r\n";
const QByteArray kAccessBefore = "\"DB0SRV\";\"\"\r\n\"DL1ABC\";\"\"\r\n";

QString callerFolder(const QString &root)
{
    return DeliveryFiles::callerFolder(root, "DL1CLI");
}

ReturnedMail::About aboutTheMessage()
{
    ReturnedMail::About about;
    about.id = "4F2A";
    about.sender = "alice@example.org";
    about.subject = QStringLiteral("A");
    about.header = "From: alice@example.org\r\nSubject: A\r\n";
    about.station = "DB0SRV";
    return about;
}

const QList<RelayRecord::Refusal> kRefusals{
    {"refused@example.net", "550 5.1.1 No such user", QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC)}};

const UnsyncedCase kWriters[] = {
    // The user hears why, as of a failed save.
    {"SettingsSave", "",
     [](const QString &root, const MakeUnsyncable &unsyncable) {
         EXPECT_TRUE(writeFileBytes(QDir(root).filePath(QStringLiteral("settings.ini")), kSettingsBefore));
         Settings settings(root);
         settings.LoadSetup();
         settings.setText(SettingId::aedtKdxMyCall, "DB0NEW");
         unsyncable();
         const SetupSaveResult result = settings.SaveSetup();
         return Outcome{result.fileWritten, result.fileError};
     }},
    // A caller deleted could come back with a power loss: the operator hears it.
    {"AccessListDelete", "",
     [](const QString &root, const MakeUnsyncable &unsyncable) {
         const QString path = QDir(root).filePath(QString::fromLatin1(AccessList::kAccessServerFileName));
         EXPECT_TRUE(writeFileBytes(path, kAccessBefore));
         AccessList list(path);
         EXPECT_TRUE(list.load());
         unsyncable();
         Outcome outcome;
         outcome.written = list.Delete("DL1ABC", &outcome.error);
         // The list in hand is what the file holds now.
         EXPECT_EQ(list.callSigns(), QStringList{QStringLiteral("DB0SRV")});
         return outcome;
     }},
    // The relay's record calls its message settled once the report is
    // stored: one that may vanish is not stored, and is not left there.
    {"ReturnedMailReport", "delivery/DL1CLI",
     [](const QString &root, const MakeUnsyncable &unsyncable) {
         EXPECT_TRUE(QDir().mkpath(callerFolder(root)));
         unsyncable();
         Outcome outcome;
         outcome.written = ReturnedMail::write(callerFolder(root), aboutTheMessage(), kRefusals, &outcome.error);
         EXPECT_FALSE(QFileInfo::exists(callerFolder(root) + DeliveryFiles::reportName("4F2A")));
         return outcome;
     }},
};

void PrintTo(const UnsyncedCase &c, std::ostream *os)
{
    *os << c.name;
}

class UnsyncedFolderTest : public ::testing::TestWithParam<UnsyncedCase>
{
};

} // namespace

TEST_P(UnsyncedFolderTest, TheWriterDoesNotReportItWrittenAndSaysWhy)
{
    if (!SmallDisk::inside()) {
        SMALL_DISK_RUN_INSIDE();
        return;
    }
    const UnsyncedCase &c = GetParam();
    TempProgramFolder folder;
    QString error;
    ASSERT_TRUE(SmallDisk::dropFilePrivileges(&error)) << error.toStdString();
    const QByteArray dir = QFile::encodeName(QDir(folder.path()).filePath(QLatin1String(c.folder)));
    // Written in, never opened to read: its sync fails.
    const Outcome outcome = c.write(folder.path(), [&] { ASSERT_EQ(::chmod(dir.constData(), 0300), 0); });
    ASSERT_EQ(::chmod(dir.constData(), 0700), 0);

    EXPECT_FALSE(outcome.written);
    EXPECT_TRUE(outcome.error.contains(kNoAccess)) << outcome.error.toStdString();
}

INSTANTIATE_TEST_SUITE_P(EveryWriterThatAnswersForIt, UnsyncedFolderTest, ::testing::ValuesIn(kWriters),
                         [](const ::testing::TestParamInfo<UnsyncedCase> &info) { return std::string(info.param.name); });

// The report waits in memory and is written, durably, once the folder can be
// synced again (the caller's next call).
TEST(ReturnedMailKept, AReportWhoseFolderCantBeSyncedStaysKeptUntilItCanBe)
{
    if (!SmallDisk::inside()) {
        SMALL_DISK_RUN_INSIDE();
        return;
    }
    TempProgramFolder folder;
    QString error;
    ASSERT_TRUE(SmallDisk::dropFilePrivileges(&error)) << error.toStdString();
    const QString caller = callerFolder(folder.path());
    ASSERT_TRUE(QDir().mkpath(caller));
    ReturnedMail::Kept kept;
    ASSERT_TRUE(kept.keep(caller, aboutTheMessage(), kRefusals));
    ASSERT_EQ(::chmod(QFile::encodeName(caller).constData(), 0300), 0);
    const QList<QByteArray> whileUnsyncable = kept.writeFor(caller, &error);
    ASSERT_EQ(::chmod(QFile::encodeName(caller).constData(), 0700), 0);
    EXPECT_TRUE(whileUnsyncable.isEmpty());
    EXPECT_EQ(kept.size(), 1);
    EXPECT_TRUE(DeliveryFiles::waitingReports(caller).isEmpty());

    EXPECT_EQ(kept.writeFor(caller, &error), QList<QByteArray>{"4F2A"}) << error.toStdString();
    EXPECT_EQ(kept.size(), 0);
    EXPECT_EQ(DeliveryFiles::waitingReports(caller), QStringList{caller + DeliveryFiles::reportName("4F2A")});
}
