#include "program_version.h"
#include "text_utils.h"

#include <gtest/gtest.h>

TEST(ProgramVersion, TextAndNumber)
{
    EXPECT_EQ(TExeInfo::FileVersion(), QStringLiteral("2.3.0.1"));
    EXPECT_EQ(TExeInfo::FileVersionNumber(), (quint64(2) << 48) | (quint64(3) << 32) | 1u);
    // Peers refuse versions up to 2.0.0.0; the mail overview needs more than 1.3.2.0.
    EXPECT_GT(TExeInfo::FileVersionNumber(), VersionStrToInt64(QStringLiteral("2.0.0.0")));
    EXPECT_GT(TExeInfo::FileVersionNumber(), VersionStrToInt64(QStringLiteral("1.3.2.0")));
    EXPECT_EQ(VersionStrToInt64(QStringLiteral("Updated at run-time")), 0u);
}
