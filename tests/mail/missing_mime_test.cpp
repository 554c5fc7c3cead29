#include "message_headers.h"
#include "mime_module.h"
#include "temp_program_folder.h"

#include <gtest/gtest.h>

// A broken install without its mail module: the start says so, and a message
// read anyway ends the process with the reason rather than being taken for an
// empty one.

TEST(MissingMimeModule, TheStartCheckNamesTheMissingFile)
{
    EXPECT_TRUE(MimeModule::isInstalled(nullptr)) << "the module of the build: " << MimeModule::file().toStdString();

    TempProgramFolder folder;
    const QString missing = folder.filePath(QStringLiteral("tovmail_mime.so"));
    MimeModule::setFile(missing);
    QString why;
    EXPECT_FALSE(MimeModule::isInstalled(&why));
    EXPECT_EQ(why, QStringLiteral("The mail module %1 is missing: install TOVmail again.").arg(missing));
}

TEST(MissingMimeModule, AMessageReadWithoutItEndsTheProcessSayingWhy)
{
    // A process of its own, whose module is still to be opened.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            MimeModule::setFile(QStringLiteral("/nonexistent/tovmail_mime.so"));
            ReadMessageHeaders("Subject: lost?\r\n\r\nbody");
        },
        "The mail module could not be loaded: Cannot load library /nonexistent/tovmail_mime.so");
}
