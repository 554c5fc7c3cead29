/*
 * Tests the translation-file helpers from the raw bytes up: the reversible byte scrambling, %cr%
 * expansion, splitting text into lines, choosing an encoding from a byte-order mark, sorting with
 * case-insensitive duplicates dropped, and splitting a record line into its six fields. Further
 * tests write real files into a temporary folder and load them, checking which names count as
 * translation files and what a failed read reports. One test runs Python's csv writer to show that
 * lines made by the outside tool parse back. The final test checks that a chosen file name cannot
 * point outside the program folder.
 */
#include "python_runner.h"
#include "speak_file.h"
#include "speak_test_files.h"
#include "temp_program_folder.h"
#include "ui_frozen_constants.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

// Translation files made by the outside tool must stay readable.
TEST(SpeakFile, KeyAndScramblingAreFrozen)
{
    // The key is compared against a literal so that any change to the constant fails here before
    // files written by the outside tool stop decoding.
    EXPECT_EQ(UiFrozenConstants::kSpeakFileKey, 0x53504B2D544F564DULL);
    const QByteArray plain("\"frmMain\";\"\";\"TFORM\";\"TOVmail\"\r\n");
    // Applying CipherSpeakBytes twice gives back the plain bytes, as the last check shows, and the
    // hex string pins the exact scrambled output for this input.
    const QByteArray coded = CipherSpeakBytes(plain);
    EXPECT_EQ(coded.toHex(), QByteArray("e79c1eeb3fccc215a4f81871f44c9ea0e076c014871b0cef6217f0f3800168e2"));
    EXPECT_EQ(CipherSpeakBytes(coded), plain);
}

TEST(SpeakFile, CrTagsBecomeLineBreaks)
{
    // Each %cr% becomes CR LF, a trailing one included: "Start%cr%now%cr%" gives
    // "Start\r\nnow\r\n".
    EXPECT_EQ(CrTagToLineBreak(QStringLiteral("Start%cr%now%cr%")), QStringLiteral("Start\r\nnow\r\n"));
    // The tag is matched as written.
    EXPECT_EQ(CrTagToLineBreak(QStringLiteral("a%CR%b")), QStringLiteral("a%CR%b"));
}

TEST(SpeakFile, TextLinesBreakAtEveryLineEnd)
{
    struct Case
    {
        QString text;
        QStringList lines;
    };
    // CR LF, a lone LF and a lone CR each end a line. A final line end adds no empty line, so
    // "one\r\n" gives one line. An empty text gives no lines. "\n\r" is two breaks, giving two
    // empty lines rather than one pair.
    const Case cases[] = {
        {QString(), {}},
        {QStringLiteral("one"), {QStringLiteral("one")}},
        {QStringLiteral("one\r\n"), {QStringLiteral("one")}},
        {QStringLiteral("a\r\nb\nc\rd"), {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}},
        {QStringLiteral("a\r\n\r\nb"), {QStringLiteral("a"), QString(), QStringLiteral("b")}},
        {QStringLiteral("\n\r"), {QString(), QString()}},
    };
    // The input text is streamed into the failure message so a failing case names its own input.
    for (const Case &c : cases)
        EXPECT_EQ(SpeakTextLines(c.text), c.lines) << c.text.toStdString();
}

TEST(SpeakFile, ByteOrderMarkChoosesTheEncoding)
{
    // The text holds ö, ß and € so that each encoding path has characters beyond ASCII to get
    // right.
    const QString text = QStringLiteral("\"frmMain\";\"lbl\";\"TLabel\";\"Größe €\"\r\nsecond");
    const QStringList expected{QStringLiteral("\"frmMain\";\"lbl\";\"TLabel\";\"Größe €\""), QStringLiteral("second")};

    // With no mark, the bytes are read in the same 8-bit code page that AnsiCodec writes.
    EXPECT_EQ(DecodeSpeakLines(AnsiCodec::fromUnicode(text)), expected);
    EXPECT_EQ(DecodeSpeakLines(QByteArray("\xEF\xBB\xBF") + text.toUtf8()), expected);

    // FF FE marks UTF-16 little endian and FE FF big endian. The loop writes each UTF-16 unit low
    // byte first into le and high byte first into be.
    QByteArray le("\xFF\xFE");
    QByteArray be("\xFE\xFF");
    for (QChar c : text) {
        le.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
        be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
    }
    EXPECT_EQ(DecodeSpeakLines(le), expected);
    EXPECT_EQ(DecodeSpeakLines(be), expected);
    // Without a mark UTF-8 bytes are 8-bit characters.
    EXPECT_EQ(DecodeSpeakLines(QByteArray("\xC3\xA4")), QStringList{QStringLiteral("Ã¤")});
}

TEST(SpeakFile, RecordsAreSortedIgnoringCaseAndKeptOnce)
{
    // "A2"/"a2" and "b"/"B" differ only in case, and an empty line is included.
    const QStringList lines{QStringLiteral("b"), QStringLiteral("A2"), QStringLiteral("a1"), QStringLiteral("B"),
                            QStringLiteral("a2"), QString()};
    // Case is ignored both for order and for duplicates. The copy seen first in the input
    // survives: "A2" comes before "a2" and "b" before "B". The empty line sorts first.
    EXPECT_EQ(SortSpeakLines(lines),
              (QStringList{QString(), QStringLiteral("a1"), QStringLiteral("A2"), QStringLiteral("b")}));
}

TEST(SpeakFile, RecordFieldsOfOddLines)
{
    struct Case
    {
        QString line;
        // The order matches the list the loop builds from the SpeakRecord members.
        QStringList fields; // form, component, class, text, hint, format
    };
    // %cr% is expanded in text and hint but "%d..%d" in format stays as is. Missing trailing
    // fields read empty, unquoted fields are taken as they stand, a doubled quote inside quotes
    // becomes one quote, and a trailing semicolon leaves an empty format.
    const Case cases[] = {
        {QStringLiteral("\"frmMain\";\"mbtnRun\";\"TMyButton\";\"Run%cr%now\";\"Hint%cr%two\";\"%d..%d\""),
         {QStringLiteral("frmMain"), QStringLiteral("mbtnRun"), QStringLiteral("TMyButton"), QStringLiteral("Run\r\nnow"),
          QStringLiteral("Hint\r\ntwo"), QStringLiteral("%d..%d")}},
        // Missing fields read empty.
        {QStringLiteral("\"frmMain\";\"lbl\";\"TLabel\""),
         {QStringLiteral("frmMain"), QStringLiteral("lbl"), QStringLiteral("TLabel"), {}, {}, {}}},
        {QStringLiteral("frmMain"), {QStringLiteral("frmMain"), {}, {}, {}, {}, {}}},
        {QString(), {{}, {}, {}, {}, {}, {}}},
        // Bare fields and doubled quotes.
        {QStringLiteral("frmMain;lbl;TLabel;plain;\"say \"\"hi\"\" now\";"),
         {QStringLiteral("frmMain"), QStringLiteral("lbl"), QStringLiteral("TLabel"), QStringLiteral("plain"),
          QStringLiteral("say \"hi\" now"), {}}},
        // A semicolon inside quotes is text.
        {QStringLiteral("\"f\";\"c\";\"TLabel\";\"a;b\";\"\";\"x\""),
         {QStringLiteral("f"), QStringLiteral("c"), QStringLiteral("TLabel"), QStringLiteral("a;b"), {}, QStringLiteral("x")}},
    };
    for (const Case &c : cases) {
        const SpeakRecord r = SpeakRecord::fromLine(c.line);
        EXPECT_EQ((QStringList{r.form, r.component, r.className, r.text, r.hint, r.format}), c.fields)
            << c.line.toStdString();
    }
}

// A translation tool outside the program writes the lines with Python's csv.
TEST(SpeakFile, LinesWrittenByPythonCsvReadBack)
{
    QString error;
    // The script writes with quotes on every field, ';' as delimiter, CR LF line ends and cp1252
    // bytes. The fields hold quotes, a semicolon and %cr%. The output is fed unscrambled to
    // DecodeSpeakLines with no mark, so the 8-bit path reads it.
    const auto plain = runPython(QStringLiteral(
                                     "import csv, io, sys\n"
                                     "out = io.StringIO()\n"
                                     "w = csv.writer(out, delimiter=';', quoting=csv.QUOTE_ALL, lineterminator='\\r\\n')\n"
                                     "w.writerow(['frmMain', 'mbtnRun', 'TMyButton', 'Say \"go\"%cr%now', 'a;b', ''])\n"
                                     "w.writerow(['frmMain', 'lblX', 'TLabel', 'Größe', 'a \"quoted\" word', ''])\n"
                                     "sys.stdout.buffer.write(out.getvalue().encode('cp1252'))\n"),
                                 {}, &error);
    // runPython returns no value on failure and puts the reason into error, which is then printed.
    ASSERT_TRUE(plain.has_value()) << error.toStdString();
    // Sorting puts the lblX line first because "l" sorts before "m", so lines[0] is the label
    // record.
    const QStringList lines = SortSpeakLines(DecodeSpeakLines(*plain));
    ASSERT_EQ(lines.size(), 2);
    const SpeakRecord label = SpeakRecord::fromLine(lines[0]);
    EXPECT_EQ(label.text, QStringLiteral("Größe"));
    EXPECT_EQ(label.hint, QStringLiteral("a \"quoted\" word"));
    const SpeakRecord button = SpeakRecord::fromLine(lines[1]);
    EXPECT_EQ(button.component, QStringLiteral("mbtnRun"));
    // Expansion of %cr% applies after the csv quoting is undone, so both the doubled quotes and
    // the line break come out right.
    EXPECT_EQ(button.text, QStringLiteral("Say \"go\"\r\nnow"));
    EXPECT_EQ(button.hint, QStringLiteral("a;b"));
}

TEST(SpeakFile, OnlyExistingSpkFilesLoad)
{
    TempProgramFolder home;
    const QStringList lines{speakLine({QStringLiteral("frmMain"), {}, QStringLiteral("TFORM"), QStringLiteral("x")})};
    // The files cover a wrong extension, .spk in upper and lower case, a file named only "spk",
    // and a folder whose name ends in .spk.
    writeSpeakFile(home.filePath(QStringLiteral("lang.txt")), lines);
    writeSpeakFile(home.filePath(QStringLiteral("upper.SPK")), lines);
    writeSpeakFile(home.filePath(QStringLiteral("lower.spk")), lines);
    writeSpeakFile(home.filePath(QStringLiteral("spk")), lines);
    home.mkdir(QStringLiteral("folder.spk"));

    // A missing file, another extension, a bare "spk" name and a directory all give NotApplicable
    // rather than Destroyed.
    EXPECT_EQ(LoadSpeakLines(home.filePath(QStringLiteral("missing.spk"))).status, SpeakLoadResult::NotApplicable);
    EXPECT_EQ(LoadSpeakLines(home.filePath(QStringLiteral("lang.txt"))).status, SpeakLoadResult::NotApplicable);
    EXPECT_EQ(LoadSpeakLines(home.filePath(QStringLiteral("spk"))).status, SpeakLoadResult::NotApplicable);
    EXPECT_EQ(LoadSpeakLines(home.filePath(QStringLiteral("folder.spk"))).status, SpeakLoadResult::NotApplicable);
    // The extension is matched without regard to case.
    for (const char *name : {"upper.SPK", "lower.spk"}) {
        const SpeakLoadResult loaded = LoadSpeakLines(home.filePath(QString::fromLatin1(name)));
        EXPECT_EQ(loaded.status, SpeakLoadResult::Loaded) << name;
        EXPECT_EQ(loaded.lines, lines) << name;
    }
    // Nothing is left beside the file.
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files).size(), 4);
}

TEST(SpeakFile, AnEmptyFileLoadsNoRecords)
{
    TempProgramFolder home;
    // Empty plain bytes are scrambled and written. The empty file still loads as Loaded with no
    // lines, which keeps it apart from Destroyed.
    writeCodedSpeakBytes(home.filePath(QStringLiteral("empty.spk")), {});
    const SpeakLoadResult loaded = LoadSpeakLines(home.filePath(QStringLiteral("empty.spk")));
    EXPECT_EQ(loaded.status, SpeakLoadResult::Loaded);
    EXPECT_TRUE(loaded.lines.isEmpty());
}

TEST(SpeakFile, AnUnreadableFileIsReportedAsDestroyed)
{
    TempProgramFolder home;
    // Reading this file fails whatever the user's rights.
    const QString path = home.filePath(QStringLiteral("broken.spk"));
    // On this system QFile::link makes a symbolic link, so the path exists and ends in .spk but
    // its content cannot be read.
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc/self/mem"), path));
    const SpeakLoadResult loaded = LoadSpeakLines(path);
    EXPECT_EQ(loaded.status, SpeakLoadResult::Destroyed);
    // The message gives only the file name, gives the folder with a trailing slash, and breaks the
    // line with "\n\r" in that order.
    EXPECT_EQ(loaded.errorText, QStringLiteral("The SPEAK file \"broken.spk\" is destroyed!\n\rPlease delete this file from \"")
                                    + home.path() + QStringLiteral("/\" !"));
}

TEST(SpeakFile, TheLanguageListHoldsTheFolderSpkFiles)
{
    TempProgramFolder home;
    // Of these names only english.spk and Deutsch.SPK qualify. The folder made next is left out
    // too.
    for (const char *name : {"english.spk", "Deutsch.SPK", "notes.txt", "spk", "x.spk.bak"})
        writeSpeakFile(home.filePath(QString::fromLatin1(name)), {});
    home.mkdir(QStringLiteral("folder.spk"));
    // The list is sorted without regard to case, so "Deutsch.SPK" comes before "english.spk".
    EXPECT_EQ(SpeakFileNames(home.path()), (QStringList{QStringLiteral("Deutsch.SPK"), QStringLiteral("english.spk")}));
}

TEST(SpeakFile, AChosenNameNeverLeavesTheFolder)
{
    const QString folder = QStringLiteral("/opt/tovmail");
    // A plain file name is joined to the folder with a slash.
    EXPECT_EQ(SpeakFilePath(folder, QStringLiteral("english.spk")), QStringLiteral("/opt/tovmail/english.spk"));
    // Empty and dot names, parent references with either slash, absolute paths and names with a
    // subfolder all give no path, so a name can only pick a file directly inside the folder.
    for (const char *name : {"", ".", "..", "../english.spk", "/etc/english.spk", "sub/english.spk", "..\\x.spk"})
        EXPECT_FALSE(SpeakFilePath(folder, QString::fromLatin1(name)).has_value()) << name;
}
