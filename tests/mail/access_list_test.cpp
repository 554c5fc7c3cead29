/*
 * Tests the access list, both as the lookup used when a caller connects and as the editor that
 * writes the list file. The fixture gives each test a fresh program folder and the list's path in
 * it, writes raw bytes there, and builds lines with the same password coder the list reads. A
 * lookup returns the stored password, "_NPWL_" when there is no file, no line or an empty call,
 * and "_NCIL_" when the call is absent or the file can't be read. The editor tests check sorting,
 * the file's layout, its permissions, and that a separate CSV reader parses it.
 */
#include "access_list.h"
#include "python_runner.h"
#include "stored_password.h"
#include "temp_program_folder.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// Returns an empty array when the file can't be opened, so a check on the bytes fails instead of
// the test aborting.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class AccessListTest : public ::testing::Test
{
protected:
    // An ASSERT here returns only from this helper; the test goes on and fails on its later
    // checks.
    void writeList(const QByteArray &bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // Builds one line in the layout the editor writes: quoted call, semicolon, quoted coded
    // password, CR LF.
    QByteArray line(const QByteArray &call, const QByteArray &password) const
    {
        return "\"" + call + "\";\"" + GetCodedPw(password) + "\"\r\n";
    }

    QByteArray lookup(const QByteArray &call) const { return AccessList::GetCallPwFromFile(call, path); }

    TempProgramFolder folder;
    // Members initialise in declaration order, so folder must be declared above this line for
    // filePath to work.
    const QString path = folder.filePath(QString::fromLatin1(AccessList::kAccessUserFileName));
};

} // namespace

TEST_F(AccessListTest, LookupResults)
{
    EXPECT_EQ(lookup("DL1ABC"), QByteArray("_NPWL_")) << "no file";
    writeList("");
    EXPECT_EQ(lookup("DL1ABC"), QByteArray("_NPWL_")) << "no line";

    // OE1FOR's password is coded with a machine value that differs from this PC's by one bit, so
    // this PC can't read it and the lookup gives an empty password.
    writeList(line("DK0XY", "xy pw") + line("DL1ABC", "s\xE9" "cret") + "\"DL2EMPTY\";\"\"\r\n"
              + "\"OE1FOR\";\"" + StoredPasswordCoder(StoredPasswordCoder::forThisMachine().machineValue() ^ 1u)
                                       .GetCodedPw("other pc") + "\"\r\n");
    const struct
    {
        QByteArray call;
        QByteArray result;
    } cases[] = {
        {"DL1ABC", "s\xE9" "cret"},
        {"  dl1abc \t", "s\xE9" "cret"}, // trimmed, either case
        {"DK0XY", "xy pw"},
        {"DL2EMPTY", ""},
        {"OE1FOR", ""},                   // coded on another PC
        {"DL1AB", "_NCIL_"},
        {"G4XYZ", "_NCIL_"},
        {"", "_NPWL_"},
        {"   ", "_NPWL_"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(lookup(c.call), c.result) << c.call.constData();
}

// Lines by hand: no quotes, one field, blank lines, lone CR or LF, an odd
// order. Every call in the file is found; the first of two equal calls wins.
TEST_F(AccessListTest, HandEditedListsStillFindEveryCall)
{
    // Each piece covers one parsing rule: unquoted fields with a bare LF, a line without a
    // separator ended by a lone CR, an empty line, a call with no password field, the same call
    // twice in other case, a doubled quote inside quotes, and an unclosed coded password.
    writeList("ZZ9ZZ;" + GetCodedPw("zz") + "\n"
              + "garbage without fields\r"
              + "\r\n"
              + "\"DL1ABC\"\r\n"
              + line("AA1AA", "first") + line("aa1aa", "second")
              + "\"DL5\"\"Q\";\"" + GetCodedPw("quoted") + "\"\r\n"
              + "\"MM0OLD\";\"[BROKEN\r\n");
    EXPECT_EQ(lookup("ZZ9ZZ"), QByteArray("zz"));
    EXPECT_EQ(lookup("DL1ABC"), QByteArray()) << "no password field: stored empty";
    EXPECT_EQ(lookup("AA1AA"), QByteArray("first"));
    EXPECT_EQ(lookup("DL5\"Q"), QByteArray("quoted"));
    // A coded field that never closes gives an empty password.
    EXPECT_EQ(lookup("MM0OLD"), QByteArray());
    EXPECT_EQ(lookup("GARBAGE"), QByteArray("_NCIL_"));
}

TEST_F(AccessListTest, CheckingACaller)
{
    // With no list file, every caller is accepted.
    EXPECT_TRUE(AccessList::CheckUserAccess(path, "DL1ABC", "")) << "no list: open to all";
    writeList(line("DL1ABC", "secret") + "\"DL2OPEN\";\"\"\r\n" + "\"OE1FOR\";\""
              + StoredPasswordCoder(StoredPasswordCoder::forThisMachine().machineValue() ^ 1u).GetCodedPw("x")
              + "\"\r\n" + "\"OE2BAD\";\"[00]\"\r\n");
    // Passwords compare exactly, so case and a trailing space matter; an unlisted call is refused
    // even when the caller sends the marker the lookup returns.
    const struct
    {
        QByteArray call;
        QByteArray upw;
        bool accepted;
    } cases[] = {
        {"DL1ABC", "secret", true},
        {"dl1abc", "secret", true},
        {"DL1ABC", "Secret", false},
        {"DL1ABC", "secret ", false},
        {"DL1ABC", "", false},
        {"DL1ABC", "_NPWL_", false},
        {"DL2OPEN", "anything", true},
        {"DL2OPEN", "", true},
        {"G4XYZ", "_NCIL_", false},
        {"", "", true}, // no call: no usable list
        // A stored password this PC can't read lets nobody in.
        {"OE1FOR", "", false},
        {"OE1FOR", "x", false},
        {"OE2BAD", "", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AccessList::CheckUserAccess(path, c.call, c.upw), c.accepted)
            << c.call.constData() << " / " << c.upw.constData();
}

TEST_F(AccessListTest, AListThatCantBeReadLetsNobodyIn)
{
    // A folder with the list's name makes the list exist but fail to open as a file.
    folder.mkdir(QString::fromLatin1(AccessList::kAccessUserFileName)); // there, but no readable file
    EXPECT_EQ(lookup("DL1ABC"), QByteArray("_NCIL_"));
    EXPECT_FALSE(AccessList::CheckUserAccess(path, "DL1ABC", ""));
    AccessList list(path);
    QString error;
    EXPECT_FALSE(list.load(&error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(AccessListTest, TheEditorKeepsOneSortedLinePerCall)
{
    AccessList list(path);
    ASSERT_TRUE(list.load());
    EXPECT_TRUE(list.lines().isEmpty());

    QString error;
    // The call is trimmed and upper-cased, so the later "DL1ABC" replaces this line.
    ASSERT_TRUE(list.Save("  dl1abc ", " first ", &error)) << error.toStdString();
    ASSERT_TRUE(list.Save("DK0XY", "", &error));
    ASSERT_TRUE(list.Save("G4XYZ", "g4", &error));
    ASSERT_TRUE(list.Save("DL1ABC", "second", &error)) << "replaces its line";
    // Calls are cut to eight characters, so this one is stored and looked up as "VERYLONG".
    ASSERT_TRUE(list.Save("VERYLONGCALL", "x", &error));
    EXPECT_EQ(list.callSigns(), QStringList({"DK0XY", "DL1ABC", "G4XYZ", "VERYLONG"}));
    EXPECT_EQ(lookup("DL1ABC"), QByteArray("second"));
    EXPECT_EQ(lookup("DK0XY"), QByteArray());
    EXPECT_EQ(lookup("VERYLONG"), QByteArray("x"));

    const QByteArray bytes = readFile(path);
    // DK0XY sorts first, with its empty password written as "", while a set password is written
    // coded in brackets.
    EXPECT_TRUE(bytes.startsWith("\"DK0XY\";\"\"\r\n\"DL1ABC\";\"[")) << bytes.toStdString();
    EXPECT_TRUE(bytes.endsWith("]\"\r\n"));
    EXPECT_FALSE(bytes.contains("second")) << "a password in clear";
    // 0x0077 covers the group and other permission bits of QFile::Permissions.
    EXPECT_EQ(QFileInfo(path).permissions() & 0x0077, 0) << "readable by the owner only";

    EXPECT_FALSE(list.Save("   ", "pw", &error));
    EXPECT_EQ(error, QStringLiteral("Callsign data is empty!"));
    // A failed save leaves the list at four calls.
    EXPECT_EQ(list.callSigns().size(), 4);

    ASSERT_TRUE(list.Delete("dl1abc"));
    // Deleting an absent or empty call still reports success.
    ASSERT_TRUE(list.Delete("NOTHERE"));
    ASSERT_TRUE(list.Delete(""));
    EXPECT_EQ(list.callSigns(), QStringList({"DK0XY", "G4XYZ", "VERYLONG"}));
    EXPECT_EQ(lookup("DL1ABC"), QByteArray("_NCIL_"));

    AccessList reread(path);
    ASSERT_TRUE(reread.load());
    // A fresh load from disk must give the same lines the editor holds in memory.
    EXPECT_EQ(reread.lines(), list.lines());
}

// The file as another reader sees it: two quoted fields per line, cp1252, CR LF.
TEST_F(AccessListTest, TheWrittenFileReadsAsSemicolonCsv)
{
    AccessList list(path);
    ASSERT_TRUE(list.Save("DL1ABC", "pw", nullptr));
    ASSERT_TRUE(list.Save("DK0XY", "", nullptr));
    QString error;
    // Python's csv module reads the file on its own; the script asserts that there are two lines
    // and that every newline is part of a CR LF.
    const std::optional<QByteArray> out = runPython(QStringLiteral(R"(
import csv, io, json, sys
text = sys.stdin.buffer.read().decode('cp1252')
assert text.count('\r\n') == text.count('\n') == 2
print(json.dumps(list(csv.reader(io.StringIO(text, newline=''), delimiter=';'))))
)"),
                                                    readFile(path), &error);
    ASSERT_TRUE(out) << error.toStdString();
    const QJsonArray rows = QJsonDocument::fromJson(*out).array();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].toArray(), QJsonArray({"DK0XY", ""}));
    EXPECT_EQ(rows[1].toArray()[0].toString(), QStringLiteral("DL1ABC"));
    // The coded password survives the CSV round trip and decodes to the one that was saved.
    EXPECT_EQ(GetDecodedPw(rows[1].toArray()[1].toString().toLatin1()), QByteArray("pw"));
}

TEST_F(AccessListTest, AnUnwritableListIsReported)
{
    // The parent folder doesn't exist, so loading finds an empty list, but saving can't create the
    // file and the error names it.
    AccessList list(folder.filePath(QStringLiteral("missing/access_user.dat")));
    EXPECT_TRUE(list.load()) << "a missing file is an empty list";
    QString error;
    EXPECT_FALSE(list.Save("DL1ABC", "pw", &error));
    EXPECT_TRUE(error.contains(QStringLiteral("access_user.dat"))) << error.toStdString();
}
