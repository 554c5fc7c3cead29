/*
 * Runs each file writer of the program against a file system filled to its last byte, and checks
 * that the writer fails, gives the system's ENOSPC text, and leaves the old file's bytes and the
 * disk's list of files as they were. A table of WriterCase rows drives one parameterised test.
 * Each row names its target file and the bytes it held before, and carries a lambda that does the
 * write through a Disk and returns an Outcome. Every test first asks SmallDisk::inside(); outside,
 * it hands over to SMALL_DISK_RUN_INSIDE and returns, and inside, it mounts a small disk, seeds
 * it, fills it and only then acts.
 */
#include "../foundation/file_test_helpers.h"
#include "access_list.h"
#include "air_internet_fixture.h"
#include "autostart.h"
#include "file_utils.h"
#include "frequency_lists.h"
#include "keystream_coder.h"
#include "log_recorder.h"
#include "message_store.h"
#include "private_files.h"
#include "program_log.h"
#include "settings.h"
#include "small_disk.h"
#include "station.h"
#include "station_controller.h"
#include "temp_program_folder.h"
#include "wave_file.h"

#include <QDir>
#include <QDirIterator>
#include <QPoint>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/statvfs.h>
#include <unistd.h>

// A full disk under every writer of the program: each one leaves the old file
// (or no file) and reports the system's words, never an empty or short file
// counted as written. And a server that fetches a caller's mail into a full
// mailcin: nothing reaches the caller, nothing leaves the internet mailbox.

namespace {

// The platform's message for ENOSPC, in the local 8-bit encoding; checks look for it as a
// substring, so a writer may put its own prefix in front of it.
const QString kNoSpace = QString::fromLocal8Bit(std::strerror(ENOSPC));

// Fills the file system of folder to its last byte with one file.
void fillToLastByte(const QString &folder)
{
    // encodeName gives the POSIX calls the same bytes Qt would use for this path.
    const QByteArray filler = QFile::encodeName(QDir(folder).filePath(QStringLiteral("filler")));
    // Raw descriptor writes report every failed write through errno. O_TRUNC makes a repeated fill
    // start from an empty filler.
    const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    // Whole blocks take most of the space quickly; when the next block no longer fits, write
    // returns a short count and then fails, ending the first loop.
    const QByteArray block(4096, 'f');
    while (::write(fd, block.constData(), size_t(block.size())) > 0) {
    }
    // Single bytes then take whatever is left, so this loop ends only when not even one byte fits.
    while (::write(fd, "f", 1) > 0) {
    }
    // Saved before close, which may change errno.
    const int error = errno;
    ::close(fd);
    // Any other error, such as permissions, stops here, because the checks that follow need a disk
    // that is full and not merely unwritable.
    ASSERT_EQ(error, ENOSPC) << std::strerror(error);
    // statvfs must report zero available blocks. An ASSERT in this void helper only returns from
    // the helper, so each caller checks HasFatalFailure afterwards.
    struct statvfs disk {};
    ASSERT_EQ(::statvfs(QFile::encodeName(folder).constData(), &disk), 0);
    ASSERT_EQ(disk.f_bavail, 0u);
}

// Every regular file under root, hidden and system ones included, as sorted relative paths such as
// "filler" and "work/plain.dat". Two snapshots compare equal only if no file was added or removed;
// contents are not compared.
QStringList filesBelow(const QString &root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(root).relativeFilePath(it.next());
    files.sort();
    return files;
}

// What a writer did: written, or the reason it gave.
struct Outcome
{
    // True only when the writer itself reports success.
    bool written = false;
    QString error;
};

// The small disk of one writer: the program folder's files on it, a log
// beside it (a log on the full disk would hold nothing to look at).
struct Disk
{
    QString root;
    ProgramLog &log;
    // Captures the log's lines, so a writer that reports only through the log can still be
    // checked.
    const LogRecorder &records;

    // Joins a relative name such as "work/plain.dat" onto root.
    QString path(const QString &name) const { return QDir(root).filePath(name); }
};

// name is also the gtest parameter name, so it must be unique and use only letters, digits and
// underscores.
struct WriterCase
{
    const char *name;
    const char *file;   // on the disk
    const char *before; // its content before; nullptr: no such file
    // Makes the one change under test and returns what the writer reported.
    std::function<Outcome(const Disk &)> write;
};

Outcome settingsSaved(const SetupSaveResult &result)
{
    return {result.fileWritten, result.fileError};
}

// Loaded by both settings cases and by the end-of-session test, which asserts that the server flag
// is on after loading it.
const QByteArray kSettingsBefore = "[KDX]\r\nMyCall=DB0SRV\r\n[PRG]\r\nServer=1\r\nHisCall=DL1ABC\r\n";
// Two callers, which AccessUserListSave expects to get back from callSigns after its failed save.
const QByteArray kAccessBefore = "\"DB0SRV\";\"\"\r\n\"DL1ABC\";\"\"\r\n";
// Small, so that a failure can only come from the full disk and not from the message's size.
const QByteArray kSmallMessage = "From: a@example.org\r\nSubject: small\r\n\r\nA message well inside any buffer.\r\n";

const WriterCase kWriters[] = {
    {"SettingsDialogSave", "settings.ini", kSettingsBefore.constData(),
     [](const Disk &d) {
         Settings settings(d.root);
         // Loading first makes the save a rewrite of the same file with MyCall changed from DB0SRV
         // to DB0NEW.
         settings.LoadSetup();
         settings.setText(SettingId::aedtKdxMyCall, "DB0NEW");
         return settingsSaved(settings.SaveSetup());
     }},
    {"SettingsExitValues", "settings.ini", kSettingsBefore.constData(),
     [](const Disk &d) {
         Settings settings(d.root);
         settings.LoadSetup();
         return settingsSaved(settings.SaveSetupExit(QPoint(40, 30), "DL9NEW"));
     }},
    {"AccessUserListSave", "access_user.dat", kAccessBefore.constData(),
     [](const Disk &d) {
         AccessList list(d.path(QString::fromLatin1(AccessList::kAccessUserFileName)));
         Outcome outcome;
         // && short-circuits: if load fails, Save is not tried and load's error stays in
         // outcome.error.
         outcome.written = list.load(&outcome.error) && list.Save("DL2XYZ", "secret", &outcome.error);
         // The list in hand is the file's: no caller it never had.
         EXPECT_EQ(list.callSigns(), (QStringList{QStringLiteral("DB0SRV"), QStringLiteral("DL1ABC")}));
         return outcome;
     }},
    {"AccessServerListDelete", "access_server.dat", kAccessBefore.constData(),
     [](const Disk &d) {
         AccessList list(d.path(QString::fromLatin1(AccessList::kAccessServerFileName)));
         Outcome outcome;
         // The same pattern: a failed load skips Delete.
         outcome.written = list.load(&outcome.error) && list.Delete("DL1ABC", &outcome.error);
         return outcome;
     }},
    {"FetchedMessageReplaced", "mailcin/pmail1.msg", "an older message",
     [](const Disk &d) {
         Outcome outcome;
         // Number 1 targets mailcin/pmail1.msg, which already holds an older message.
         outcome.written = MessageStore(d.root).storeFetchedMessage(1, kSmallMessage, &outcome.error);
         return outcome;
     }},
    {"FetchedMessageNew", "mailcin/pmail2.msg", nullptr,
     [](const Disk &d) {
         Outcome outcome;
         // Number 2 has no file before, so afterwards the target must still not exist.
         outcome.written = MessageStore(d.root).storeFetchedMessage(2, kSmallMessage, &outcome.error);
         return outcome;
     }},
    {"StatusMailNamed", "mailcin/mail_STA.msg", "an older status mail",
     [](const Disk &d) {
         Outcome outcome;
         // Only an inPlace() result counts as written.
         outcome.written = MessageStore(d.root)
                               .storeNamed(MailFolder::MailcIn, QString::fromLatin1(MessageStore::kStatusMailName),
                                           kSmallMessage, &outcome.error)
                               .inPlace();
         return outcome;
     }},
    {"MessageNumbered", "mailsin/mail1.msg", nullptr,
     [](const Disk &d) {
         Outcome outcome;
         // An empty optional means nothing was stored.
         outcome.written = MessageStore(d.root)
                               .storeNumbered(MailFolder::MailsIn, MessageFileKind::Plain, kSmallMessage, &outcome.error)
                               .has_value();
         return outcome;
     }},
    {"WorkFile", "work/login.dat", "an older login",
     [](const Disk &d) {
         Outcome outcome;
         outcome.written =
             PrivateFiles::writeFileSynced(d.path(QStringLiteral("work/login.dat")), "ppw:new", &outcome.error).inPlace();
         return outcome;
     }},
    {"KeystreamCoder", "work/coded.dat", "an older coded file",
     [](const Disk &d) {
         Outcome outcome;
         // Reads the 1000-byte plain.dat that the test seeds and writes over the existing
         // coded.dat.
         outcome.written = KeystreamCoder(0x0102030405060708ULL)
                               .CipherFile(d.path(QStringLiteral("work/plain.dat")),
                                           d.path(QStringLiteral("work/coded.dat")), &outcome.error);
         return outcome;
     }},
    {"CopyFileBlockwise", "work/copy.dat", "an older copy",
     [](const Disk &d) {
         // Copies the same seeded source over an existing copy.dat.
         const bool copied =
             CopyFileBlockwise(d.path(QStringLiteral("work/plain.dat")), d.path(QStringLiteral("work/copy.dat")));
         // It gives no reason; its false is the report.
         return Outcome{copied, copied ? QString() : kNoSpace};
     }},
    {"FrequencyList", "frequency.dat", "\"DL1ABC\";\"Ann\";\"\";\"07050000\"\r\n",
     [](const Disk &d) {
         FrequencyLists lists(d.log, d.root);
         lists.LoadStnListToView();
         lists.addStnLine(QStringLiteral("\"DL2XYZ\";\"Bob\";\"\";\"14100000\""));
         // This writer reports only through the program log, so its error is all the recorded
         // lines joined by newlines.
         return Outcome{lists.SaveStnList(), d.records.texts().join(QLatin1Char('\n'))};
     }},
    {"AutostartEntry", "config/autostart/tovmail.desktop", "[Desktop Entry]\nType=Application\nExec=old\n",
     [](const Disk &d) {
         Outcome outcome;
         // The entry's target lies under the config folder that the test points XDG_CONFIG_HOME
         // at, on the full disk.
         outcome.written = AddAutostart(QStringLiteral("TOVmail"), QStringLiteral("/usr/bin/tovmail"), d.root,
                                        &outcome.error);
         return outcome;
     }},
    {"WaveFile", "test.wav", "an older recording",
     [](const Disk &d) {
         Outcome outcome;
         // A small sample buffer, so that a failure comes from the disk and not from the data's
         // size.
         outcome.written =
             WriteWaveFile(d.path(QStringLiteral("test.wav")), 8000, 1, 16, QByteArray(2000, '\x10'), &outcome.error);
         return outcome;
     }},
};

// Lets gtest print a case by its name when an assertion fails.
void PrintTo(const WriterCase &c, std::ostream *os)
{
    *os << c.name;
}

class FullDiskWriterTest : public ::testing::TestWithParam<WriterCase>
{
};

} // namespace

TEST_P(FullDiskWriterTest, TheOldFileStaysAndTheSystemsWordsComeBack)
{
    // Outside the small-disk environment, the macro runs this test again inside it, and the outer
    // run returns without checking anything.
    if (!SmallDisk::inside()) {
        SMALL_DISK_RUN_INSIDE();
        return;
    }
    const WriterCase &c = GetParam();
    TempProgramFolder folder;
    const QString root = folder.mkdir(QStringLiteral("disk"));
    // The small file system is mounted on root for the test's length; a failed mount stops the
    // test with its error text.
    SmallDisk::Mount mount(root, 64);
    ASSERT_TRUE(mount.mounted()) << mount.error().toStdString();
    // Sends the autostart writer's config folder onto the small disk.
    const ScopedEnvironmentVariable config("XDG_CONFIG_HOME", QFile::encodeName(root + QStringLiteral("/config")));
    // The log folder lies outside root, so the log can still be written after the fill.
    ProgramLog log(folder.mkdir(QStringLiteral("logs")));
    const LogRecorder records(log);

    // What every writer finds: its folders, a source to code or copy, its old file.
    for (const char *name : {"mailcin", "mailsin", "work", "config/autostart"})
        QDir(root).mkpath(QLatin1String(name));
    // Seeded before the fill, so the coding and copying cases have a source they can read.
    ASSERT_TRUE(writeFileBytes(root + QStringLiteral("/work/plain.dat"), QByteArray(1000, 'p')));
    const QString target = QDir(root).filePath(QLatin1String(c.file));
    // A null before means the target is never created.
    if (c.before) {
        ASSERT_TRUE(writeFileBytes(target, c.before));
    }
    // Seeding comes first, so the old files exist on the full disk.
    fillToLastByte(root);
    if (HasFatalFailure())
        return;
    // The snapshot includes filler; any temporary a writer leaves behind would show up as an extra
    // entry.
    const QStringList filesBefore = filesBelow(root);

    const Outcome outcome = c.write(Disk{root, log, records});

    EXPECT_FALSE(outcome.written);
    // contains, not equality: a writer may prefix the text, as in "Can't write <path>: " followed
    // by it.
    EXPECT_TRUE(outcome.error.contains(kNoSpace)) << outcome.error.toStdString();
    if (c.before) {
        EXPECT_EQ(readFileBytes(target), QByteArray(c.before));
    } else {
        EXPECT_FALSE(QFileInfo::exists(target));
    }
    EXPECT_EQ(filesBelow(root), filesBefore) << "no temporary is left";
}

// The name generator gives each instance its case's name, so a failure reads as
// EveryWriter/FullDiskWriterTest.TheOldFileStays…/WaveFile.
INSTANTIATE_TEST_SUITE_P(EveryWriter, FullDiskWriterTest, ::testing::ValuesIn(kWriters),
                         [](const ::testing::TestParamInfo<WriterCase> &info) { return std::string(info.param.name); });

// A station ended (SIGTERM, the desktop session's end) on a full disk: it
// comes back with its role, call and passwords, and its log says why the
// last call it was asked for is not kept.
TEST(FullDiskAtTheEnd, AStationEndedOnAFullDiskKeepsItsSettingsAndLogsWhy)
{
    if (!SmallDisk::inside()) {
        SMALL_DISK_RUN_INSIDE();
        return;
    }
    TempProgramFolder folder;
    // Here the whole program folder is the small disk, so every file the station writes lands on
    // it.
    SmallDisk::Mount disk(folder.path(), 128);
    ASSERT_TRUE(disk.mounted()) << disk.error().toStdString();
    const QString ini = folder.filePath(QStringLiteral("settings.ini"));
    // Written before the Station is built, so the station loads these settings at start.
    ASSERT_TRUE(writeFileBytes(ini, kSettingsBefore));
    Station station(folder.path());
    const LogRecorder records(station.log());
    station.controller().startWithoutWindows({});
    // Shows the settings really came from the seeded ini.
    ASSERT_TRUE(station.settings().flag(SettingId::mbtnServer));
    // Changes the called station only in memory; endSession's save would write it.
    station.controller().setHisCall("DL2XYZ");
    fillToLastByte(folder.path());
    if (HasFatalFailure())
        return;

    station.controller().endSession();

    // Byte for byte unchanged: DL2XYZ was not saved and the old HisCall stays.
    EXPECT_EQ(readFileBytes(ini), kSettingsBefore);
    // The exact log line is "Can't write <ini path>: " followed by the system's text.
    EXPECT_TRUE(records.texts().contains(QStringLiteral("Can't write %1: ").arg(ini) + kNoSpace))
        << records.texts().join(QLatin1Char('\n')).toStdString();
}

// --- a fetch into a full mailcin ---

namespace {

// dovecot runs in the test's own process (it won't run as the namespace's
// root); the run inside reaches it on loopback by these.
constexpr const char *kPop3sPortVariable = "TOVMAIL_TEST_POP3S_PORT";
// These variables carry the ports and the CA file from the outer run to the inner one.
constexpr const char *kSmtpPortVariable = "TOVMAIL_TEST_SMTP_PORT";
constexpr const char *kCaFileVariable = "TOVMAIL_TEST_CA_FILE";

class FullMailcinTest : public AirInternetTest
{
protected:
    // Left empty so the servers are not started twice; only the outer run starts them.
    void SetUp() override {} // the servers are started outside, by the test
};

} // namespace

TEST_F(FullMailcinTest, AFetchIntoAFullMailcinHandsNothingOverAndDeletesNothing)
{
    if (!SmallDisk::inside()) {
        QString error;
        ASSERT_TRUE(internet.start(&error)) << error.toStdString();
        // Three messages wait for the caller; the outer run checks after the inner run that all
        // three are still there.
        for (int n = 1; n <= 3; ++n)
            internet.pop3.addMessage(InternetMailServers::kPop3User, incoming(n));
        const ScopedEnvironmentVariable pop3(kPop3sPortVariable, QByteArray::number(internet.pop3.pop3sPort()));
        const ScopedEnvironmentVariable smtp(kSmtpPortVariable, QByteArray::number(internet.smtp.plainPort()));
        const ScopedEnvironmentVariable ca(kCaFileVariable, QFile::encodeName(internet.certificates.caFile));
        SMALL_DISK_RUN_INSIDE();
        EXPECT_EQ(mailbox(), (QStringList{QStringLiteral("Incoming 1"), QStringLiteral("Incoming 2"),
                                          QStringLiteral("Incoming 3")}))
            << "every message is still in the internet mailbox";
        return;
    }
    // qEnvironmentVariableIntValue gives 0 if a variable is unset or not a number.
    setCallerAccounts(client.settings(), quint16(qEnvironmentVariableIntValue(kPop3sPortVariable)),
                      quint16(qEnvironmentVariableIntValue(kSmtpPortVariable)));
    server.station->mailClient().setTransferOptions(testTransferOptions(qEnvironmentVariable(kCaFileVariable)));
    server.engine().setServerMailClient(&server.station->mailClient());
    const QString mailcin = server.path(QStringLiteral("mailcin"));
    // Only mailcin is mounted small, so the server's logs and other folders stay writable.
    SmallDisk::Mount disk(mailcin, 64);
    ASSERT_TRUE(disk.mounted()) << disk.error().toStdString();
    fillToLastByte(mailcin);
    if (HasFatalFailure())
        return;

    runSession(client);

    // Nothing stored at the client, nothing confirmed, nothing deleted.
    EXPECT_EQ(client.files(QStringLiteral("mailsin")), QStringList()) << dump();
    // No mtcd command from the client means nothing was confirmed, so the server has no reason to
    // delete anything.
    EXPECT_TRUE(air.linesFrom(client, "cmd:mtcd").isEmpty()) << dump();
    EXPECT_FALSE(server.loggedPart(QStringLiteral("DeleteMail - Thread CREATE!"))) << dump();
    // Only filler: no partial pmail1.msg was left behind.
    EXPECT_EQ(server.files(QStringLiteral("mailcin")), QStringList{QStringLiteral("filler")});
    // The server's log names the file, both stations give the system's words.
    EXPECT_TRUE(server.logged(QStringLiteral("ReadMail - Can't write %1/pmail1.msg: ").arg(mailcin) + kNoSpace))
        << dump();
    // The server sends this answer; the client logs it with its own middle part naming the
    // answering server.
    const QString answer = QStringLiteral("ERROR 9040: BIN file can't be sent. pmail1.msg: ") + kNoSpace;
    EXPECT_TRUE(server.logged(answer)) << dump();
    EXPECT_TRUE(client.received.contains(answer)) << client.received.toStdString();
    EXPECT_TRUE(client.logged(QStringLiteral("ERROR 9040: BIN file can't be sent. Answer from TOVmail server DB0SRV. pmail1.msg: ")
                              + kNoSpace))
        << dump();
}
