#include "../foundation/file_test_helpers.h"
#include "packages_fixture.h"
#include "package_module.h"
#include "program_module.h"

#include <QDir>
#include <QProcess>

// A station whose package module is missing: every package of this process
// is packed or unpacked without it. Nothing is lost: the messages stay where
// they are, and the log says why.

namespace {


class MissingZipTest : public PackagesFixture
{
protected:
    MissingZipTest() { PackageModule::module().setFile(missing()); }

    QString missing() const { return path(QStringLiteral("tovmail_packages.so")); }

    QStringList filesIn(const QString &name) const { return QDir(dir(name)).entryList(QDir::Files); }

    // The error line starts so and names the library and the system's reason.
    void expectLoggedWhy(const QString &start) const
    {
        const QString why = start + QStringLiteral("The package module is missing: ") + missing() +
                            QStringLiteral(" is not there. Install TOVmail again.");
        EXPECT_TRUE(logged(why)) << logTexts.join(QLatin1Char('\n')).toStdString();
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
