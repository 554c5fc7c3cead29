/*
 * Tests Settings, which loads an INI file in the program folder into a SettingsSnapshot shared by
 * pointer, edits it through setters, and writes it back. Loading gives defaults for absent or
 * unusable values, reports each value it could not take as it stands once as a read note, and
 * signals setupLoaded. SaveSetup writes every key that is not read-only and sets the autostart
 * entry; SaveSetupExit writes only MainLeft, MainTop, HisCall and Tray. Saved files are checked
 * with Python's configparser, must keep hand-written lines, and have mode 0600. Also covered: the
 * program folder choice, machine-coded passwords, desktop autostart entries, and applying log
 * settings.
 */
#include "ansi_codec.h"
#include "autostart.h"
#include "file_test_helpers.h"
#include "ini_file.h"
#include "program_folder.h"
#include "program_log.h"
#include "settings.h"
#include "stored_password.h"
#include "temp_program_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSet>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

namespace {

using KeyValues = QList<QPair<QString, QString>>;
using SectionList = QList<QPair<QString, KeyValues>>;

// The file as Python's configparser sees it (no interpolation, names as
// written), sections and keys in file order.
SectionList readWithConfigparser(const QString &path)
{
    // Reads the file as cp1252 without interpolation, so '%' in values stays literal. optionxform
    // = str keeps key case, which configparser would otherwise lower. The result is printed as
    // JSON in file order.
    static const char *script = R"(
import configparser, json, sys
c = configparser.ConfigParser(interpolation=None)
c.optionxform = str
with open(sys.argv[1], encoding='cp1252') as f:
    c.read_file(f)
print(json.dumps([[s, [[k, v] for k, v in c[s].items()]] for s in c.sections()]))
)";
    QProcess python;
    // Needs python3 on the path. A crash, a non-zero exit, or more than 30 s counts as a test
    // failure and yields an empty list.
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromLatin1(script), path});
    if (!python.waitForFinished(30000) || python.exitCode() != 0) {
        ADD_FAILURE() << "configparser failed: " << python.readAllStandardError().toStdString();
        return {};
    }
    SectionList sections;
    // The JSON has the form [[section, [[key, value], ...]], ...], which is rebuilt here into
    // pairs in the same order.
    const QJsonArray all = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    for (const QJsonValue &section : all) {
        KeyValues keys;
        for (const QJsonValue &kv : section.toArray()[1].toArray())
            keys.append({kv.toArray()[0].toString(), kv.toArray()[1].toString()});
        sections.append({section.toArray()[0].toString(), keys});
    }
    return sections;
}

QStringList namesOf(const SectionList &sections)
{
    QStringList names;
    for (const auto &s : sections)
        names << s.first;
    return names;
}

// What SaveSetup and SaveSetupExit write for one value of a snapshot.
QString expectedFileText(const SettingsSnapshot &s, const SettingDef &def)
{
    // value_or(-99999) only matters for a position never set. The tests that compare with this
    // function save a window position first.
    switch (def.kind) {
    case SettingKind::Text:
    case SettingKind::CodedText: return AnsiCodec::toUnicode(s.text(def.id));
    case SettingKind::Position: return QString::number(s.position(def.id).value_or(-99999));
    case SettingKind::Flag: return s.flag(def.id) ? QStringLiteral("1") : QStringLiteral("0");
    // Choices and numbers are expected as plain decimal text, so an address set as 0x94 is
    // expected as "148".
    default: return QString::number(s.number(def.id));
    }
}

class SettingsTest : public ::testing::Test
{
protected:
    // Points XDG_CONFIG_HOME into the temp folder so autostart entries are made there. The
    // destructor restores the old value, or unsets the variable if there was none.
    SettingsTest()
    {
        m_hadConfigHome = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        m_previousConfigHome = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome));
    }

    ~SettingsTest() override
    {
        if (m_hadConfigHome)
            qputenv("XDG_CONFIG_HOME", m_previousConfigHome);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }

    void writeIni(const QByteArray &bytes) { ASSERT_TRUE(writeFileBytes(settings.filePath(), bytes)); }
    QByteArray iniBytes() const { return readFileBytes(settings.filePath()); }

    // A full save followed by an exit save at (10, 20) with an empty HisCall, which is why
    // MainLeft and MainTop read 10 and 20 below.
    void saveAll()
    {
        const SetupSaveResult saved = settings.SaveSetup();
        ASSERT_TRUE(saved.ok()) << saved.fileError.toStdString() << saved.autostartError.toStdString();
        ASSERT_TRUE(settings.SaveSetupExit(QPoint(10, 20), QByteArray()).ok());
    }

    TempProgramFolder folder;
    // Declared before settings, so the config folder exists before the Settings object is built.
    const QString configHome = folder.mkdir(QStringLiteral("xdg-config"));
    Settings settings{folder.path()};

private:
    bool m_hadConfigHome = false;
    QByteArray m_previousConfigHome;
};

} // namespace

TEST_F(SettingsTest, NoFileGivesEveryDefaultAndTheFirstSaveWritesThemAll)
{
    // With no file, loading reports nothing found and no error, and uses the defaults.
    const SetupLoadResult loaded = settings.LoadSetup();
    EXPECT_FALSE(loaded.fileFound);
    EXPECT_TRUE(loaded.readError.isEmpty());
    EXPECT_FALSE(QFile::exists(settings.filePath())) << "loading creates no file";

    // What the dialog shows: KDX over COM/USB/BT, "TOVKDX", client, encryption
    // on, a log file per day, minimise on close, scanner on, the first mail
    // order, english.spk, and the main window centred.
    EXPECT_EQ(loaded.settings->modemTyp(), mtKdx);
    EXPECT_EQ(loaded.settings->comLan(), clCom);
    EXPECT_EQ(settings.text(SettingId::aedtKdxMyCall), QByteArray("TOVKDX"));
    EXPECT_FALSE(settings.flag(SettingId::mbtnServer));
    EXPECT_TRUE(settings.flag(SettingId::mbtnCode));
    EXPECT_TRUE(settings.flag(SettingId::mbtnAutoLog));
    EXPECT_TRUE(settings.flag(SettingId::mbtnMiniOnClose));
    EXPECT_TRUE(settings.flag(SettingId::mbtnScanOn));
    EXPECT_EQ(loaded.settings->number(SettingId::mfcbxMailOrder), 0); // POP3 first
    EXPECT_EQ(settings.text(SettingId::mfcbxSPK), QByteArray("english.spk"));
    EXPECT_FALSE(settings.position(SettingId::MainLeft));
    EXPECT_FALSE(settings.position(SettingId::MainTop));
    EXPECT_EQ(settings.bytAntPort(), 0);
    EXPECT_FALSE(settings.bolAdvLogOn() || settings.bolDebugOn() || settings.bolDebugMsgOn()
                 || settings.bolPrgAnsOn() || settings.bolReadAdw() || settings.bolLoadInTray());

    // The first save writes every writable key into six sections, in the order listed below.
    saveAll();
    const SectionList expected = {
        {QStringLiteral("PRG"),
         {{"Spk", "english.spk"}, {"Modem", "0"}, {"Aceess", "0"}, {"Server", "0"}, {"MaxMsgSize", "500"},
          {"ScanOn", "1"}, {"KdxOn", "0"}, {"MiniOnly", "1"}, {"Enc", "1"}, {"AutoCon", "0"},
          {"MailOver", "0"}, {"Exp", "0"}, {"AutoCap", "0"}, {"AutoLog", "1"}, {"MainLeft", "10"},
          {"MainTop", "20"}, {"HisCall", ""}, {"Tray", "0"}}},
        {QStringLiteral("KDX"),
         {{"KdxPort", "-1"}, {"Baud", "2"}, {"IP", "kdx-modem"}, {"IPPort", "3000"}, {"MyCall", "TOVKDX"},
          {"PSKA", "140"}, {"FSKA", "60"}, {"TXD", "4"}, {"CSD", "5"}, {"KdxAns", "0"}}},
        // The packet-radio TXD default of 250 is saved as the 127 its box holds.
        {QStringLiteral("KDXPR"),
         {{"Port", "-1"}, {"Baud", "0"}, {"MyCall", "TOVKDX"}, {"Mode", "2"}, {"MPort", "1"}, {"TXD", "127"},
          {"XA", "300"}, {"XF", "600"}, {"XR", "200"}}},
        {QStringLiteral("SNL"),
         {{"SnlPort", "-1"}, {"Baud", "0"}, {"MyCall", "KORTEX"}, {"Mode", "2"}, {"TXD", "25"}, {"XA", "300"},
          {"XF", "600"}, {"XR", "200"}}},
        {QStringLiteral("LOGIN"),
         {{"PopServer", ""}, {"PopUserName", ""}, {"PopPw", ""}, {"PopPoL", "110"}, {"PopPoA", "110"},
          {"PopSsl", "0"}, {"SmtpServer", ""}, {"SmtpUserName", ""}, {"SmtpPw", ""}, {"SmtpPoL", "25"},
          {"SmtpPoA", "25"}, {"SmtpSsl", "0"}, {"MO", "0"}}},
        {QStringLiteral("TRX"),
         {{"Typ", "0"}, {"Access", "0"}, {"Baud", "0"}, {"Level", "0"}, {"Port", "-1"}, {"Vcc", "0"},
          {"Civ", "0"}, {"TrxIni", "1"}, {"TrxData", "0"}}},
    };
    EXPECT_EQ(readWithConfigparser(settings.filePath()), expected);
    EXPECT_EQ(fileMode(settings.filePath()), 0600);
    // Once every CRLF is removed, any remaining LF would be a bare line end.
    EXPECT_FALSE(iniBytes().replace("\r\n", "").contains('\n')) << "every line ends in CRLF";
}

TEST_F(SettingsTest, ACrlfFileLoadsAndBadValuesFallBack)
{
    // Each section holds values that are no number, out of range, or select no list item, to show
    // how each falls back.
    writeIni("[PRG]\r\nModem=7\r\nAceess=1\r\nServer=2\r\nScanOn=abc\r\nMaxMsgSize=5000\r\nMainLeft=-50\r\n"
             "MainTop=x\r\nDWELL=$A\r\n"
             "[KDX]\r\nKdxPort=12\r\nBaud=9\r\nPSKA=5\r\nFSKA=99999\r\nTXD=0\r\nCSD=300\r\nIPPort=-1\r\n"
             "MyCall=dl1abc\r\n"
             "[KDXPR]\r\nBaud=5\r\nMode=6\r\nTXD=250\r\nPort=junk\r\n"
             "[SNL]\r\nBaud=-1\r\nMode=5\r\nTXD=200\r\n"
             "[LOGIN]\r\nMO=4\r\nPopSsl=3\r\nSmtpSsl=2\r\n"
             "[TRX]\r\nTyp=53\r\nAccess=2\r\nBaud=8\r\nVcc=3\r\nCiv=0\r\n"
             "[ANT]\r\nPort=300\r\n");
    settings.LoadSetup();

    struct Case
    {
        SettingId id;
        int expected;
    };
    // For example, MaxMsgSize=5000 is clamped to 3000, PSKA=5 rises to 30, TXD=0 rises to 1,
    // CSD=300 is cut to 255, and DWELL=$A is read as hexadecimal 10.
    const Case cases[] = {
        {SettingId::mfcbxModem, -1},       // selects nothing
        {SettingId::mfcbxComLan, 1},
        {SettingId::mbtnServer, 1},        // any number but 0 is on
        {SettingId::mbtnScanOn, 1},        // no number: the default
        {SettingId::asedtMaxMsgSize, 3000},
        {SettingId::intScanDWell, 10},
        {SettingId::mfcbxKdxPort, 12},
        {SettingId::mfcbxKdxBaud, 0},      // the modem bauds fall back to the first item
        {SettingId::asedtPska, 30},
        {SettingId::asedtFska, 3000},
        {SettingId::asedtKdxTxd, 1},
        {SettingId::asedtCsd, 255},
        {SettingId::asedtKdxIpPort, 0},
        {SettingId::mfcbxKdxPrBaud, 0},
        {SettingId::mfcbxKdxPrMode, -1},
        {SettingId::asedtKdxPrTxd, 127},
        {SettingId::mfcbxKdxPrPort, -1},
        {SettingId::mfcbxSnlBaud, 0},
        {SettingId::mfcbxSnlMode, 5},
        {SettingId::asedtSnlTxd, 127},
        {SettingId::mfcbxMailOrder, 0},    // and so does the mail order
        {SettingId::mfcbxPop3Ssl, -1},
        {SettingId::mfcbxSmtpSsl, 2},
        {SettingId::mfcbxTrxTyp, -1},
        {SettingId::mfcbxTrxAccess, 2},
        {SettingId::mfcbxTrxBaud, -1},
        {SettingId::mfcbxTrxVcc, 3},
        {SettingId::asedtIcomAdr_, 0},     // the CI-V address is taken as it stands
        {SettingId::mfcbxTrxLevel, 0},     // absent: the default
    };
    for (const Case &c : cases)
        EXPECT_EQ(settings.number(c.id), c.expected) << settingDef(c.id).section << '/' << settingDef(c.id).key;
    // A negative window position is kept, but a position that is no number leaves it unset, so the
    // window is centred.
    EXPECT_EQ(settings.position(SettingId::MainLeft), -50);
    EXPECT_FALSE(settings.position(SettingId::MainTop));
    EXPECT_EQ(settings.text(SettingId::aedtKdxMyCall), QByteArray("dl1abc"));
    EXPECT_EQ(settings.bytAntPort(), 0) << "no byte holds 300: no antenna port";
}

// A value that is not taken as it stands is read as the file's settings say
// (its default, the range's end, the list's fallback) and told once: the
// file, the key, its value, what was not understood and what is used.
TEST_F(SettingsTest, ValuesNotUnderstoodAreToldWithWhatIsUsedInstead)
{
    // MiniOnly holds control and high bytes, which the note must show escaped as \xNN rather than
    // raw.
    writeIni("[PRG]\r\nModem=7\r\nServer=2\r\nScanOn=yes\r\nMainTop=x\r\nMiniOnly=\x01\x02\xFF\r\n"
             "[KDX]\r\nBaud=9\r\nCSD=300\r\nKdxPort=-1\r\n"
             "[LOGIN]\r\nPopPoL=abc\r\nSmtpPoL=99999\r\nPopSsl=-1\r\n"
             "[TRX]\r\nCiv=999\r\n");
    struct Case
    {
        SettingId id;
        int used;
        QString note; // without the file's name; empty: taken as it stands
    };
    const Case cases[] = {
        {SettingId::asedtLocalPop3Port, 110, QStringLiteral("[LOGIN] PopPoL=abc is no number: 110 is used instead.")},
        {SettingId::asedtLocalSmtpPort, 65535,
         QStringLiteral("[LOGIN] SmtpPoL=99999 is outside 0 to 65535: 65535 is used instead.")},
        {SettingId::mfcbxModem, -1, QStringLiteral("[PRG] Modem=7 selects no item of the list: nothing is selected instead.")},
        {SettingId::mbtnScanOn, 1, QStringLiteral("[PRG] ScanOn=yes is no number: 1 is used instead.")},
        {SettingId::mbtnMiniOnClose, 1, QStringLiteral("[PRG] MiniOnly=\\x01\\x02\\xFF is no number: 1 is used instead.")},
        {SettingId::mfcbxKdxBaud, 0,
         QStringLiteral("[KDX] Baud=9 selects no item of the list: 0 (9600) is used instead.")},
        {SettingId::asedtCsd, 255, QStringLiteral("[KDX] CSD=300 is outside 1 to 255: 255 is used instead.")},
        {SettingId::mbtnServer, 1, QString()},     // any number but 0 is on
        {SettingId::mfcbxKdxPort, -1, QString()},  // no port
        {SettingId::mfcbxPop3Ssl, -1, QString()},  // a choice saved without a selection
        {SettingId::asedtIcomAdr_, 999, QString()}, // taken as it stands
    };
    // Each note is expected exactly as written, prefixed with the file's path and ": ".
    const SetupLoadResult loaded = settings.LoadSetup();
    const QString file = settings.filePath() + QStringLiteral(": ");
    QStringList expected;
    for (const Case &c : cases) {
        EXPECT_EQ(settings.number(c.id), c.used) << settingDef(c.id).key;
        if (!c.note.isEmpty()) {
            EXPECT_TRUE(loaded.readNotes.contains(file + c.note)) << c.note.toStdString();
            expected << file + c.note;
        }
    }
    EXPECT_FALSE(settings.position(SettingId::MainTop));
    // A window position that is no number has its own wording: the window is centred rather than a
    // value used.
    expected << file + QStringLiteral("[PRG] MainTop=x is no number: the window is centred instead.");
    // Compared as sets, so the order of the notes is free, but no extra note may appear.
    EXPECT_EQ(QSet<QString>(loaded.readNotes.begin(), loaded.readNotes.end()),
              QSet<QString>(expected.begin(), expected.end()))
        << loaded.readNotes.join(QLatin1Char('\n')).toStdString();

    // Told once: loading the same file again (a cancelled dialog) tells nothing new.
    EXPECT_TRUE(settings.LoadSetup().readNotes.isEmpty());
    // The same mistake in a rewritten file is still remembered and not told again.
    writeIni("[LOGIN]\r\nPopPoL=abc\r\n");
    EXPECT_TRUE(settings.LoadSetup().readNotes.isEmpty()) << "still told";
    // A value that is taken clears the memory of that mistake, so the same mistake afterwards is
    // told again.
    writeIni("[LOGIN]\r\nPopPoL=1110\r\n");
    EXPECT_TRUE(settings.LoadSetup().readNotes.isEmpty());
    writeIni("[LOGIN]\r\nPopPoL=abc\r\n");
    EXPECT_EQ(settings.LoadSetup().readNotes,
              QStringList{file + QStringLiteral("[LOGIN] PopPoL=abc is no number: 110 is used instead.")})
        << "a mistake made again is told again";
}

// A file of other bytes than INI text (a binary, text in UTF-16, garbage) is
// read as far as it goes, and what could not be read is told.
TEST_F(SettingsTest, AFileOfOtherBytesIsToldAndGivesTheDefaults)
{
    const QString file = settings.filePath() + QStringLiteral(": ");
    struct Case
    {
        const char *name;
        QByteArray bytes;
        QString note;
    };
    // A file with no usable line gives one summary note that counts the skipped lines, quotes the
    // first one escaped, and says every setting has its default. A single bad line among settings
    // gives a note naming only that line.
    const Case cases[] = {
        {"binary", QByteArray("\x7F" "ELF\x02\x01\x01\0\0\0\n\x03\0>\0\x01\0\0\0\x10\x10@\0\n\xff\xfe\n", 26),
         QStringLiteral("3 lines are neither a [section] nor a key=value line (the first: line 1 "
                        "\"\\x7FELF\\x02\\x01\\x01\\x00\\x00\\x00\"); they are skipped, and as no line sets a "
                        "setting, every setting has its default.")},
        {"garbage among settings", QByteArray("[KDX]\r\nMyCall=DL1ABC\r\nthis is not a setting\r\n"),
         QStringLiteral("line 3 \"this is not a setting\" is neither a [section] nor a key=value line; it is "
                        "skipped.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeIni(c.bytes);
        const SetupLoadResult loaded = settings.LoadSetup();
        // Unusable content is not a read error; only the notes report it.
        EXPECT_TRUE(loaded.readError.isEmpty());
        EXPECT_EQ(loaded.readNotes, QStringList{file + c.note});
    }
    writeIni(cases[0].bytes);
    // Since no line of the binary file sets anything, the loaded snapshot equals the defaults
    // exactly.
    EXPECT_EQ(*settings.LoadSetup().settings, SettingsSnapshot::defaults());
}

TEST_F(SettingsTest, SavedValuesReadBackByConfigparser)
{
    settings.LoadSetup();
    // The 0xFC byte and the '%', '=', ';' and bracket characters below are ones an INI reader
    // could misread. configparser must read them back as written.
    settings.setText(SettingId::aedtPopServer, "pop.m\xFC" "ller.de");
    settings.setText(SettingId::aedtPopUserName, "user%name=x;y");
    settings.setText(SettingId::aedtPopPw, "[0A1B2C3D4E]");
    settings.setText(SettingId::aedtKdxMyCall, "DL1ABC");
    settings.setText(SettingId::aedtKdxIp, "192.168.1.50");
    settings.setNumber(SettingId::mfcbxModem, 2);
    settings.setNumber(SettingId::mfcbxTrxTyp, 52);
    settings.setNumber(SettingId::asedtIcomAdr_, 0x94);
    settings.setNumber(SettingId::mfcbxTrxPort, 33);
    settings.setNumber(SettingId::asedtMaxMsgSize, 0);
    settings.setFlag(SettingId::mbtnServer, true);
    settings.setFlag(SettingId::mbtnAutoLog, false);
    settings.setFlag(SettingId::bolLoadInTray, true);
    ASSERT_TRUE(settings.SaveSetup().ok());
    // A negative MainLeft checks that signed positions are written as they stand.
    ASSERT_TRUE(settings.SaveSetupExit(QPoint(-3, 700), "DK0XY").ok());

    const std::shared_ptr<const SettingsSnapshot> saved = settings.snapshot();
    const SectionList file = readWithConfigparser(settings.filePath());
    EXPECT_EQ(namesOf(file), QStringList({"PRG", "KDX", "KDXPR", "SNL", "LOGIN", "TRX"}));
    // Walks the whole setting table: read-only keys must be absent, and every other key present
    // with the snapshot's value in text form.
    for (const SettingDef &def : settingTable()) {
        const auto section = std::find_if(file.begin(), file.end(), [&](const auto &s) { return s.first == def.section; });
        const KeyValues keys = section == file.end() ? KeyValues() : section->second;
        const auto key = std::find_if(keys.begin(), keys.end(), [&](const auto &kv) { return kv.first == def.key; });
        if (def.access == SettingAccess::ReadOnly) {
            EXPECT_EQ(key, keys.end()) << "read-only key written: " << def.key;
            continue;
        }
        ASSERT_NE(key, keys.end()) << def.section << '/' << def.key;
        EXPECT_EQ(key->second, expectedFileText(*saved, def)) << def.section << '/' << def.key;
    }

    // And the program reads back what it wrote.
    Settings again(folder.path());
    again.LoadSetup();
    EXPECT_EQ(*again.snapshot(), *saved);
}

TEST_F(SettingsTest, HandSetKeysUnknownKeysAndCommentsSurviveSaving)
{
    // LF-only lines with a comment, a key unknown to the table, and two unknown sections.
    const QByteArray handMade = "; my station\n"
                                "[PRG]\n"
                                "AdvLog=1\n"
                                "DWELL=8\n"
                                "; switched on by hand\n"
                                "FutureKey=abc\n"
                                "[ANT]\n"
                                "Port=3\n"
                                "[Notes]\n"
                                "text=anything\n";
    writeIni(handMade);
    settings.LoadSetup();
    EXPECT_TRUE(settings.bolAdvLogOn());
    EXPECT_EQ(settings.bytAntPort(), 3);
    saveAll();

    const QByteArray bytes = iniBytes();
    // Hand-written lines stay in place and in order, only their line ends become CRLF.
    EXPECT_TRUE(bytes.startsWith("; my station\r\n[PRG]\r\nAdvLog=1\r\nDWELL=8\r\n")) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("\r\n; switched on by hand\r\nFutureKey=abc\r\n"));
    EXPECT_TRUE(bytes.contains("\r\n[ANT]\r\nPort=3\r\n[Notes]\r\ntext=anything\r\n"));

    const SectionList file = readWithConfigparser(settings.filePath());
    // Sections found in the file keep their places; known sections missing from it are appended
    // after them.
    EXPECT_EQ(namesOf(file), QStringList({"PRG", "ANT", "Notes", "KDX", "KDXPR", "SNL", "LOGIN", "TRX"}));
    // The read-only keys that were not in the file are not added either.
    for (const char *key : {"DbgMsg", "Dbg", "PrgAns", "ReadAdw", "ART"})
        EXPECT_FALSE(bytes.contains(QByteArray("\n") + key + '=')) << key;
}

TEST_F(SettingsTest, AnAbsentPortAndAMissingLanguageKeepTheirStoredValues)
{
    // COM12 is an adapter that is unplugged now; deutsch.spk is not in the folder.
    writeIni("[KDX]\nKdxPort=12\n[TRX]\nPort=40\n[PRG]\nSpk=deutsch.spk\n");
    settings.LoadSetup();
    EXPECT_EQ(settings.number(SettingId::mfcbxKdxPort), 12);
    EXPECT_EQ(settings.text(SettingId::mfcbxSPK), QByteArray("deutsch.spk"));
    saveAll();
    const IniFile saved = IniFile::fromBytes(iniBytes());
    EXPECT_EQ(saved.value("KDX", "KdxPort"), QByteArray("12"));
    EXPECT_EQ(saved.value("TRX", "Port"), QByteArray("40"));
    EXPECT_EQ(saved.value("PRG", "Spk"), QByteArray("deutsch.spk"));
}

TEST_F(SettingsTest, UnchangedValuesKeepTheirLines)
{
    // The spaces around '=' survive because the value is unchanged, and a second save leaves the
    // file byte-identical.
    writeIni("[KDX]\r\nBaud = 2\r\n");
    settings.LoadSetup();
    saveAll();
    const QByteArray first = iniBytes();
    EXPECT_TRUE(first.startsWith("[KDX]\r\nBaud = 2\r\n"));
    saveAll();
    EXPECT_EQ(iniBytes(), first);
}

TEST_F(SettingsTest, SaveSetupExitWritesOnlyTheExitValues)
{
    settings.LoadSetup();
    settings.setFlag(SettingId::bolLoadInTray, true);
    settings.setFlag(SettingId::mbtnServer, true); // a dialog edit that exit saving must not store
    // Into a missing file, the exit save writes only the four exit keys of PRG. The Server edit
    // made before is not stored.
    ASSERT_TRUE(settings.SaveSetupExit(QPoint(120, 80), "DK0XY").ok());
    EXPECT_EQ(iniBytes(), QByteArray("[PRG]\r\nMainLeft=120\r\nMainTop=80\r\nHisCall=DK0XY\r\nTray=1\r\n"));
    EXPECT_EQ(settings.position(SettingId::MainLeft), 120);
    EXPECT_EQ(settings.text(SettingId::aedtHisCall), QByteArray("DK0XY"));
}

TEST_F(SettingsTest, AFailingAutostartStillWritesEverySection)
{
    // The autostart folder can't be made below a plain file.
    const QString blocker = folder.filePath(QStringLiteral("not-a-folder"));
    ASSERT_TRUE(writeFileBytes(blocker, "x"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(blocker));
    settings.LoadSetup();
    // Saving still writes the file, but ok() is false because the autostart part failed and gave
    // its own error.
    settings.setAutostart(true);
    const SetupSaveResult saved = settings.SaveSetup();
    EXPECT_TRUE(saved.fileWritten) << saved.fileError.toStdString();
    EXPECT_FALSE(saved.autostartSet);
    EXPECT_TRUE(saved.autostartError.startsWith(QStringLiteral("Can't set autostart: ")))
        << saved.autostartError.toStdString();
    EXPECT_FALSE(saved.ok());
    EXPECT_EQ(namesOf(readWithConfigparser(settings.filePath())),
              QStringList({"PRG", "KDX", "KDXPR", "SNL", "LOGIN", "TRX"}));
}

TEST_F(SettingsTest, TheAutostartEntryFollowsTheSwitch)
{
    settings.LoadSetup();
    EXPECT_FALSE(settings.autostart());
    settings.setAutostart(true);
    ASSERT_TRUE(settings.SaveSetup().ok());

    // The entry is named after the lowercased program name with the .desktop ending.
    const QString entry = configHome + QStringLiteral("/autostart/tovmail.desktop");
    EXPECT_EQ(autostartFilePath(QStringLiteral("TOVmail")), entry);
    const QString text = QString::fromUtf8(readFileBytes(entry));
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\nType=Application\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nName=TOVmail\n")));
    // This station's folder is not the executable's, so it goes along.
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=env \"TOVMAIL_HOME=%1\" \"%2\"\n")
                                  .arg(QDir(folder.path()).absolutePath(), QCoreApplication::applicationFilePath())))
        << text.toStdString();

    // A new instance finds the switch on after loading.
    Settings fresh(folder.path());
    fresh.LoadSetup();
    EXPECT_TRUE(fresh.autostart());

    fresh.setAutostart(false);
    ASSERT_TRUE(fresh.SaveSetup().ok());
    // Switching off and saving removes the entry file.
    EXPECT_FALSE(QFile::exists(entry));
    fresh.LoadSetup();
    EXPECT_FALSE(fresh.autostart());
}

TEST_F(SettingsTest, AutostartCommandQuotesReservedCharacters)
{
    ASSERT_TRUE(AddAutostart(QStringLiteral("TOVmail"), QStringLiteral("/opt/my $app/\"q\"\\x%"), QString()));
    const QString text = QString::fromUtf8(readFileBytes(autostartFilePath(QStringLiteral("TOVmail"))));
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=\"/opt/my \\\\$app/\\\\\"q\\\\\"\\\\\\\\x%%\"\n")))
        << text.toStdString();
    EXPECT_TRUE(IsAutostart(QStringLiteral("TOVmail")));
    EXPECT_TRUE(RemoveAutostart(QStringLiteral("TOVmail")));
    EXPECT_TRUE(RemoveAutostart(QStringLiteral("TOVmail"))) << "removing an absent entry is no failure";
}

TEST_F(SettingsTest, LinkFieldsComeFromTheModemAndLinkKinds)
{
    // A default device record: data channel 4 and CRC host framing on.
    const TDeviceData fresh;
    EXPECT_EQ(fresh.ModemTyp, mtKdx);
    EXPECT_EQ(fresh.bytDatChn, 4) << "channel 0 carries commands, never data";
    EXPECT_TRUE(fresh.bolCrcHost);
    EXPECT_EQ(fresh.ComLan, clCom);

    // The kind's data channel and framing are the link's to derive (its kind
    // table): the copy leaves them as they were.
    struct Case
    {
        const char *file;
        TModemTyp modem;
        TComLan link;
    };
    const Case cases[] = {
        {"[PRG]\nModem=0\nAceess=0\n", mtKdx, clCom},
        {"[PRG]\nModem=1\nAceess=1\n", mtKdxPr, clLan},
        {"[PRG]\nModem=2\nAceess=0\n", mtTnc, clCom},
        // Kinds that select nothing leave the fields as they were (here: Sentrel over LAN).
        {"[PRG]\nModem=7\nAceess=5\n", mtTnc, clLan},
    };
    // Each file is loaded and copied onto a record preset with other values. Only the modem and
    // link kinds may change; the data channel and framing keep their preset values.
    for (const Case &c : cases) {
        writeIni(c.file);
        TDeviceData device;
        device.ModemTyp = mtTnc;
        device.bytDatChn = 1;
        device.bolCrcHost = false;
        device.ComLan = clLan;
        settings.LoadSetup().settings->copyLinkSettingsTo(device);
        EXPECT_EQ(device.ModemTyp, c.modem) << c.file;
        EXPECT_EQ(device.bytDatChn, 1) << c.file;
        EXPECT_FALSE(device.bolCrcHost) << c.file;
        EXPECT_EQ(device.ComLan, c.link) << c.file;
    }

    // ART is read-only and never written, yet it is read and copied like DWELL.
    writeIni("[PRG]\nDWELL=7\nART=250\n");
    TDeviceData device;
    settings.LoadSetup().settings->copyLinkSettingsTo(device);
    EXPECT_EQ(device.intScanDWell, 7);
    EXPECT_EQ(device.intScanART, 250);
}

TEST_F(SettingsTest, LoadingSignalsBeforeTheSettingsCountAsLoaded)
{
    writeIni("[PRG]\nServer=1\n");
    int calls = 0;
    // Inside the handler, isLoaded() is still false while snapshot() already returns the newly
    // loaded snapshot.
    QObject::connect(&settings, &Settings::setupLoaded, [&](const SetupLoadResult &result) {
        ++calls;
        EXPECT_FALSE(settings.isLoaded());
        EXPECT_EQ(settings.snapshot(), result.settings);
        EXPECT_TRUE(result.settings->flag(SettingId::mbtnServer));
    });
    EXPECT_FALSE(settings.isLoaded());
    // Only the first load reports firstLoad; a reload does not.
    EXPECT_TRUE(settings.LoadSetup().firstLoad);
    EXPECT_TRUE(settings.isLoaded());
    EXPECT_FALSE(settings.LoadSetup().firstLoad);
    EXPECT_EQ(calls, 2);
}

TEST_F(SettingsTest, LoadingOpensTheLogAsTheSettingsSay)
{
    QDir(folder.path()).mkpath(QStringLiteral("log"));
    ProgramLog log(folder.path());
    writeIni("[PRG]\nAutoLog=0\nAdvLog=1\n");
    // AutoLog=0 gives the single program.log, and AdvLog=1 switches the advanced family on.
    EXPECT_TRUE(applyLogSettings(*settings.LoadSetup().settings, log));
    EXPECT_FALSE(log.autoLog());
    EXPECT_TRUE(log.advLogOn());
    EXPECT_EQ(log.logFileName(), QStringLiteral("program.log"));

    // AdvLog is absent here, so it falls back to off, and auto-log opens today's dated file.
    writeIni("[PRG]\nAutoLog=1\n");
    EXPECT_TRUE(applyLogSettings(*settings.LoadSetup().settings, log));
    EXPECT_TRUE(log.autoLog());
    EXPECT_FALSE(log.advLogOn());
    EXPECT_EQ(log.logFileName(), ProgramLog::dailyFileName(QDate::currentDate()));
}

TEST_F(SettingsTest, AnUnreadableFileGivesDefaultsAndIsNeverReplaced)
{
    // A folder in place of the file can't be read, even by root.
    QDir(folder.path()).mkpath(QStringLiteral("settings.ini"));
    // The path exists but can't be read, so it counts as found, gives a read error, and yields the
    // defaults.
    const SetupLoadResult loaded = settings.LoadSetup();
    EXPECT_TRUE(loaded.fileFound);
    EXPECT_FALSE(loaded.readError.isEmpty());
    EXPECT_EQ(*loaded.settings, SettingsSnapshot::defaults());

    // Neither save form replaces a file that could not be read, and the folder stays as it was.
    const SetupSaveResult saved = settings.SaveSetup();
    EXPECT_FALSE(saved.fileWritten);
    EXPECT_FALSE(saved.fileError.isEmpty());
    EXPECT_FALSE(settings.SaveSetupExit(QPoint(), QByteArray()).fileWritten);
    EXPECT_TRUE(QFileInfo(settings.filePath()).isDir());
}

TEST_F(SettingsTest, EditsHoldWhatTheControlsHold)
{
    settings.LoadSetup();
    QList<SettingId> changed;
    QObject::connect(&settings, &Settings::valueChanged, [&](SettingId id) { changed << id; });
    // The edit is held as the control would hold it: PSKA 5 rises to 30, Modem 9 becomes -1 (no
    // item), and Baud 9 falls back to 0. Setting 30 afterwards then changes nothing.
    settings.setNumber(SettingId::asedtPska, 5);
    settings.setNumber(SettingId::mfcbxModem, 9);
    settings.setNumber(SettingId::mfcbxKdxBaud, 9);
    settings.setNumber(SettingId::asedtPska, 30); // no change: no signal
    EXPECT_EQ(settings.number(SettingId::asedtPska), 30);
    EXPECT_EQ(settings.number(SettingId::mfcbxModem), -1);
    EXPECT_EQ(settings.number(SettingId::mfcbxKdxBaud), 0);
    EXPECT_EQ(changed, QList<SettingId>({SettingId::asedtPska, SettingId::mfcbxModem, SettingId::mfcbxKdxBaud}));

    // Cancel: loading throws the edits away.
    settings.LoadSetup();
    // No file exists, so reloading gives the defaults and discards the edits.
    EXPECT_EQ(settings.number(SettingId::asedtPska), 140);
}

TEST_F(SettingsTest, ReadersKeepAConsistentSnapshotWhileTheModelChanges)
{
    settings.LoadSetup();
    const std::shared_ptr<const SettingsSnapshot> before = settings.snapshot();
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    // The reader thread takes snapshots while the values change; each must hold a value in 100 to
    // 1099 and give the same value when read twice.
    QThread *reader = QThread::create([&] {
        while (!stop.load()) {
            const std::shared_ptr<const SettingsSnapshot> s = settings.snapshot();
            const int size = s->number(SettingId::asedtMaxMsgSize);
            if (size < 100 || size > 1099 || s->number(SettingId::asedtMaxMsgSize) != size)
                ++bad;
        }
    });
    settings.setNumber(SettingId::asedtMaxMsgSize, 100);
    reader->start();
    for (int i = 0; i < 2000; ++i)
        settings.setNumber(SettingId::asedtMaxMsgSize, 100 + i % 1000);
    stop.store(true);
    reader->wait();
    delete reader;
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(before->number(SettingId::asedtMaxMsgSize), 500) << "a snapshot never changes";
}

// Without TOVMAIL_HOME the program folder is the user's data folder, never
// the executable's (an installed program's folder is not the user's).
TEST(ProgramFolderTest, IsTovmailHomeWhenSetElseTheUsersDataFolder)
{
    TempProgramFolder folder;
    // While a TempProgramFolder lives, programFolder() is its path.
    EXPECT_EQ(programFolder(), QDir(folder.path()).absolutePath());

    // An empty TOVMAIL_HOME counts as unset, so XDG_DATA_HOME decides, with tovmail appended.
    const ScopedEnvironmentVariable noHome("TOVMAIL_HOME", QByteArray());
    {
        const ScopedEnvironmentVariable data("XDG_DATA_HOME", QFile::encodeName(folder.filePath(QStringLiteral("data"))));
        EXPECT_EQ(programFolder(), folder.filePath(QStringLiteral("data/tovmail")));
    }
    const ScopedEnvironmentVariable noData("XDG_DATA_HOME", QByteArray());
    const ScopedEnvironmentVariable home("HOME", QFile::encodeName(folder.filePath(QStringLiteral("user"))));
    // Without XDG_DATA_HOME, the data folder is HOME/.local/share/tovmail.
    EXPECT_EQ(programFolder(), folder.filePath(QStringLiteral("user/.local/share/tovmail")));
    EXPECT_EQ(defaultProgramFolder(), programFolder());
    EXPECT_NE(programFolder(), QCoreApplication::applicationDirPath());
}

TEST_F(SettingsTest, PasswordsAreStoredCodedForThisPc)
{
    settings.LoadSetup();
    // A password with a high byte (0xE9), and an empty SMTP password.
    settings.setPassword(SettingId::aedtPopPw, "pop s\xE9" "cret");
    settings.setPassword(SettingId::aedtSmtpPw, "");
    saveAll();

    const QByteArray bytes = iniBytes();
    EXPECT_FALSE(bytes.contains("cret")) << "a password in clear";
    // The stored text is exactly GetCodedPw of the password, between CRLF line ends.
    EXPECT_TRUE(bytes.contains("\r\nPopPw=" + GetCodedPw("pop s\xE9" "cret") + "\r\n")) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("\r\nSmtpPw=\r\n")) << "the empty password is the empty text";
    EXPECT_EQ(fileMode(settings.filePath()), 0600);

    Settings reloaded{folder.path()};
    reloaded.LoadSetup();
    // A new instance decodes the coded password back to its original bytes.
    EXPECT_EQ(reloaded.password(SettingId::aedtPopPw), QByteArray("pop s\xE9" "cret"));
    EXPECT_EQ(reloaded.password(SettingId::aedtSmtpPw), QByteArray());
}

TEST_F(SettingsTest, APasswordCodedOnAnotherPcLoadsEmpty)
{
    // A coder whose machine value differs in its lowest bit, so its coded text belongs to another
    // machine.
    const QByteArray foreign = StoredPasswordCoder(StoredPasswordCoder::forThisMachine().machineValue() ^ 1u)
                                   .GetCodedPw("secret");
    writeIni("[LOGIN]\r\nPopPw=" + foreign + "\r\nSmtpPw=plain\r\n");
    settings.LoadSetup();
    EXPECT_EQ(settings.password(SettingId::aedtPopPw), QByteArray());
    EXPECT_EQ(settings.password(SettingId::aedtSmtpPw), QByteArray()) << "a password in clear is no stored password";
}

TEST(SettingsSnapshotChoice, TextOfTheSelectedItem)
{
    // The default KDX baud index is 2, which selects "38400".
    SettingsSnapshot s = SettingsSnapshot::defaults();
    EXPECT_EQ(s.choiceText(SettingId::mfcbxKdxBaud), QByteArray("38400"));
    s.setNumber(SettingId::mfcbxSnlMode, 5);
    EXPECT_EQ(s.choiceText(SettingId::mfcbxSnlMode), QByteArray("19200"));
    // The index -1 selects no item and gives empty text.
    s.setNumber(SettingId::mfcbxSnlMode, -1);
    EXPECT_EQ(s.choiceText(SettingId::mfcbxSnlMode), QByteArray());
}
