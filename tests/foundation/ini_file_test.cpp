/*
 * Tests IniFile: parsing bytes with CRLF or LF lines, looking up sections and keys regardless of
 * case, editing that keeps every unrelated line and writes CRLF, reading numbers as the settings
 * read them, and writing to disk. The file on disk must end up readable by the owner only, with no
 * other file left in the folder.
 */
#include "file_test_helpers.h"
#include "ini_file.h"
#include "temp_program_folder.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

TEST(IniFileTest, ReadsCrlfAndLfWithNamesInAnyCase)
{
    // Keys and values are trimmed, lines starting with a semicolon and lines without "=" are
    // ignored, and only the first of two sections with the same name is read.
    const IniFile ini = IniFile::fromBytes("; comment=1\r\n"
                                           "[Kdx]\r\n"
                                           "  KDXPORT = 12  \r\n"
                                           ";Baud=5\n"
                                           "Baud=3\n"
                                           "no key here\n"
                                           "Empty=\n"
                                           "[\xC4rger]\n"        // Ärger in Windows-1252
                                           "\xE9t\xE9=summer\n"  // été
                                           "[kdx]\n"
                                           "Baud=4\n"
                                           "Only=second");
    EXPECT_EQ(ini.value("KDX", "KdxPort"), QByteArray("12"));
    EXPECT_EQ(ini.value("kdx", "baud"), QByteArray("3"));
    // An empty value is present and empty, not absent.
    EXPECT_EQ(ini.value("KDX", "Empty"), QByteArray(""));
    // Case folding covers the high Windows-1252 letters, so Ä matches ä and É matches é.
    EXPECT_EQ(ini.value("\xE4RGER", "\xC9T\xC9"), QByteArray("summer"));
    // A later section of the same name is not read, and a comment is no key.
    EXPECT_FALSE(ini.value("KDX", "Only"));
    EXPECT_FALSE(ini.value("KDX", ";Baud"));
    EXPECT_FALSE(ini.value("KDX", "comment"));
    EXPECT_FALSE(ini.value("PRG", "Baud"));
}

TEST(IniFileTest, SettingValuesKeepsEveryOtherLineAndWritesCrlf)
{
    IniFile ini = IniFile::fromBytes("; station file\n"
                                     "[PRG]\n"
                                     "server=0\n"
                                     "Custom = keep me\n"
                                     "; end of PRG\n"
                                     "\n"
                                     "[Mine]\n"
                                     "x=y\n");
    // Server matches the line server=0, and the line keeps its own spelling of the key. A new key
    // goes after the section's last key line, before its trailing comment and blank line. A new
    // section is added at the end after a blank line.
    ini.setValue("PRG", "Server", "1");
    ini.setValue("PRG", "Spk", "english.spk");
    ini.setValue("KDX", "TXD", "4");
    EXPECT_TRUE(ini.isModified());
    EXPECT_EQ(ini.toBytes(), QByteArray("; station file\r\n"
                                        "[PRG]\r\n"
                                        "server=1\r\n"
                                        "Custom = keep me\r\n"
                                        "Spk=english.spk\r\n"
                                        "; end of PRG\r\n"
                                        "\r\n"
                                        "[Mine]\r\n"
                                        "x=y\r\n"
                                        "\r\n"
                                        "[KDX]\r\n"
                                        "TXD=4\r\n"));
}

TEST(IniFileTest, AValueThatReadsTheSameKeepsItsLine)
{
    IniFile ini = IniFile::fromBytes("[KDX]\r\nBaud = 2 \r\n");
    // The line already reads 2 once trimmed, so it is left exactly as written and nothing counts
    // as modified.
    ini.setValue("KDX", "Baud", "2");
    EXPECT_FALSE(ini.isModified());
    EXPECT_EQ(ini.toBytes(), QByteArray("[KDX]\r\nBaud = 2 \r\n"));
}

TEST(IniFileTest, LineBreaksInAValueCannotAddKeys)
{
    IniFile ini;
    // The line breaks are dropped from the stored value, so the text "[PRG]" can never start a
    // section of its own.
    ini.setValue("LOGIN", "PopServer", "mail.example\r\n[PRG]\r\nAdvLog=1");
    const IniFile back = IniFile::fromBytes(ini.toBytes());
    EXPECT_EQ(back.value("LOGIN", "PopServer"), QByteArray("mail.example[PRG]AdvLog=1"));
    EXPECT_FALSE(back.value("PRG", "AdvLog"));
}

TEST(IniFileTest, ParsesNumbersAsTheSettingsReadThem)
{
    struct Case
    {
        const char *text;
        std::optional<int> expected;
    };
    // Decimal numbers may have a sign and blanks around them, and hex takes $ or 0x. $FFFFFFFF
    // wraps to -1 as 32 bits, while values outside 32 bits or trailing junk give nullopt.
    const Case cases[] = {
        {"42", 42},           {" -7 ", -7},       {"+5", 5},
        {"$1F", 31},          {"0x1f", 31},       {"0X10", 16},
        {"$FFFFFFFF", -1},    {"-$10", -16},      {"2147483647", 2147483647},
        {"-2147483648", std::numeric_limits<int>::min()},
        {"2147483648", std::nullopt},              {"$100000000", std::nullopt},
        {"", std::nullopt},   {"abc", std::nullopt}, {"12abc", std::nullopt},
        {"1 2", std::nullopt}, {"0x", std::nullopt}, {"-", std::nullopt},
        {"1.5", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IniFile::parseInteger(c.text), c.expected) << "text: \"" << c.text << '"';
}

TEST(IniFileTest, WritesAtomicallyForTheOwnerOnly)
{
    TempProgramFolder folder;
    const QString path = folder.filePath(QStringLiteral("settings.ini"));
    ASSERT_TRUE(writeFileBytes(path, "[PRG]\nServer=0\n"));
    // The file starts readable by group and others.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                    | QFileDevice::ReadOther);

    std::optional<IniFile> ini = IniFile::read(path);
    ASSERT_TRUE(ini);
    ini->setValue("PRG", "Server", "1");
    QString error;
    ASSERT_TRUE(ini->write(path, &error)) << error.toStdString();

    EXPECT_EQ(readFileBytes(path), QByteArray("[PRG]\r\nServer=1\r\n"));
    // After writing, only the owner may read and write, and listing hidden files too shows that no
    // temporary file is left behind.
    EXPECT_EQ(fileMode(path), 0600);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("settings.ini")});
}

TEST(IniFileTest, AnAbsentFileIsEmptyAnUnreadableOneIsNothing)
{
    TempProgramFolder folder;
    // A file that does not exist reads as an empty IniFile.
    const std::optional<IniFile> absent = IniFile::read(folder.filePath(QStringLiteral("none.ini")));
    ASSERT_TRUE(absent);
    EXPECT_TRUE(absent->toBytes().isEmpty());

    const QString dir = folder.mkdir(QStringLiteral("settings.ini"));
    QString error;
    // A directory at the path is a read failure, with a non-empty error text.
    EXPECT_FALSE(IniFile::read(dir, &error));
    EXPECT_FALSE(error.isEmpty());
}
