#include "../foundation/file_test_helpers.h"
#include "packages_fixture.h"
#include "zip_library.h"

#include <QDir>
#include <QProcess>

// A station whose libzip is missing: every package of this process is packed
// or unpacked through a library the system doesn't have. Nothing is lost:
// the messages stay where they are, and the log says why.

namespace {

const QString kMissingZip = QStringLiteral("libzip-missing.so.4");

class MissingZipTest : public PackagesFixture
{
protected:
    MissingZipTest() { ZipLibrary::setFileName(kMissingZip); }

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
};

} // namespace

TEST_F(MissingZipTest, PackingFailsSayingWhyAndTheMessagesStay)
{
    ASSERT_TRUE(writeFileBytes(dir("mailsout") + "pmail1.msg", "Subject: kept\r\n\r\nbody"));

    packages.CompMailToPackage(dir("mailsout"), path("work/mts.pac"), pmComp);

    expectLoggedWhy(QStringLiteral("Packadge compiled error: "));
    EXPECT_TRUE(packages.lastPackageNames().isEmpty());
    EXPECT_TRUE(filesIn(QStringLiteral("work")).isEmpty());
    EXPECT_EQ(filesIn(QStringLiteral("mailsout")), QStringList{"pmail1.msg"});
}

TEST_F(MissingZipTest, UnpackingFailsSayingWhyAndStoresNothing)
{
    // A good package, made by the zip tool.
    ASSERT_TRUE(writeFileBytes(path("work/pmail1.msg"), "Subject: held\r\n\r\nbody"));
    ASSERT_EQ(QProcess::execute(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-j"),
                                                        path("work/mtc.pac"), path("work/pmail1.msg")}),
              0);

    EXPECT_FALSE(packages.DecompPackageToMail(path("work/mtc.pac"), dir("mailsin"), pmComp));

    expectLoggedWhy(QStringLiteral("Packadge decompiled error: "));
    EXPECT_TRUE(filesIn(QStringLiteral("mailsin")).isEmpty());
}
