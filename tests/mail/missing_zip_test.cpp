#include "../foundation/file_test_helpers.h"
#include "fake_clock.h"
#include "mail_packages.h"
#include "program_log.h"
#include "settings.h"
#include "temp_program_folder.h"
#include "user_notices.h"
#include "zip_library.h"

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>

// A station whose libzip is missing: every package of this process is packed
// or unpacked through a library the system doesn't have. Nothing is lost:
// the messages stay where they are, and the log says why.

namespace {

const QString kMissingZip = QStringLiteral("libzip-missing.so.4");

class MissingZipTest : public ::testing::Test
{
protected:
    MissingZipTest()
    {
        ZipLibrary::setFileName(kMissingZip);
        for (const char *name : {"mailsin", "mailsout", "work"})
            folder.mkdir(QString::fromLatin1(name));
        hf.setPeer("DL1ABC", "DL1ABC");
        QObject::connect(&log, &ProgramLog::eventListLine, [this](const QString &line) {
            logTexts << line.mid(kEventStampLength);
        });
    }

    QString dir(const QString &name) const { return folder.filePath(name) + QLatin1Char('/'); }
    QStringList filesIn(const QString &name) const { return QDir(dir(name)).entryList(QDir::Files); }

    // The error line starts so and names the library and the system's reason.
    void expectLoggedWhy(const QString &start) const
    {
        const QString why = start + QStringLiteral("libzip could not be loaded: Cannot load library ") + kMissingZip;
        const auto line = std::find_if(logTexts.begin(), logTexts.end(),
                                       [&](const QString &text) { return text.startsWith(why); });
        ASSERT_NE(line, logTexts.end()) << logTexts.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(line->contains(QStringLiteral("No such file or directory"))) << line->toStdString();
    }

    static constexpr int kEventStampLength = 25;

    TempProgramFolder folder;
    FakeClock clock;
    QStringList logTexts;
    ProgramLog log{folder.path(), clock};
    Settings settings{folder.path()};
    UserNotices notices;
    HfSession hf;
    MailPackages packages{hf, log, settings, notices, clock};
};

} // namespace

TEST_F(MissingZipTest, PackingFailsSayingWhyAndTheMessagesStay)
{
    ASSERT_TRUE(writeFileBytes(dir("mailsout") + "pmail1.msg", "Subject: kept\r\n\r\nbody"));

    packages.CompMailToPackage(dir("mailsout"), dir("work") + "mts.pac", pmComp);

    expectLoggedWhy(QStringLiteral("Packadge compiled error: "));
    EXPECT_TRUE(packages.lastPackageNames().isEmpty());
    EXPECT_TRUE(filesIn(QStringLiteral("work")).isEmpty());
    EXPECT_EQ(filesIn(QStringLiteral("mailsout")), QStringList{"pmail1.msg"});
}

TEST_F(MissingZipTest, UnpackingFailsSayingWhyAndStoresNothing)
{
    // A good package, made by the zip tool.
    ASSERT_TRUE(writeFileBytes(dir("work") + "pmail1.msg", "Subject: held\r\n\r\nbody"));
    ASSERT_EQ(QProcess::execute(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-j"),
                                                        dir("work") + "mtc.pac", dir("work") + "pmail1.msg"}),
              0);

    EXPECT_FALSE(packages.DecompPackageToMail(dir("work") + "mtc.pac", dir("mailsin"), pmComp));

    expectLoggedWhy(QStringLiteral("Packadge decompiled error: "));
    EXPECT_TRUE(filesIn(QStringLiteral("mailsin")).isEmpty());
}
