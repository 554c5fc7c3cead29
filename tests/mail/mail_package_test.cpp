/*
 * Tests the mail package layer in four ways: packing a folder's message files into a zip,
 * optionally coded with the session key; unpacking a zip into freshly numbered message files;
 * packing and unpacking single work files in modes 0 to 3; and the ids that name each message. The
 * packages object, folder, log records and error boxes come from PackagesFixture, and
 * MailPackageTest sets the session key before every test. Python's zipfile, run through runPython,
 * reads and writes archives independently, so each archive is checked against a second zip
 * implementation. Failure cases use hostile names, size limits, an injected extractor and a small
 * mounted disk.
 */
#include "../foundation/file_test_helpers.h"
#include "keystream_coder.h"
#include "keystream_python.h"
#include "message_digest.h"
#include "message_identity.h"
#include "outgoing_ids.h"
#include "packages_fixture.h"
#include "private_files.h"
#include "python_runner.h"
#include "received_messages.h"
#include "session_record_probe.h"
#include "small_disk.h"
#include "zip_archive.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>

namespace {

// A fixed key lets a package coded in one step be decoded in another, or by a second HfSession
// given the same key; WrongSessionKeyStoresNoMessage adds one to it to get a mismatch.
constexpr qint64 kSessionKey = 0x1234ABCD5678EF01;

// Message-like bytes with every byte value and no final line end.
QByteArray sampleBytes(int variant)
{
    // The header is followed by 3000 generated bytes; since 7 is odd, (i * 7) & 0xFF runs through
    // all 256 values in every 256 steps (variant 0: i = 1 gives 7, i = 37 gives 259 & 0xFF = 3),
    // and variant shifts the run so files differ.
    QByteArray bytes = "Subject: " + QByteArray::number(variant) + "\r\n\r\n";
    for (int i = 0; i < 3000; ++i)
        bytes.append(char((i * 7 + variant) & 0xFF));
    return bytes + "last line";
}

// Quotes the path as a Python string literal so it can be put into the scripts' %1 slots.
QString py(const QString &path)
{
    return QStringLiteral("'") + path + QStringLiteral("'");
}

// The files below root, relative, hidden ones included.
QSet<QString> treeOf(const QString &root)
{
    QSet<QString> files;
    // Hidden and System are included so a dot file or leftover temporary file from unpacking still
    // shows up in the before/after difference.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.insert(QDir(root).relativeFilePath(it.next()));
    return files;
}

QStringList filesIn(const QString &folder)
{
    // Sorted by name, so results can be compared with ordered QStringLists.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

class MailPackageTest : public PackagesFixture
{
protected:
    // Every coding and decoding in these tests uses this key unless a test changes it.
    MailPackageTest() { hf.setSessionKey(kSessionKey); }

    void putMessages(const QString &sub, const QStringList &names)
    {
        // File i gets sampleBytes(i), so no two files in one call share content; the ASSERT only
        // leaves this helper, not the test.
        for (int i = 0; i < names.size(); ++i)
            ASSERT_TRUE(writeFileBytes(dir(sub) + names[i], sampleBytes(i)));
    }

    // What Python's zipfile reads from a zip: entry names, methods, contents (hex).
    QJsonObject pythonReads(const QString &zipPath, quint64 key = 0)
    {
        // The keystream helper source is put in front of the script; a key of 0 is false in
        // Python, so nothing is decoded. Contents go out as hex so that any byte survives JSON,
        // and testzip's None (no CRC error) becomes JSON null.
        const QString script = QString::fromLatin1(kKeystreamPython) + QStringLiteral(R"(
import io, json, zipfile
data = open(%1, 'rb').read()
if %2:
    data = keystream_xor(%2, data)
z = zipfile.ZipFile(io.BytesIO(data))
print(json.dumps({'bad': z.testzip(),
                  'names': z.namelist(),
                  'methods': [i.compress_type for i in z.infolist()],
                  'data': [z.read(n).hex() for n in z.namelist()]}))
)")
                                   .arg(py(zipPath))
                                   .arg(key);
        QString error;
        // On failure the expectation is recorded and an empty object is returned, so the caller's
        // checks fail rather than crash.
        const std::optional<QByteArray> out = runPython(script, {}, &error);
        EXPECT_TRUE(out.has_value()) << error.toStdString();
        return out ? QJsonDocument::fromJson(*out).object() : QJsonObject();
    }

    // Python's zipfile writes a zip of (name, bytes, deflated) entries.
    void pythonWrites(const QString &zipPath, const QString &entriesLiteral)
    {
        // Each entry gets a fixed timestamp, so the archive does not depend on the real clock;
        // entriesLiteral must be a Python list of (name, bytes, deflate) tuples.
        const QString script = QStringLiteral(R"(
import zipfile
with zipfile.ZipFile(%1, 'w') as z:
    for name, data, deflate in %2:
        info = zipfile.ZipInfo(name, date_time=(2024, 3, 5, 14, 7, 8))
        info.compress_type = zipfile.ZIP_DEFLATED if deflate else zipfile.ZIP_STORED
        z.writestr(info, data)
)")
                                   .arg(py(zipPath), entriesLiteral);
        QString error;
        // ASSERT here stops only pythonWrites, so a failed write shows up as the test's later
        // checks failing.
        ASSERT_TRUE(runPython(script, {}, &error).has_value()) << error.toStdString();
    }
};

} // namespace

TEST_F(MailPackageTest, MailPackageHoldsEveryMessageFileOfTheFolderUnderItsBareName)
{
    // Names are given out of order on purpose; the package must list them sorted.
    putMessages(QStringLiteral("mailsout"), {"pmail2.msg", "pmail1.msg", "mail_STA.msg", "cmail7.msg"});
    // A non-message file and a file in a subfolder are both left out of the package.
    ASSERT_TRUE(writeFileBytes(dir("mailsout") + "notes.txt", "not a message"));
    folder.mkdir(QStringLiteral("mailsout/sub"));
    ASSERT_TRUE(writeFileBytes(dir("mailsout/sub") + "pmail9.msg", "in a subfolder"));

    packages.CompMailToPackage(dir("mailsout"), path("work/mts.pac"), pmComp);

    const QStringList expected{"cmail7.msg", "mail_STA.msg", "pmail1.msg", "pmail2.msg"};
    EXPECT_EQ(packages.lastPackageNames(), expected);
    // The outgoing counter counts only the four message files.
    EXPECT_EQ(hf.con().intMsgNewOut, 4);
    EXPECT_TRUE(logged("4 message(s) compiled..."));
    // No intermediate or debug file is left beside the package in mode 1.
    EXPECT_EQ(filesIn(dir("work")), QStringList{"mts.pac"});
    EXPECT_EQ(fileMode(path("work/mts.pac")), 0600) << "owner only";
    // The messages stay until the server has confirmed them.
    EXPECT_EQ(filesIn(dir("mailsout")).size(), 5);

    const QJsonObject read = pythonReads(path("work/mts.pac"));
    // Null means testzip found every entry's CRC correct.
    EXPECT_TRUE(read.value("bad").isNull());
    ASSERT_EQ(read.value("names").toArray().size(), 4);
    for (int i = 0; i < 4; ++i) {
        const QString name = read.value("names").toArray().at(i).toString();
        EXPECT_EQ(name, expected[i]);
        // In the zip format, method 8 is deflate and 0 is stored.
        EXPECT_EQ(read.value("methods").toArray().at(i).toInt(), 8) << "deflated";
        EXPECT_EQ(QByteArray::fromHex(read.value("data").toArray().at(i).toString().toLatin1()),
                  readFileBytes(dir("mailsout") + name));
    }

    QProcess unzip;
    // A third, external reader: unzip -l lists the entries, with 30 seconds allowed for it to
    // finish.
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-l"), path("work/mts.pac")});
    ASSERT_TRUE(unzip.waitForFinished(30000));
    EXPECT_EQ(unzip.exitCode(), 0);
    const QString listing = QString::fromLocal8Bit(unzip.readAllStandardOutput());
    for (const QString &name : expected)
        EXPECT_TRUE(listing.contains(name)) << listing.toStdString();
    // The subfolder's file was not packed under a path.
    EXPECT_FALSE(listing.contains(QStringLiteral("sub/")));
}

TEST_F(MailPackageTest, UnpackedMessagesTakeFreshNumbersAndOtherEntriesAreRefused)
{
    // Entries are read in order: 'A' is the first message entry and 'B' the second; welcome.txt is
    // not a message name.
    pythonWrites(path("work/extra.pac"), QStringLiteral("[('pmail1.msg', b'A', True), ('pmail2.msg', b'B', False), "
                                                        "('welcome.txt', b'hello', True)]"));
    // pmail1.msg is already taken, so the entries must get the next free numbers instead of
    // overwriting it.
    ASSERT_TRUE(writeFileBytes(dir("mailsin") + "pmail1.msg", "already here"));

    EXPECT_TRUE(packages.DecompPackageToMail(path("work/extra.pac"), dir("mailsin"), pmComp));

    // The first entry goes to pmail2 and the second to pmail3; entry names give only the kind,
    // never the number.
    EXPECT_EQ(filesIn(dir("mailsin")), (QStringList{"pmail1.msg", "pmail2.msg", "pmail3.msg"}));
    EXPECT_EQ(readFileBytes(dir("mailsin") + "pmail1.msg"), "already here");
    EXPECT_EQ(readFileBytes(dir("mailsin") + "pmail2.msg"), "A");
    EXPECT_EQ(readFileBytes(dir("mailsin") + "pmail3.msg"), "B");
    // Only stored messages count; the refused entry does not.
    EXPECT_EQ(hf.con().intMsgNewIn, 2);
    EXPECT_TRUE(logged("Package entry refused: welcome.txt"));
    EXPECT_TRUE(logged("2 message(s) decompiled..."));
    // Mode 1: the received package itself is the intermediate file.
    EXPECT_FALSE(QFileInfo::exists(path("work/extra.pac")));
}

TEST_F(MailPackageTest, AMessageOverTheLimitOrStoredBeforeIsNotStoredAndEachIsToldById)
{
    // Entry 2 (5000 bytes) is over the limit set below, entry 3 equals entry 1, and entry 4
    // matches the message stored beforehand.
    pythonWrites(path("work/mts.pac"), QStringLiteral("[('mail1.msg', b'message one', True), ('mail2.msg', b'x' * 5000, "
                                                      "True), ('mail3.msg', b'message one', True), "
                                                      "('mail4.msg', b'came before', True)]"));
    {
        // The block ends before memory is opened, so the earlier store is closed before the same
        // record is reopened.
        ReceivedMessages before(folder.path());
        ASSERT_TRUE(before.open());
        const QString temporary = PrivateFiles::createTemporary(dir("mailsin"));
        ASSERT_TRUE(writeFileBytes(temporary, "came before"));
        // The message is recorded under the digest of its content, which is how mail4's equal
        // content is later found to be known.
        ASSERT_TRUE(before.store(dir("mailsin"), {{temporary, MessageFileKind::Plain, MessageDigest::of("came before")}},
                                 nullptr, nullptr));
    }
    ReceivedMessages memory(folder.path());
    ASSERT_TRUE(memory.open());
    MailUnpack unpack;
    // 4096 is below mail2's 5000 bytes and above every other entry.
    unpack.maxMessageBytes = 4096;
    unpack.received = &memory;

    EXPECT_TRUE(packages.DecompPackageToMail(path("work/mts.pac"), dir("mailsin"), pmComp, nullptr, &unpack));

    // mail1.msg is the earlier message; entries 1 and 3 take mail2 and mail3 by the numbering seen
    // in the test above.
    EXPECT_EQ(filesIn(dir("mailsin")), (QStringList{"mail1.msg", "mail2.msg", "mail3.msg"}))
        << "the one before, and the two equal new ones: two messages";
    EXPECT_EQ(readFileBytes(dir("mailsin") + "mail2.msg"), "message one");
    EXPECT_EQ(readFileBytes(dir("mailsin") + "mail3.msg"), "message one");
    const QByteArray one = MessageDigest::of("message one");
    ASSERT_EQ(unpack.stored.size(), 2);
    EXPECT_EQ(unpack.stored[0].storedName, QStringLiteral("mail2.msg"));
    EXPECT_EQ(unpack.stored[0].scan.id, one);
    // Equal content seen a second time in one package gets ofRepeat(digest, 2), so both copies are
    // kept and recorded separately.
    EXPECT_EQ(unpack.stored[1].scan.id, MessageDigest::ofRepeat(one, 2)) << "the second of equal ones, its own id";
    EXPECT_NE(unpack.stored[1].scan.id, one);
    ASSERT_EQ(unpack.known.size(), 1);
    EXPECT_EQ(unpack.known[0].entryName, QStringLiteral("mail4.msg"));
    ASSERT_EQ(unpack.oversized.size(), 1);
    EXPECT_EQ(unpack.oversized[0].entryName, QStringLiteral("mail2.msg"));
    EXPECT_EQ(unpack.oversized[0].scan.size, 5000);
    // The whole 5000 bytes are here because head holds the beginning of an oversized message, and
    // this one is only 'x's.
    EXPECT_EQ(unpack.oversized[0].scan.head, QByteArray(5000, 'x')) << "its beginning, for the reply about it";
    // Two stored plus one already known make three; the oversized entry is not counted.
    EXPECT_EQ(hf.con().intMsgNewIn, 3) << "stored and held before: all confirmed";
    EXPECT_TRUE(memory.contains(one));
    EXPECT_TRUE(memory.contains(MessageDigest::ofRepeat(one, 2)));
}

TEST_F(MailPackageTest, EqualMessagesAreTwoAndAPackageNamesEachByItsIdWhichAResentPackageFindsKnown)
{
    // Two byte-equal messages fetched from two places of a mailbox, and a report.
    const QByteArray equal = "From: b@example.net\r\nSubject: alert\r\n\r\nsame\r\n";
    // A name starting with "mail_" gets the report text; both pmail files get the same bytes.
    for (const char *name : {"pmail1.msg", "pmail2.msg", "mail_RET0.msg"})
        ASSERT_TRUE(writeFileBytes(dir("mailcin") + name, QByteArray(name).startsWith("mail_") ? "a report" : equal));
    // Ids are derived from a mailbox and a per-message uid, so equal bytes from two uids give two
    // ids.
    const QByteArray first = MessageDigest::ofMailboxMessage("alice@pop.example.net", "uid-1");
    const QByteArray second = MessageDigest::ofMailboxMessage("alice@pop.example.net", "uid-2");
    ASSERT_NE(first, second);
    // The map gives each pmail file its id; the report has none and so gets no comment.
    ASSERT_TRUE(packages.CompMailToPackage(dir("mailcin"), path("work/mtc.pac"), pmComp, nullptr,
                                           {{"pmail1.msg", first}, {"pmail2.msg", second}}));
    // A copy is kept because unpacking in mode 1 deletes the received package.
    ASSERT_TRUE(QFile::copy(path("work/mtc.pac"), path("work/again.pac")));

    // A station that knows nothing of the ids reads the package as ever; the
    // central directory names each id.
    QString error;
    // Prints each entry's name, comment and content length, one line per entry.
    const std::optional<QByteArray> comments = runPython(QStringLiteral(R"(
import zipfile
z = zipfile.ZipFile(%1)
assert z.testzip() is None
for i in z.infolist():
    print(i.filename, i.comment.decode(), len(z.read(i)))
)").arg(py(path("work/mtc.pac"))), {}, &error);
    ASSERT_TRUE(comments) << error.toStdString();
    // The report's empty comment leaves two spaces before its length, 8, the size of "a report".
    EXPECT_EQ(comments->trimmed().split('\n'),
              (QList<QByteArray>{"mail_RET0.msg  8", "pmail1.msg tovmail-id:" + first + " " + QByteArray::number(equal.size()),
                                 "pmail2.msg tovmail-id:" + second + " " + QByteArray::number(equal.size())}));

    ReceivedMessages memory(folder.path());
    ASSERT_TRUE(memory.open());
    MailUnpack unpack;
    unpack.received = &memory;
    ASSERT_TRUE(packages.DecompPackageToMail(path("work/mtc.pac"), dir("mailsin"), pmComp, nullptr, &unpack));
    // The report becomes mail1.msg; the pmail entries keep pmail1 and pmail2 because the folder
    // held none.
    EXPECT_EQ(filesIn(dir("mailsin")), (QStringList{"mail1.msg", "pmail1.msg", "pmail2.msg"}));
    ASSERT_EQ(unpack.stored.size(), 3);
    // The entries come in name order, so the report is first; without a named id, its id is the
    // content digest.
    EXPECT_EQ(unpack.stored[0].scan.id, MessageDigest::of("a report")) << "no id named: its content's";
    EXPECT_EQ(unpack.stored[1].scan.id, first);
    EXPECT_EQ(unpack.stored[2].scan.id, second);

    // The same package again (its confirmation was lost): nothing twice.
    MailUnpack again;
    again.received = &memory;
    // Every id is already in memory, so all three entries are reported as known and none is
    // written.
    ASSERT_TRUE(packages.DecompPackageToMail(path("work/again.pac"), dir("mailsin"), pmComp, nullptr, &again));
    EXPECT_TRUE(again.stored.isEmpty());
    EXPECT_EQ(again.known.size(), 3);
    EXPECT_EQ(filesIn(dir("mailsin")).size(), 3);
}

TEST_F(MailPackageTest, EveryKindOfMessageEntryFromPythonIsStoredUnchanged)
{
    // Covers every byte value deflated, a plain message stored, and an upper-case name.
    pythonWrites(path("work/mts.pac"), QStringLiteral("[('cmail3.msg', bytes(range(256)), True), "
                                                      "('mail7.msg', b'From: a\\r\\n\\r\\nplain', False), "
                                                      "('PMAIL1.MSG', b'no kind', True)]"));

    // The folder is empty, so cmail3 and mail7 both restart at number 1 within their own prefix.
    packages.DecompPackageToMail(path("work/mts.pac"), dir("mailcout"), pmComp);

    // PMAIL1.MSG is no message name (the prefix is case-sensitive).
    EXPECT_EQ(filesIn(dir("mailcout")), (QStringList{"cmail1.msg", "mail1.msg"}));
    // Rebuilds the 0 to 255 sequence that Python wrote as bytes(range(256)).
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    EXPECT_EQ(readFileBytes(dir("mailcout") + "cmail1.msg"), all);
    EXPECT_EQ(readFileBytes(dir("mailcout") + "mail1.msg"), "From: a\r\n\r\nplain");
    EXPECT_EQ(hf.con().intMsgNewIn, 2);
}

TEST_F(MailPackageTest, CodedPackageRoundTripsUnderTheSessionKey)
{
    putMessages(QStringLiteral("mailsout"), {"pmail1.msg", "pmail2.msg", "pmail3.msg"});

    // Mode 3: zip and then code with the session key.
    packages.CompMailToPackage(dir("mailsout"), path("work/mts.pac"), pmCompCode);

    EXPECT_EQ(filesIn(dir("work")), QStringList{"mts.pac"});
    // The whole zip file is coded with the session key: undone, Python reads it.
    const QJsonObject read = pythonReads(path("work/mts.pac"), quint64(kSessionKey));
    EXPECT_EQ(read.value("names").toArray().size(), 3);
    EXPECT_TRUE(read.value("bad").isNull());

    // The peer, same session key.
    HfSession peer;
    peer.setSessionKey(kSessionKey);
    // A second MailPackages on its own HfSession stands for the peer; it shares the fixture's log,
    // settings, notices and clock.
    MailPackages server{peer, log, settings, notices, clock};
    server.DecompPackageToMail(path("work/mts.pac"), dir("mailcout"), pmCompCode);

    // The peer's own counter moves; the fixture's is not involved.
    EXPECT_EQ(peer.con().intMsgNewIn, 3);
    for (const char *name : {"pmail1.msg", "pmail2.msg", "pmail3.msg"})
        EXPECT_EQ(readFileBytes(dir("mailcout") + name), readFileBytes(dir("mailsout") + name)) << name;
    // Mode 3 keeps the received package; only its decoded copy goes.
    EXPECT_EQ(filesIn(dir("work")), QStringList{"mts.pac"});
    // Decoding and unpacking in mode 3 raise no error box.
    EXPECT_TRUE(errorBoxes.isEmpty());
}

TEST_F(MailPackageTest, WrongSessionKeyStoresNoMessage)
{
    putMessages(QStringLiteral("mailsout"), {"pmail1.msg"});
    packages.CompMailToPackage(dir("mailsout"), path("work/mts.pac"), pmCompCode);

    // The decoded bytes are then no zip, so unpacking fails.
    hf.setSessionKey(kSessionKey + 1);
    // The counter is set to 7 first so the check below shows that a failed unpack resets it to 0.
    hf.setMsgNewIn(7);
    packages.DecompPackageToMail(path("work/mts.pac"), dir("mailcout"), pmCompCode);

    EXPECT_TRUE(loggedStart("Packadge decompiled error: "));
    EXPECT_TRUE(filesIn(dir("mailcout")).isEmpty());
    EXPECT_EQ(hf.con().intMsgNewIn, 0);
    // The received package stays after a failed decode, as it does after a successful one.
    EXPECT_EQ(filesIn(dir("work")), QStringList{"mts.pac"});
}

TEST_F(MailPackageTest, EmptyFolderGivesAnEmptyPackageAndNoDebugCopy)
{
    // With the debug flag on, unpacking leaves a copy of the package; packing an empty folder must
    // not.
    settings.setFlag(SettingId::bolDebugMsgOn, true);
    // The previous package's names are set so the test can show that an empty package clears them.
    MailPackagesProbe::lastPackage(packages) = {"pmail9.msg"};
    hf.setMsgNewOut(5);

    // The same steps run for modes 1 and 3; each log line below is therefore expected twice.
    for (quint8 mode : {pmComp, pmCompCode}) {
        packages.CompMailToPackage(dir("mailcin"), path("work/mtc.pac"), mode);

        EXPECT_EQ(hf.con().intMsgNewOut, 0);
        EXPECT_TRUE(packages.lastPackageNames().isEmpty());
        EXPECT_FALSE(QFileInfo::exists(path("work/mtc.pac$-261214120000 DL1ABC"))) << "no debug copy";
        // Even with no entries a valid zip is written, coded in mode 3.
        const QJsonObject read = pythonReads(path("work/mtc.pac"), mode == pmCompCode ? quint64(kSessionKey) : 0);
        EXPECT_TRUE(read.value("names").toArray().isEmpty());

        packages.DecompPackageToMail(path("work/mtc.pac"), dir("mailsin"), mode);
        EXPECT_EQ(hf.con().intMsgNewIn, 0);
        // Unpacking copies whatever the number of entries.
        EXPECT_TRUE(QFileInfo::exists(path(mode == pmComp ? "work/mtc.pac-261214120000 DL1ABC"
                                                          : "work/mtc.pac$-261214120000 DL1ABC")));
        EXPECT_TRUE(filesIn(dir("mailsin")).isEmpty());
    }
    EXPECT_EQ(logTexts.count("0 message(s) compiled..."), 2);
    EXPECT_EQ(logTexts.count("0 message(s) decompiled..."), 2);
    EXPECT_TRUE(errorBoxes.isEmpty());
}

TEST_F(MailPackageTest, WrongModeOnlyShowsTheErrorBox)
{
    putMessages(QStringLiteral("mailsout"), {"pmail1.msg"});
    ASSERT_TRUE(writeFileBytes(path("work/mts.pac"), "received"));
    MailPackagesProbe::lastPackage(packages) = {"pmail4.msg"};
    hf.setMsgNewOut(4);
    hf.setMsgNewIn(3);

    // Modes 0, 2 and 4 are not valid for mail packages.
    for (quint8 mode : {quint8(0), quint8(2), quint8(4)}) {
        packages.CompMailToPackage(dir("mailsout"), path("work/mtc.pac"), mode);
        packages.DecompPackageToMail(path("work/mts.pac"), dir("mailsin"), mode);
    }

    // Three modes times two calls give six boxes, one per call.
    EXPECT_EQ(errorBoxes.size(), 6);
    EXPECT_EQ(errorBoxes.value(0), QStringLiteral("Mail package are always compressed!\n\rCOMP_ON or ALL_ON are valid!"));
    // Nothing is written or deleted: the received file stays and no mtc.pac appears.
    EXPECT_EQ(filesIn(dir("work")), QStringList{"mts.pac"});
    EXPECT_TRUE(filesIn(dir("mailsin")).isEmpty());
    // Counters and the last package's names keep their earlier values when the mode is refused.
    EXPECT_EQ(packages.lastPackageNames(), QStringList{"pmail4.msg"});
    EXPECT_EQ(hf.con().intMsgNewOut, 4);
    EXPECT_EQ(hf.con().intMsgNewIn, 3);
}

TEST_F(MailPackageTest, FailedPackingLeavesNoPackageAndNothingToDelete)
{
    putMessages(QStringLiteral("mailsout"), {"pmail1.msg"});
    // A message that can't be read: a link to nothing.
    ASSERT_TRUE(QFile::link(path("gone.msg"), dir("mailsout") + "pmail2.msg"));
    // Files from an earlier round must be removed, so that an old package can't be sent as the new
    // one.
    ASSERT_TRUE(writeFileBytes(path("work/mts.pac"), "an older package"));
    ASSERT_TRUE(writeFileBytes(path("work/mts.pac$"), "an older intermediate"));
    // Set non-empty so the failure can be seen clearing it; otherwise sent messages could be
    // deleted after a failed pack.
    MailPackagesProbe::lastPackage(packages) = {"pmail1.msg"};
    hf.setMsgNewOut(2);

    for (quint8 mode : {pmComp, pmCompCode}) {
        packages.CompMailToPackage(dir("mailsout"), path("work/mts.pac"), mode);

        EXPECT_TRUE(loggedStart("Packadge compiled error: "));
        // Each failure clears the names and the counter, in both modes.
        EXPECT_TRUE(packages.lastPackageNames().isEmpty());
        EXPECT_EQ(hf.con().intMsgNewOut, 0);
    }
    // Neither the old package nor the intermediate is left.
    EXPECT_TRUE(filesIn(dir("work")).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(dir("mailsout") + "pmail1.msg"));
    // Mode 3 goes on to code the missing zip, as the coder does for any missing input.
    EXPECT_EQ(errorBoxes, QStringList{"Input Datei nicht gefunden..."});
}

TEST_F(MailPackageTest, DebugCopyNamesThePeerWithoutLeavingTheFolder)
{
    settings.setFlag(SettingId::bolDebugMsgOn, true);
    // The slash in the peer name becomes an underscore in the copy's name, keeping it in the work
    // folder.
    hf.setPeer("DL1ABC/P", "DL1ABC/P");
    putMessages(QStringLiteral("mailsout"), {"pmail1.msg"});

    packages.CompMailToPackage(dir("mailsout"), path("work/mts.pac"), pmCompCode);

    // FakeClock: 14 Dec 2026 12:00:00.
    const QString copy = QStringLiteral("mts.pac$-261214120000 DL1ABC_P");
    EXPECT_EQ(filesIn(dir("work")), (QStringList{"mts.pac", copy}));
    // The copy is the zip before coding.
    EXPECT_EQ(pythonReads(dir("work") + copy).value("names").toArray().size(), 1);

    // Unpacking mode 3 with debug on copies the decoded intermediate, whose name matches the
    // packing copy under the same clock and peer.
    packages.DecompPackageToMail(path("work/mts.pac"), dir("mailsin"), pmCompCode);
    EXPECT_EQ(filesIn(dir("work")).size(), 2) << "the same name again: the copy is replaced";
}

TEST_F(MailPackageTest, HostileEntryNamesNeverLeaveTheFolder)
{
    // The target is two levels down, so a name climbing one or two levels would land inside the
    // folder tree and show in the difference.
    const QString target = folder.mkdir(QStringLiteral("deep/mailsin"));
    // A doubled backslash in the C++ literal leaves a Python escape that stands for one backslash
    // in the entry name.
    pythonWrites(path("work/mts.pac"),
                 QStringLiteral("[('../x', b'1', True), ('/etc/x', b'2', True), ('a/../../b', b'3', True), "
                                "('..\\\\..\\\\evil.txt', b'4', True), ('sub/', b'', False), ('..', b'5', True), "
                                "('../../pmail5.msg', b'6', True), ('C:\\\\temp\\\\c.txt', b'7', True)]"));
    // Every file that existed before unpacking is taken away from the tree afterwards, leaving
    // only what unpacking added.
    const QSet<QString> before = treeOf(folder.path());

    // The target is passed with a trailing slash, like the dir() paths the other tests use.
    packages.DecompPackageToMail(path("work/mts.pac"), target + QLatin1Char('/'), pmComp);

    const QSet<QString> added = treeOf(folder.path()) - before;
    for (const QString &file : added)
        EXPECT_TRUE(file.startsWith(QStringLiteral("deep/mailsin/"))) << file.toStdString();
    // Only the message entry is taken, under a number of our own.
    EXPECT_EQ(filesIn(target), (QStringList{"pmail1.msg"}));
    EXPECT_EQ(readFileBytes(target + "/pmail1.msg"), "6");
    EXPECT_EQ(hf.con().intMsgNewIn, 1);
    // Seven refusals: all entries but the message one, the directory entry "sub/" included.
    EXPECT_EQ(std::count_if(logTexts.begin(), logTexts.end(),
                            [](const QString &t) { return t.startsWith(QStringLiteral("Package entry refused: ")); }),
              7);
    EXPECT_TRUE(logged("1 message(s) decompiled..."));
}

TEST_F(MailPackageTest, PackageOverTheLimitsIsRefusedBeforeAnythingIsWritten)
{
    // The limits are an entry count and a total unpacked size, as the two log texts below show: 4
    // entries exceed 3, and 5 MiB exceeds 1048576 bytes.
    packages.setLimits({3, 1024 * 1024});
    pythonWrites(path("work/big.pac"),
                 QStringLiteral("[('pmail1.msg', b'small', True), ('pmail2.msg', bytes(5 * 1024 * 1024), True)]"));
    pythonWrites(path("work/many.pac"), QStringLiteral("[('pmail%d.msg' % i, b'x', True) for i in range(4)]"));

    // Both packages are checked before any entry is written, so not even the small first entry of
    // big.pac is stored.
    packages.DecompPackageToMail(path("work/big.pac"), dir("mailsin"), pmComp);
    packages.DecompPackageToMail(path("work/many.pac"), dir("mailsin"), pmComp);

    EXPECT_TRUE(logged("Packadge decompiled error: The package unpacks to more than 1048576 bytes"));
    EXPECT_TRUE(logged("Packadge decompiled error: The package holds too many entries (4)"));
    EXPECT_TRUE(filesIn(dir("mailsin")).isEmpty());
    EXPECT_EQ(hf.con().intMsgNewIn, 0);
}

TEST_F(MailPackageTest, EntryThatInflatesBeyondItsDeclaredSizeIsDropped)
{
    // Both headers claim 10 bytes; the deflated data holds 100000.
    const QString script = QStringLiteral(R"(
import struct, zipfile
p = %1
with zipfile.ZipFile(p, 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('pmail1.msg', bytes(100000))
d = bytearray(open(p, 'rb').read())
struct.pack_into('<I', d, 22, 10)
cd = d.find(b'PK\x01\x02')
struct.pack_into('<I', d, cd + 24, 10)
open(p, 'wb').write(d)
)")
                               .arg(py(path("work/bomb.pac")));
    QString error;
    ASSERT_TRUE(runPython(script, {}, &error).has_value()) << error.toStdString();

    // Inflating past the declared 10 bytes fails the entry, and with it the package.
    packages.DecompPackageToMail(path("work/bomb.pac"), dir("mailsin"), pmComp);

    EXPECT_TRUE(loggedStart("Packadge decompiled error: "));
    EXPECT_TRUE(filesIn(dir("mailsin")).isEmpty()) << "no partial or temporary file stays";
    EXPECT_EQ(hf.con().intMsgNewIn, 0);
}

// A package is stored whole or not at all: whatever fails on the way (the
// disk, a damaged entry), nothing of it stays, not even a temporary file, and
// the messages that were there before stay as they were.
TEST_F(MailPackageTest, APackageThatFailsPartWayLeavesNothingOfItself)
{
    // pmail3 is last, and 500 bytes long, so the first two entries are already written when the
    // failure comes.
    const QString entries = QStringLiteral("[('pmail1.msg', b'one', True), ('pmail2.msg', b'two', True), "
                                           "('pmail3.msg', b'three' * 100, True)]");
    // A case damages the zip file, or swaps the extractor, or both; reason is the exact text
    // expected, empty where only its start is checked.
    struct Case
    {
        const char *what;
        std::function<void(const QString &zip)> damage;
        MailPackages::EntryExtractor extract;
        QString reason;
    };
    // The system's own words for a full disk, in its locale.
    const QString diskFull = QString::fromLocal8Bit(std::strerror(ENOSPC));
    const Case cases[] = {
        {"the disk fills at the third entry", nullptr,
         [diskFull](const ZipReader &reader, qint64 index, QIODevice &out, QString *errorText) {
             // The first two entries go through the real reader; the third fails as a full disk
             // would.
             if (index < 2)
                 return reader.extract(index, out, errorText);
             *errorText = diskFull;
             return false;
         },
         QStringLiteral("Can't store pmail3.msg in mailsin: ") + diskFull},
        {"the third entry is damaged",
         [](const QString &zip) {
             // Flip a byte in the third entry's data: its CRC no longer holds.
             QFile f(zip);
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             QByteArray bytes = f.readAll();
             // The first match is the name in the local header; the entry's data follows it.
             const qsizetype third = bytes.indexOf("pmail3.msg") + 10;
             bytes[third + 2] = char(bytes[third + 2] ^ 0x5A);
             f.seek(0);
             f.write(bytes);
         },
         nullptr, QString()},
    };
    // This file must survive both cases unchanged even though the package also holds a pmail1
    // entry.
    ASSERT_TRUE(writeFileBytes(dir("mailsin") + "pmail1.msg", "already here"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared so logged() sees only this case's lines.
        logTexts.clear();
        pythonWrites(path("work/mtc.pac"), entries);
        if (c.damage)
            c.damage(path("work/mtc.pac"));
        // The second case passes no extractor, leaving the damage as the only cause.
        packages.setEntryExtractor(c.extract);

        QString reason;
        EXPECT_FALSE(packages.DecompPackageToMail(path("work/mtc.pac"), dir("mailsin"), pmComp, &reason));

        EXPECT_EQ(filesIn(dir("mailsin")), QStringList{"pmail1.msg"});
        EXPECT_EQ(readFileBytes(dir("mailsin") + "pmail1.msg"), "already here");
        EXPECT_EQ(hf.con().intMsgNewIn, 0);
        // Both causes are reported as failing to store pmail3.msg in mailsin, naming the folder by
        // its last part only.
        EXPECT_TRUE(reason.startsWith(QStringLiteral("Can't store pmail3.msg in mailsin: "))) << reason.toStdString();
        if (!c.reason.isEmpty()) {
            EXPECT_EQ(reason, c.reason);
        }
        EXPECT_FALSE(reason.contains(folder.path())) << "the reason may go to the peer: no local path";
        EXPECT_TRUE(logged(QStringLiteral("Packadge decompiled error: ") + reason));
    }
}

TEST_F(MailPackageTest, NoZipAtAllIsAnUnpackError)
{
    ASSERT_TRUE(writeFileBytes(path("work/mtc.pac"), "this is no zip archive at all"));
    packages.DecompPackageToMail(path("work/mtc.pac"), dir("mailsin"), pmComp);
    EXPECT_TRUE(loggedStart("Packadge decompiled error: "));
    EXPECT_TRUE(filesIn(dir("mailsin")).isEmpty());
}

TEST_F(MailPackageTest, SingleFileRoundTripsInEveryMode)
{
    // Holds a non-ASCII byte, so the round trip must keep every byte as written.
    const QByteArray content = "bdm:3\r\nupw:secret\r\nppw:p\xe4ss\r\n";
    // Modes 0 to 3: plain, zip, keystream, and zip then keystream.
    for (quint8 mode : {pmPlain, pmComp, pmCode, pmCompCode}) {
        SCOPED_TRACE(int(mode));
        ASSERT_TRUE(writeFileBytes(path("work/login.dat"), content));

        // The .pac$ intermediate is checked below to be gone in every mode.
        packages.CompFile(path("work/login.dat"), path("work/login.pac"), mode);

        // Modes 0 and 2 take the source as their intermediate file and delete it.
        const bool sourceGone = mode == pmPlain || mode == pmCode;
        EXPECT_EQ(QFileInfo::exists(path("work/login.dat")), !sourceGone);
        EXPECT_FALSE(QFileInfo::exists(path("work/login.pac$")));
        EXPECT_EQ(fileMode(path("work/login.pac")), 0600) << "owner only";
        // Removed so the unpack below can't be mistaken for a file left over from before.
        QFile::remove(path("work/login.dat"));

        packages.DecompFile(path("work/login.pac"), path("work/other.dat"), mode);

        // Zipped modes unpack under the entry's own name; the target name plays no part.
        const QString restored = (mode == pmComp || mode == pmCompCode) ? "work/login.dat" : "work/other.dat";
        EXPECT_EQ(readFileBytes(path(restored)), content);
        EXPECT_EQ(fileMode(path(restored)), 0600) << "owner only";
        EXPECT_FALSE(QFileInfo::exists(path("work/login.pac$")));
        QFile::remove(path("work/login.dat"));
        QFile::remove(path("work/other.dat"));
        QFile::remove(path("work/login.pac"));
    }
    // Only two of the four passes write each of these lines.
    EXPECT_EQ(logTexts.count("File compiled..."), 2);
    EXPECT_EQ(logTexts.count("1 file(s) decompiled..."), 2);
    EXPECT_TRUE(errorBoxes.isEmpty());
}

TEST_F(MailPackageTest, WorkFileModeTwoIsTheKeystreamAlone)
{
    // A short work file; mode 2 must output exactly the keystream applied to it.
    const QByteArray content = "ve:1\r\n__:\r\n";
    ASSERT_TRUE(writeFileBytes(path("work/mact.dat"), content));

    packages.CompFile(path("work/mact.dat"), path("work/mact.pac"), pmCode);

    EXPECT_EQ(filesIn(dir("work")), QStringList{"mact.pac"}) << "only the target is left";
    QByteArray expected = content;
    // The expected bytes are made with an independent coder under the same key.
    KeystreamCoder(quint64(kSessionKey)).CipherStream(expected);
    EXPECT_EQ(readFileBytes(path("work/mact.pac")), expected);

    // The received file stays; its decoded intermediate does not.
    packages.DecompFile(path("work/mact.pac"), path("work/mact.dat"), pmCode);
    EXPECT_EQ(filesIn(dir("work")), (QStringList{"mact.dat", "mact.pac"}));
    EXPECT_EQ(readFileBytes(path("work/mact.dat")), content);
}

TEST_F(MailPackageTest, MissingInputShowsTheCodersErrorBox)
{
    // All three inputs are missing from the folder.
    packages.CompFile(path("work/login.dat"), path("work/login.pac"), pmCode);
    packages.DecompFile(path("work/mlist.pac"), path("work/mlist.dat"), pmCode);
    packages.DecompFile(path("work/mlist.pac"), path("work/mlist.dat"), pmPlain);

    // Three calls but two boxes; no output file is made by any of them.
    EXPECT_EQ(errorBoxes, (QStringList{"Input Datei nicht gefunden...", "Input Datei nicht gefunden..."}));
    EXPECT_TRUE(filesIn(dir("work")).isEmpty());
}

TEST_F(MailPackageTest, UnknownSingleFileModeTouchesNothing)
{
    ASSERT_TRUE(writeFileBytes(path("work/login.dat"), "x"));
    // Mode 4 for packing and 7 for unpacking are both unknown.
    packages.CompFile(path("work/login.dat"), path("work/login.pac"), 4);
    packages.DecompFile(path("work/login.dat"), path("work/other.dat"), 7);
    // The source stays and no target appears; each call logs its own error.
    EXPECT_EQ(filesIn(dir("work")), QStringList{"login.dat"});
    EXPECT_TRUE(loggedStart("File compiled error: "));
    EXPECT_TRUE(loggedStart("File decompiled error: "));
}

TEST_F(MailPackageTest, OlderTargetIsNeverTakenForTheNewOne)
{
    ASSERT_TRUE(writeFileBytes(path("work/login.dat"), "from an earlier session"));
    // A failed decode must not leave the earlier login file to be read.
    packages.DecompFile(path("work/login.pac"), path("work/login.dat"), pmCode);
    EXPECT_FALSE(QFileInfo::exists(path("work/login.dat")));
}

TEST(ZipArchiveNames, LeafNameOfAnEntry)
{
    const QList<std::pair<QString, QString>> cases{
        {"pmail1.msg", "pmail1.msg"}, {"../x", "x"},      {"/etc/x", "x"},           {"a/../../b", "b"},
        {"..\\..\\e.txt", "e.txt"},   {"C:\\t\\c.txt", "c.txt"}, {"C:d.txt", "d.txt"}, {"sub/", ""},
        {"..", ""},                   {".", ""},          {"", ""},                  {"a/..", ""},
        {"tab\t.msg", ""},            {"\xc3\xa4.msg", "\xc3\xa4.msg"},
    };
    for (const auto &[entry, leaf] : cases)
        EXPECT_EQ(ZipArchive::entryLeafName(entry), leaf) << entry.toStdString();
}

TEST(ZipArchiveBuild, NoFileGivesTheEmptyArchive)
{
    TempProgramFolder folder;
    const QString archive = QDir(folder.path()).filePath(QStringLiteral("empty.zip"));
    // No files given: the call succeeds and still writes an archive.
    ASSERT_TRUE(ZipArchive::writeArchive({}, archive));
    QFile file(archive);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The 22-byte end-of-central-directory record alone: its signature and 18 zero bytes for no
    // entries.
    EXPECT_EQ(file.readAll(), QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
}

TEST_F(MailPackageTest, APackageAFullDiskCantTakeFailsWithTheSystemsWordsAndLeavesNothing)
{
    // Outside the small-disk environment the test reruns itself there through the macro, and this
    // run ends.
    if (!SmallDisk::inside()) {
        SMALL_DISK_RUN_INSIDE();
        return;
    }
    // The work folder is mounted on a very small disk so that packing runs out of space.
    SmallDisk::Mount work(path(QStringLiteral("work")), 16);
    ASSERT_TRUE(work.mounted()) << work.error().toStdString();
    const QString noSpace = QString::fromLocal8Bit(std::strerror(ENOSPC));
    const auto random = [](qsizetype size) {
        QByteArray bytes(size, '\0');
        // Random data fills size / 4 32-bit words; random bytes don't compress, so the zip can't
        // shrink below their size.
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
        return bytes;
    };
    struct Case
    {
        int messages;   // of 6 kB each, no zip shrinks them
        quint8 mode;
    };
    // The zip outgrows the disk; or the zip fits and its coded copy does not.
    for (const Case c : {Case{6, pmComp}, Case{6, pmCompCode}, Case{2, pmCompCode}}) {
        SCOPED_TRACE(testing::Message() << c.messages << " messages, mode " << int(c.mode));
        // Rebuilt each case so the message count below matches the case.
        QDir(dir("mailsout")).removeRecursively();
        folder.mkdir(QStringLiteral("mailsout"));
        for (int i = 1; i <= c.messages; ++i)
            ASSERT_TRUE(writeFileBytes(dir("mailsout") + QStringLiteral("pmail%1.msg").arg(i), random(6 * 1024)));
        // Non-empty so a failure has to clear it.
        MailPackagesProbe::lastPackage(packages) = QStringList{QStringLiteral("pmail1.msg")};
        QString reason;
        EXPECT_FALSE(packages.CompMailToPackage(dir("mailsout"), path("work/mts.pac"), c.mode, &reason));
        // Exactly the system's text, with nothing added.
        EXPECT_EQ(reason, noSpace);
        // Nothing may be deleted as sent, and nothing half made goes out.
        EXPECT_TRUE(packages.lastPackageNames().isEmpty());
        EXPECT_EQ(hf.con().intMsgNewOut, 0);
        // Neither the partial zip nor its coded copy stays on the full disk.
        EXPECT_EQ(filesIn(dir("work")), QStringList());
        EXPECT_EQ(filesIn(dir("mailsout")).size(), c.messages);
    }
    EXPECT_TRUE(loggedStart(QStringLiteral("Packadge compiled error: "))) << logTexts.join('\n').toStdString();
    // The reason must be the system's own error, not a generic text.
    EXPECT_TRUE(logTexts.filter(QStringLiteral("Unknown error")).isEmpty()) << logTexts.join('\n').toStdString();

    // A work file the same.
    ASSERT_TRUE(writeFileBytes(dir("mailcin") + QStringLiteral("list.dat"), random(20 * 1024)));
    QString reason;
    // A failed work file gives the same reason and leaves no file behind.
    EXPECT_FALSE(packages.CompFile(path("mailcin/list.dat"), path("work/mlist.pac"), pmCode, &reason));
    EXPECT_EQ(reason, noSpace);
    EXPECT_EQ(filesIn(dir("work")), QStringList());
}

// The client names each outgoing message by the id it gave it, in the entry's
// comment: a station built to the protocol alone reads the package as ever,
// and the server takes each by its name. A package made by the protocol's
// rules alone names nothing: equal messages there are still two, told apart
// by their rank.
TEST_F(MailPackageTest, AnOutgoingPackageNamesItsMessagesByTheSendersIdsAndOneWithoutNamesIsReadAsEver)
{
    const QByteArray equal = "From: a@example.org\r\nSubject: twice\r\n\r\nsame\r\n";
    for (const char *name : {"pmail1.msg", "pmail2.msg"})
        ASSERT_TRUE(writeFileBytes(dir("mailsout") + name, equal));
    // Gives each outgoing message a sender id, which lastPackageIds then maps from the file name.
    OutgoingIds senderIds(folder.path());
    ASSERT_TRUE(packages.CompMailToPackage(dir("mailsout"), path("work/mts.pac"), pmComp, nullptr, {}, &senderIds));
    const QByteArray first = packages.lastPackageIds().value(QStringLiteral("pmail1.msg"));
    const QByteArray second = packages.lastPackageIds().value(QStringLiteral("pmail2.msg"));
    // Equal content still gets two distinct sender ids.
    ASSERT_TRUE(MessageIdentity::isSenderId(first) && MessageIdentity::isSenderId(second));
    ASSERT_NE(first, second);

    QString error;
    // Prints name, comment and content as hex, one line per entry.
    const std::optional<QByteArray> read = runPython(QStringLiteral(R"(
import zipfile
z = zipfile.ZipFile(%1)
assert z.testzip() is None
for i in z.infolist():
    print(i.filename, i.comment.decode(), z.read(i).hex())
)").arg(py(path("work/mts.pac"))), {}, &error);
    ASSERT_TRUE(read) << error.toStdString();
    EXPECT_EQ(read->trimmed().split('\n'),
              (QList<QByteArray>{"pmail1.msg tovmail-id:" + first + ' ' + equal.toHex(),
                                 "pmail2.msg tovmail-id:" + second + ' ' + equal.toHex()}));

    MailUnpack named;
    // 1024 bytes is above the message size, so both entries are stored.
    named.maxMessageBytes = 1024;
    ASSERT_TRUE(packages.DecompPackageToMail(path("work/mts.pac"), dir("mailcout"), pmComp, nullptr, &named));
    ASSERT_EQ(named.stored.size(), 2);
    // Ids named in the comments are taken as they stand, not rebuilt from content.
    EXPECT_EQ(named.stored[0].scan.id, first);
    EXPECT_EQ(named.stored[1].scan.id, second);

    // Rewrites the package with no comments, so no entry names an id.
    pythonWrites(path("work/mts.pac"), QStringLiteral("[('pmail1.msg', %1, True), ('pmail2.msg', %1, True)]")
                                           .arg(QStringLiteral("bytes.fromhex('%1')").arg(QString::fromLatin1(equal.toHex()))));
    MailUnpack unnamed;
    unnamed.maxMessageBytes = 1024;
    ASSERT_TRUE(packages.DecompPackageToMail(path("work/mts.pac"), dir("mailcout"), pmComp, nullptr, &unnamed));
    ASSERT_EQ(unnamed.stored.size(), 2) << "two equal messages are two";
    // With no names the id is the content digest, and the second equal copy gets rank 2.
    EXPECT_EQ(unnamed.stored[0].scan.id, MessageDigest::of(equal));
    EXPECT_EQ(unnamed.stored[1].scan.id, MessageDigest::ofRepeat(MessageDigest::of(equal), 2));
    // Two files from each of the two unpacks.
    EXPECT_EQ(filesIn(dir("mailcout")).size(), 4);
}
