/*
 * Tests how the mail stations keep what they have handled. ReceivedMessages moves a batch of
 * temporary arrivals into the inbox under free mailN.msg names, guarded by a batch journal that
 * the next start completes or drops. DeliveryLedger and RelayRecord keep per-id lines of
 * delivered, returned and settled recipients. JudgeSmtpReplies turns one transaction's replies
 * into a fate per recipient, while ReturnedMail, TSendMail and ComposeDeliveryReport format
 * refusals. PackageIdentities and OutgoingIds give ids to incoming and outgoing messages. Each
 * test works in a fresh TempProgramFolder and reopens objects from disk, so assertions see only
 * what was persisted.
 */
#include "delivery_ledger.h"
#include "hex_forms.h"
#include "message_container.h"
#include "message_digest.h"
#include "message_headers.h"
#include "message_identity.h"
#include "message_store.h"
#include "outgoing_ids.h"
#include "private_files.h"
#include "python_runner.h"
#include "received_messages.h"
#include "relay_outcome.h"
#include "relay_record.h"
#include "returned_mail.h"
#include "send_mail.h"
#include "session_files.h"
#include "small_disk.h"
#include "temp_program_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

// What the stations remember of the mail they answered for: the ledger
// file, the client's batch of received messages that a crash may cut short
// anywhere, and the judging of an SMTP server's replies.

namespace {

// Gives an empty array when the file can't be opened, so a missing file compares as empty content
// instead of failing the test.
QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Content differs with n, so each message has its own digest; message(1) has the subject "received
// 1" and the body "body 1", with CRLF line ends and a blank line before the body.
QByteArray message(int n)
{
    return "From: a@example.org\r\nSubject: received " + QByteArray::number(n) + "\r\n\r\nbody " + QByteArray::number(n)
           + "\r\n";
}

class ReceivedMessagesTest : public ::testing::Test
{
protected:
    // The folder member is built before this body runs, so mailsin can be made inside it here.
    ReceivedMessagesTest() { folder.mkdir(QStringLiteral("mailsin")); }

    // A message written as the unpacker leaves it before the batch: under a temporary name.
    ReceivedMessages::Arrival arrival(int n) const
    {
        // The temporary sits inside the inbox itself; the crash test later moves it into place
        // with a plain QFile::rename. The QFile below is closed when it goes out of scope, so the
        // bytes are on disk before the batch is stored.
        const QString temporary = PrivateFiles::createTemporary(inbox());
        QFile f(temporary);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(message(n));
        // The id is the digest of exactly the bytes written, the same value known() looks up
        // afterwards.
        return {temporary, MessageFileKind::Plain, MessageDigest::of(message(n))};
    }
    QString inbox() const { return folder.filePath(QStringLiteral("mailsin")); }
    // Includes hidden entries and sorts by name, so any leftover temporary shows up in the list
    // and the comparison with the expected names is order-exact.
    QStringList stored() const { return QDir(inbox()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
    // The folder path is joined to the batch name with no separator added, so
    // DeliveryFiles::folder is relied on to end in one.
    QString batch() const { return DeliveryFiles::folder(folder.path()) + QLatin1String(ReceivedMessages::kBatchName); }
    bool known(int n) const
    {
        // A fresh instance per call reads only what reached the disk, not the state held by
        // another open instance; a failed open counts as not known.
        ReceivedMessages memory(folder.path());
        return memory.open() && memory.contains(MessageDigest::of(message(n)));
    }

    TempProgramFolder folder;
};

} // namespace

TEST_F(ReceivedMessagesTest, ABatchGoesInPlaceUnderFreeNumbersAndItsIdsAreKnownAfterwards)
{
    QStringList names;
    {
        ReceivedMessages memory(folder.path());
        ASSERT_TRUE(memory.open());
        QString error;
        // The names list is filled with the final names in the order of the arrivals; with an
        // empty inbox these are the first free numbers, 1 and 2.
        ASSERT_TRUE(memory.store(inbox(), {arrival(1), arrival(2)}, &names, &error)) << error.toStdString();
        EXPECT_TRUE(memory.contains(MessageDigest::of(message(2))));
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("mail1.msg"), QStringLiteral("mail2.msg")}));
    EXPECT_EQ(stored(), names) << "no temporary left";
    EXPECT_FALSE(QFileInfo::exists(batch()));
    // Checked after the storing instance is gone, so the ids must have been written to disk, not
    // merely held in memory.
    EXPECT_TRUE(known(1) && known(2)) << "remembered on disk";
}

// Only the sync of the batch file's folder fails: a power loss may take the
// batch file back, and with it the completion of a batch cut short, so the
// batch is refused whole as on a failed write: nothing placed, no id known,
// no batch file left for the next start to take for ids of messages never
// placed. The peer sends it again, and it is stored once the folder syncs.
TEST_F(ReceivedMessagesTest, ABatchWhoseFolderCantBeSyncedIsRefusedWholeAndStoredWhenItCanBe)
{
    // Needed because the chmod below only keeps the folder from being read by a process without
    // file privileges.
    SMALL_DISK_RUN_INSIDE_WITHOUT_FILE_PRIVILEGES();
    QString error;
    QStringList names;
    bool taken = false;
    {
        ReceivedMessages memory(folder.path());
        ASSERT_TRUE(memory.open(&error)) << error.toStdString();
        ASSERT_TRUE(memory.store(inbox(), {arrival(1)}, &names, &error)) << error.toStdString();
        // Written in, never opened to read: its sync fails.
        const QByteArray delivery = QFile::encodeName(DeliveryFiles::folder(folder.path()));
        ASSERT_EQ(::chmod(delivery.constData(), 0300), 0);
        taken = memory.store(inbox(), {arrival(2), arrival(3)}, &names, &error);
        // Restored before anything else runs, so the recovery and the second store below can use
        // the folder again.
        ASSERT_EQ(::chmod(delivery.constData(), 0700), 0);
    }
    // Run explicitly to show that the refused batch left nothing for a start to act on.
    ReceivedMessages::recover(folder.path()); // as the next start does
    EXPECT_FALSE(taken);
    EXPECT_TRUE(error.contains(QString::fromLocal8Bit(std::strerror(EACCES)))) << error.toStdString();
    EXPECT_EQ(stored(), QStringList{QStringLiteral("mail1.msg")}) << "no temporary left";
    EXPECT_TRUE(known(1));
    EXPECT_FALSE(known(2) || known(3));
    EXPECT_FALSE(QFileInfo::exists(batch()));

    {
        ReceivedMessages memory(folder.path());
        ASSERT_TRUE(memory.open(&error)) << error.toStdString();
        // arrival() makes new temporaries, so this is a fresh copy of the same messages, as a peer
        // resending them would give; mail1.msg is taken, so they become mail2.msg and mail3.msg.
        ASSERT_TRUE(memory.store(inbox(), {arrival(2), arrival(3)}, &names, &error)) << error.toStdString();
    }
    EXPECT_EQ(stored(), (QStringList{QStringLiteral("mail1.msg"), QStringLiteral("mail2.msg"), QStringLiteral("mail3.msg")}));
    for (int n = 1; n <= 3; ++n)
        EXPECT_TRUE(known(n)) << n;
    EXPECT_FALSE(QFileInfo::exists(batch()));
}

// What a process killed in the middle of a batch leaves, at each point; the
// next start completes it: every message once, every id known.
struct CrashPoint
{
    const char *name;
    // How many of the two arrivals were renamed into the inbox before the kill: 0, 1 or 2.
    int placedBeforeCrash; // of 2
    // Whether both ids were appended to the ledger before the kill.
    bool idsWritten;
};

// gtest uses this to print the case by its name in failure messages instead of as raw bytes.
void PrintTo(const CrashPoint &point, std::ostream *out)
{
    *out << point.name;
}

class ReceivedBatchCrashTest : public ReceivedMessagesTest, public ::testing::WithParamInterface<CrashPoint>
{
};

TEST_P(ReceivedBatchCrashTest, TheNextStartCompletesTheBatch)
{
    const CrashPoint point = GetParam();
    const QList<ReceivedMessages::Arrival> arrivals{arrival(1), arrival(2)};
    // The journal is built by hand: the inbox folder's name on the first line, then one "mail
    // <temporary file name> <id>" line per arrival, each ending in a newline.
    QList<QByteArray> lines{"mailsin"};
    for (const ReceivedMessages::Arrival &a : arrivals)
        lines << "mail " + QFileInfo(a.temporary).fileName().toLatin1() + ' ' + a.id;
    // No ReceivedMessages was opened in this test, so the delivery folder may not exist yet.
    QDir().mkpath(DeliveryFiles::folder(folder.path()));
    ASSERT_TRUE(PrivateFiles::writeFile(batch(), lines.join('\n') + '\n'));
    for (int i = 0; i < point.placedBeforeCrash; ++i)
        ASSERT_TRUE(QFile::rename(arrivals[i].temporary, inbox() + QStringLiteral("/mail%1.msg").arg(i + 1)));
    if (point.idsWritten) {
        // The second argument is the number of ids the ledger keeps, as
        // ItKeepsTheLinesOfTheLastIdsOnly shows.
        DeliveryLedger ledger(DeliveryFiles::folder(folder.path()) + QLatin1String(ReceivedMessages::kLedgerName), 10);
        ASSERT_TRUE(ledger.open());
        ASSERT_TRUE(ledger.append({arrivals[0].id, arrivals[1].id}));
    }

    // The start-up cleanup is what must finish the batch here, whichever of the four points the
    // kill came at.
    SessionFiles::removeStaleFiles(folder.path());

    // Exactly two files: neither message placed twice and no temporary left behind.
    ASSERT_EQ(stored().size(), 2) << stored().join(' ').toStdString();
    QList<QByteArray> contents;
    for (const QString &name : stored())
        contents << contentOf(inbox() + QLatin1Char('/') + name);
    // Sorted because the test does not fix which message ends up under which name, only that each
    // one is there once.
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (QList<QByteArray>{message(1), message(2)}));
    EXPECT_TRUE(known(1) && known(2));
    EXPECT_FALSE(QFileInfo::exists(batch()));
}

// The four points run from the journal alone, through one and then both renames, to both renames
// plus the ids; the name generator makes each case's name, such as AfterTheJournal, part of the
// test name.
INSTANTIATE_TEST_SUITE_P(
    KilledAt, ReceivedBatchCrashTest,
    ::testing::Values(CrashPoint{"AfterTheJournal", 0, false}, CrashPoint{"BetweenTheRenames", 1, false},
                      CrashPoint{"AfterTheRenames", 2, false}, CrashPoint{"AfterTheIds", 2, true}),
    [](const ::testing::TestParamInfo<CrashPoint> &info) { return std::string(info.param.name); });

TEST_F(ReceivedMessagesTest, TemporariesWithoutABatchAreDroppedAtStart)
{
    // Killed before the journal: nothing of the package counts, nothing is known.
    arrival(1);
    // Only a temporary exists with no journal beside it, so the cleanup is expected to delete it
    // and record no id.
    SessionFiles::removeStaleFiles(folder.path());
    EXPECT_TRUE(stored().isEmpty());
    EXPECT_FALSE(known(1));
}

TEST(MessageDigest, TheIdIsTheContentsWhateverTheContainerAndABombIsReadNoFurtherThanTheCap)
{
    TempProgramFolder folder;
    const QByteArray content = message(1);
    const QString packed = folder.filePath(QStringLiteral("pmail1.msg"));
    const QString plain = folder.filePath(QStringLiteral("mail1.msg"));
    // The same content is written once packed into a container and once as plain bytes; the id
    // must come out the same for both.
    ASSERT_TRUE(PrivateFiles::writeFile(packed, MessageContainer::pack(content, 0x0102030405060708ULL)));
    ASSERT_TRUE(PrivateFiles::writeFile(plain, content));
    // The third argument asks for the first 8 bytes as the head.
    const std::optional<MessageScan> a = ScanMessageFile(packed, MessageFileKind::Packed, 8);
    const std::optional<MessageScan> b = ScanMessageFile(plain, MessageFileKind::Plain, 8);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->id, MessageDigest::of(content));
    EXPECT_EQ(b->id, a->id);
    // The size reported for the packed file is the size of the unpacked content, not of the file.
    EXPECT_EQ(a->size, content.size());
    EXPECT_EQ(a->head, content.left(8));
    EXPECT_TRUE(MessageDigest::isWellFormed(a->id));

    // A megabyte of zeros in a few kB: read up to the cap, then named by its file.
    const QByteArray bomb = MessageContainer::pack(QByteArray(1024 * 1024, '\0'), 1);
    ASSERT_TRUE(PrivateFiles::writeFile(packed, bomb));
    // The last argument caps the unpacked bytes read at 64 KiB; the fourth is left null.
    const std::optional<MessageScan> c = ScanMessageFile(packed, MessageFileKind::Packed, 8, nullptr, 64 * 1024);
    ASSERT_TRUE(c);
    EXPECT_FALSE(c->decoded);
    // Past the cap the content is not used: the id falls back to the digest of the packed file's
    // own bytes, and decoded is false.
    EXPECT_EQ(c->id, MessageDigest::of(bomb));
    // The reported size only has to exceed the cap.
    EXPECT_GT(c->size, 64 * 1024);
}

TEST(DeliveryLedger, ALineACrashCutShortNeverCountsAndTheNextLineStartsClean)
{
    TempProgramFolder folder;
    const QString path = folder.filePath(QStringLiteral("delivery/x/ledger"));
    {
        DeliveryLedger ledger(path, 10);
        ASSERT_TRUE(ledger.open());
        ASSERT_TRUE(ledger.append({"aa D one", "bb D two"}));
    }
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::Append));
        // Appended with no newline, standing for a line cut off mid-write.
        f.write("cc D thr"); // the crash
    }
    DeliveryLedger ledger(path, 10);
    ASSERT_TRUE(ledger.open());
    // The unterminated tail is left out of the lines read back.
    EXPECT_EQ(ledger.lines(), (QList<QByteArray>{"aa D one", "bb D two"}));
    ASSERT_TRUE(ledger.append({"dd S"}));
    // The cut-off bytes are gone from the file too, so "dd S" starts a line of its own instead of
    // running on from "cc D thr".
    EXPECT_EQ(contentOf(path), QByteArray("aa D one\nbb D two\ndd S\n"));
    // Neither group nor others may read the ledger.
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
}

// A caller's record made in a fresh program folder: delivery/ on the way is
// the user's alone like the caller's folder, whatever the umask lets through.
TEST(DeliveryLedger, EveryFolderMadeOnTheWayIsTheUsersAlone)
{
    TempProgramFolder folder;
    // Under umask 022 new folders would normally come out 0755; the test expects 0700 regardless.
    const mode_t umaskBefore = ::umask(022);
    {
        // The caller's folder and delivery/ don't exist yet; opening the ledger has to create
        // both.
        DeliveryLedger ledger(DeliveryFiles::callerFolder(folder.path(), "DL1CLI") + QStringLiteral("relayed.lst"), 10);
        EXPECT_TRUE(ledger.open());
    }
    ::umask(umaskBefore);
    const auto modeOf = [](const QString &path) {
        struct stat info {};
        // Masking with 07777 keeps the permission and special bits; -1 marks a failed stat.
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
    };
    EXPECT_EQ(modeOf(DeliveryFiles::folder(folder.path())), 0700);
    EXPECT_EQ(modeOf(DeliveryFiles::callerFolder(folder.path(), "DL1CLI")), 0700);
}

TEST(DeliveryLedger, ItKeepsTheLinesOfTheLastIdsOnly)
{
    TempProgramFolder folder;
    const QString path = folder.filePath(QStringLiteral("ledger"));
    {
        DeliveryLedger ledger(path, 2);
        ASSERT_TRUE(ledger.open());
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(ledger.append({"id" + QByteArray::number(i) + " D x", "id" + QByteArray::number(i) + " S"}));
        ASSERT_TRUE(ledger.append({"id1 S"})); // id1 came again later
    }
    DeliveryLedger ledger(path, 2);
    ASSERT_TRUE(ledger.open());
    EXPECT_EQ(ledger.lines(), (QList<QByteArray>{"id1 D x", "id1 S", "id4 D x", "id4 S", "id1 S"}));
}

TEST(RelayRecord, AnAttemptLeavesWhatWasDeliveredAndRefusedAndASettlementAfterIt)
{
    TempProgramFolder folder;
    const QString callerFolder = DeliveryFiles::callerFolder(folder.path(), "dl1abc/p");
    // The call sign is mapped to one folder name: upper case, with '/' turned into '_'.
    EXPECT_TRUE(callerFolder.endsWith(QStringLiteral("/delivery/DL1ABC_P/")));
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    {
        RelayRecord record(callerFolder);
        ASSERT_TRUE(record.open());
        // One recipient for each fate; the second address is quoted with a space in it, and its
        // reply runs over two lines.
        ASSERT_TRUE(record.note("m1",
                                {{"a@x", RecipientFate::Delivered, "250 ok"},
                                 {"\"b c\"@x", RecipientFate::Returned, "550 5.1.1 no\r\nsuch"},
                                 {"d@x", RecipientFate::Kept, "450 later"}},
                                when));
    }
    RelayRecord record(callerFolder);
    ASSERT_TRUE(record.open());
    RelayRecord::Message m1 = record.find("m1");
    EXPECT_EQ(m1.delivered, QList<QByteArray>{"a@x"});
    ASSERT_EQ(m1.returned.size(), 1);
    EXPECT_EQ(m1.returned[0].address, "\"b c\"@x");
    // The reply's CRLF becomes one space.
    EXPECT_EQ(m1.returned[0].reply, "550 5.1.1 no such");
    EXPECT_EQ(m1.returned[0].when, when);
    EXPECT_FALSE(m1.settled);
    // A kept recipient is not done, so the next attempt tries it again.
    EXPECT_FALSE(m1.isDone("d@x")) << "kept: tried again next time";
    ASSERT_TRUE(record.settle("m1"));
    EXPECT_TRUE(record.find("m1").settled);
    // An id never noted reads back unsettled.
    EXPECT_FALSE(record.find("m2").settled);
}

// An id names a message, its content proves it: the same id with other
// content (a counter set back) is another message, neither settled nor
// delivered by the first. An entry an older version wrote under the id alone
// still stands for its id, whatever the content, until it is released.
TEST(RelayRecord, AnIdWithOtherContentIsAnotherMessageAndAnOlderEntryStandsForItsId)
{
    TempProgramFolder folder;
    const QString callerFolder = DeliveryFiles::callerFolder(folder.path(), "DL1ABC");
    ASSERT_TRUE(QDir().mkpath(callerFolder));
    // A record written in the plain "id fate address" / "id S" form, with no content in its key,
    // before the RelayRecord is opened.
    ASSERT_TRUE(PrivateFiles::writeFile(callerFolder + QLatin1String(RelayRecord::kFileName), "old D a@x\nold S\n"));
    const QByteArray first = MessageDigest::of("first");
    const QByteArray second = MessageDigest::of("second");
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    {
        RelayRecord record(callerFolder);
        ASSERT_TRUE(record.open());
        // The key joins the id with the content's digest, so the same id with other content gives
        // another key.
        const QByteArray key = record.keyOf("k1", first);
        ASSERT_TRUE(record.note(key, {{"a@x", RecipientFate::Delivered, "250 ok"}}, when));
        ASSERT_TRUE(record.settle(key));
    }
    RelayRecord record(callerFolder);
    ASSERT_TRUE(record.open());
    EXPECT_TRUE(record.find(record.keyOf("k1", first)).settled);
    EXPECT_NE(record.keyOf("k1", second), record.keyOf("k1", first));
    const RelayRecord::Message other = record.find(record.keyOf("k1", second));
    EXPECT_FALSE(other.settled);
    EXPECT_FALSE(other.isDone("a@x"));
    // holdsOther is true when the record has an entry for this id under a different content, and
    // false for the content it was recorded with.
    EXPECT_TRUE(record.holdsOther("k1", second));
    EXPECT_FALSE(record.holdsOther("k1", first));

    // For an entry in the plain form, keyOf gives back the bare id, so that entry stands for the
    // id whatever the content.
    EXPECT_EQ(record.keyOf("old", second), QByteArray("old")) << "an older entry: by its id, as before";
    EXPECT_TRUE(record.find(record.keyOf("old", second)).settled);
    // Release takes keys of both forms; afterwards neither counts as settled, and the
    // other-content check for k1 clears as well.
    ASSERT_TRUE(record.release({"old", record.keyOf("k1", first)}));
    EXPECT_FALSE(record.find(record.keyOf("old", second)).settled) << "released: the same id is a new message";
    EXPECT_FALSE(record.find(record.keyOf("k1", first)).settled);
    EXPECT_FALSE(record.holdsOther("k1", second));
}

// The replies of one SMTP transaction, and what becomes of each recipient.
struct JudgeCase
{
    const char *name;
    // The replies in order: to the sender, per recipient, to DATA, and after the message; an empty
    // value means no reply came.
    SmtpReplies replies;
    bool sent;
    QList<RecipientFate> fates; // of a@x, b@x
    // Whether the attempt counts as a broken or missing connection, as distinct from a refusal.
    bool connectionFailed;
};

void PrintTo(const JudgeCase &c, std::ostream *out)
{
    *out << c.name;
}

class JudgeSmtpRepliesTest : public ::testing::TestWithParam<JudgeCase>
{
};

TEST_P(JudgeSmtpRepliesTest, EachRecipientGetsItsOwnFate)
{
    const JudgeCase c = GetParam();
    // The last argument is the transfer's own error text, given for the case with no reply at all.
    const RelayAttempt attempt = JudgeSmtpReplies({"a@x", "b@x"}, c.replies, c.sent, QStringLiteral("curl says no"));
    QList<RecipientFate> fates;
    for (const RecipientOutcome &outcome : attempt.recipients)
        fates << outcome.fate;
    EXPECT_EQ(fates, c.fates);
    EXPECT_EQ(attempt.connectionFailed, c.connectionFailed);
}

namespace {

using F = RecipientFate;
// Both recipients accepted, shared by the cases that fail later in the transaction.
const QList<std::pair<QByteArray, QByteArray>> kBothTaken{{"a@x", "250 ok"}, {"b@x", "250 ok"}};

} // namespace

// From the cases below: a 5xx reply returns whoever it covers and a 4xx keeps them; a refusal of
// the sender, of DATA or of the message itself covers both recipients even when both were
// accepted; sent is true only when the message got a 2xx after the data; a reply missing partway
// through keeps everyone and marks the connection as failed.
INSTANTIATE_TEST_SUITE_P(
    Replies, JudgeSmtpRepliesTest,
    ::testing::Values(
        JudgeCase{"AllTaken", {"250 ok", kBothTaken, "354 go", "250 queued"}, true, {F::Delivered, F::Delivered}, false},
        JudgeCase{"OneRefusedForGood",
                  {"250 ok", {{"a@x", "250 ok"}, {"b@x", "550 5.1.1 no"}}, "354 go", "250 queued"},
                  true,
                  {F::Delivered, F::Returned},
                  false},
        JudgeCase{"OneRefusedForNow",
                  {"250 ok", {{"a@x", "450 later"}, {"b@x", "250 ok"}}, "354 go", "250 queued"},
                  true,
                  {F::Kept, F::Delivered},
                  false},
        JudgeCase{"AllRecipientsRefused",
                  {"250 ok", {{"a@x", "550 no"}, {"b@x", "550 no"}}, {}, {}},
                  false,
                  {F::Returned, F::Returned},
                  false},
        JudgeCase{"LineTooLong", {"250 ok", kBothTaken, "354 go", "500 Line too long"}, false, {F::Returned, F::Returned}, false},
        JudgeCase{"MessageRefusedForNow", {"250 ok", kBothTaken, "354 go", "451 4.3.0 later"}, false, {F::Kept, F::Kept}, false},
        JudgeCase{"DataRefused", {"250 ok", kBothTaken, "554 no data", {}}, false, {F::Returned, F::Returned}, false},
        JudgeCase{"SenderRefused", {"553 5.7.1 sender", {}, {}, {}}, false, {F::Returned, F::Returned}, false},
        JudgeCase{"SenderRefusedForNow", {"421 busy", {}, {}, {}}, false, {F::Kept, F::Kept}, false},
        JudgeCase{"NoConnection", {}, false, {F::Kept, F::Kept}, true},
        JudgeCase{"BrokeInTheMessage", {"250 ok", kBothTaken, "354 go", {}}, false, {F::Kept, F::Kept}, true},
        JudgeCase{"BrokeAtARecipient", {"250 ok", {{"a@x", "250 ok"}}, {}, {}}, false, {F::Kept, F::Kept}, true}),
    [](const ::testing::TestParamInfo<JudgeCase> &info) { return std::string(info.param.name); });

TEST(ReturnedMail, TheStatusHasTheClassOfTheReplyAndTheServersSubjectAndDetail)
{
    // The status takes the enhanced code if there is one but forces its class to the reply's first
    // digit, so 550 with 4.4.4 gives 5.4.4; with no enhanced code it is 5.0.0, even when the reply
    // has no numeric code at all; a '-' continuation still yields its code.
    const std::pair<QByteArray, QByteArray> cases[] = {
        {"550 5.1.1 <a@x>: unknown", "5.1.1"},
        {"550 4.4.4 <a@x>: no route", "5.4.4"}, // a failure for good, whatever the enhanced code's class
        {"554-5.7.1 first line", "5.7.1"},
        {"500 Line too long", "5.0.0"},
        {"552 5.3.4 Message too big", "5.3.4"},
        {"450 4.2.1 later", "4.2.1"},
        {"Can't load or found mail data...", "5.0.0"},
    };
    for (const auto &[reply, status] : cases)
        EXPECT_EQ(ReturnedMail::statusOf(reply), status) << reply.toStdString();
}

TEST(SendMailLines, AReplyTooLongForItsOutcomeLineGoesWholeInPiecesBeforeIt)
{
    const QByteArray id(32, 'b');
    // A short reply fits on the outcome line itself and needs no pieces.
    EXPECT_TRUE(TSendMail::replyLines("mts:ret " + id, "550 5.1.1 short").isEmpty());
    // A NUL, a byte above ASCII, a long run of letters and trailing spaces, so the reply must be
    // split, escaped and trimmed.
    const QByteArray reply = QByteArray("550 5.1.1 <nobody@example.test>: Recipient address rejected: ") + '\0'
                             + "\xE4 and so on " + QByteArray(150, 'w') + " end  ";
    const QList<QByteArray> pieces = TSendMail::replyLines("mts:ret " + id, reply);
    ASSERT_GE(pieces.size(), 3);
    QByteArray whole;
    for (const QByteArray &piece : pieces) {
        EXPECT_LE(piece.size(), 79) << "the receiver reads 80 characters, CR included";
        EXPECT_TRUE(piece.startsWith(TSendMail::kReplyPiecePrefix));
        EXPECT_FALSE(piece.endsWith(' ')) << "the receiver trims a line's end";
        whole += piece.mid(qsizetype(qstrlen(TSendMail::kReplyPiecePrefix)));
    }
    EXPECT_EQ(whole, PrintableAscii(reply.simplified()));
    EXPECT_TRUE(whole.contains("rejected: \\x00\\xE4 and so on")) << whole.toStdString();
    EXPECT_LE(TSendMail::returnedLine(id, reply).size(), 79);
    // Skips the 8 characters of "mts:ret ", the 32 of the id and one separator; what follows on
    // the outcome line must be the start of the pieces' text.
    EXPECT_TRUE(whole.startsWith(TSendMail::returnedLine(id, reply).mid(8 + 32 + 1))) << "the line gives its start";
}

TEST(DeliveryReportText, ANulInTheRefusedHeaderOrTheReplyCutsNothing)
{
    DeliveryReport report;
    report.fromAddress = "mailer-daemon@server.invalid";
    report.toAddress = "ann@example.org";
    report.subject = QStringLiteral("Undelivered Mail Returned to Sender");
    report.date = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    report.messageId = "r1@server.invalid";
    report.boundary = "=-b1";
    report.text = QStringLiteral("text");
    report.reportingMta = "dns; station";
    // The explicit length of 28 keeps the bytes after the embedded NUL, which a plain C string
    // would cut off.
    report.recipients = {{"nobody@example.test", "5.1.1", "dns; smtp.example.test",
                          QByteArray("smtp; 550 5.1.1 odd \0 byte \xE4", 28) + " and a long tail " + QByteArray(960, 'x')
                              + " end"}};
    // Length 34 likewise covers both header lines, past the NUL.
    report.originalHeader = QByteArray("Subject: with a \0 byte\r\nX-Odd: \xE4\r\n", 34);
    const QByteArray bytes = ComposeDeliveryReport(report);

    // The closing boundary is there only if composing went on past the NUL.
    EXPECT_TRUE(bytes.contains("--=-b1--")) << "closed: nothing cut at the NUL";
    const qsizetype statusAt = bytes.indexOf("Diagnostic-Code: ");
    ASSERT_GE(statusAt, 0);
    // The status text runs from Diagnostic-Code up to the next boundary.
    const QByteArray status = bytes.mid(statusAt, bytes.indexOf("--=-b1", statusAt) - statusAt);
    EXPECT_TRUE(status.startsWith("Diagnostic-Code: smtp; 550 5.1.1 odd \\x00 byte \\xE4 and a long tail"))
        << status.toStdString();
    for (const QByteArray &line : status.split('\n'))
        EXPECT_LE(line.size(), 1000);
    // Python's standard email parser checks the result: the content type, the part count and the
    // total number of defects; that the third part is base64 and decodes back to both odd header
    // lines; and that the unfolded Diagnostic-Code still ends in "x end", so nothing was cut.
    const std::optional<QByteArray> parsed = runPython(QStringLiteral(R"(
import email, sys
m = email.message_from_bytes(sys.stdin.buffer.read())
parts = m.get_payload()
print(m.get_content_type(), len(parts), sum(len(p.defects) for p in m.walk()))
header = parts[2].get_payload(decode=True)
print(parts[2]['Content-Transfer-Encoding'], b'Subject: with a \x00 byte' in header and b'X-Odd: \xe4' in header)
print(parts[1].get_payload()[1]['Diagnostic-Code'].replace('\r\n', '').replace('\n', '').endswith('x end'))
)"),
                                                       bytes);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->trimmed().split('\n'),
              (QList<QByteArray>{"multipart/report 3 0", "base64 True", "True"}))
        << bytes.toStdString();
}

// --- how a message is known between stations ---

// A message its sender names is known by that name alone; only those named
// by nothing fall back to their content, equal ones by their rank among the
// unnamed of the package.
TEST(PackageIdentities, ANamedMessageIsItsNameAndTheUnnamedAreRankedAmongThemselves)
{
    // A digest stands in for the content, since the unnamed fall back to it.
    const QByteArray content = MessageDigest::of("the same bytes");
    struct Case
    {
        QByteArray named;
        QByteArray expected;
    };
    const Case cases[] = {
        {"k3x9a", "k3x9a"},
        {{}, content},
        {"k3x9b", "k3x9b"},
        {{}, MessageDigest::ofRepeat(content, 2)},
        {{}, MessageDigest::ofRepeat(content, 3)},
    };
    // One instance per package: named messages don't count toward the rank of the unnamed, so the
    // third and fifth calls get ofRepeat with ranks 2 and 3.
    PackageIdentities identities;
    for (const Case &c : cases)
        EXPECT_EQ(identities.idOf(c.named, content), c.expected) << c.named.constData();

    EXPECT_TRUE(MessageIdentity::isSenderId(MessageIdentity::senderId(~quint64(0))));
    // The largest counter value gives the longest sender id, exactly kMaxSenderIdLength
    // characters.
    EXPECT_EQ(MessageIdentity::senderId(~quint64(0)).size(), MessageIdentity::kMaxSenderIdLength);
    for (const QByteArray &bad : {QByteArray(), QByteArray("K3X"), QByteArray("a b"), QByteArray("../x"),
                                  QByteArray(14, 'a')})
        EXPECT_FALSE(MessageIdentity::isPeerId(bad)) << bad.constData();
    // A content digest is accepted as a peer id.
    EXPECT_TRUE(MessageIdentity::isPeerId(content));
    // The name written into an entry's comment reads back unchanged.
    EXPECT_EQ(MessageDigest::idOfEntryComment(MessageDigest::entryComment("k3x9a")), QByteArray("k3x9a"));
}

// The outbox's messages get short ids of the station's own counter, keep them
// across calls and restarts while they lie there, and a message stored later
// under a freed name is another.
TEST(OutgoingIds, EachMessageKeepsItsOwnShortIdAndALaterOneUnderItsNameGetsANewOne)
{
    TempProgramFolder folder;
    const QString out = folder.mkdir(QStringLiteral("mailsout"));
    const QString one = QDir(out).filePath(QStringLiteral("pmail1.msg"));
    const QString two = QDir(out).filePath(QStringLiteral("pmail2.msg"));
    ASSERT_TRUE(PrivateFiles::writeFile(one, "same"));
    ASSERT_TRUE(PrivateFiles::writeFile(two, "same"));

    const auto idsOf = [&](const QStringList &files) {
        // A fresh instance per call reads the record from disk; a call that fails gives an empty
        // hash.
        OutgoingIds ids(folder.path()); // each call as after a restart
        return ids.idsOf(files).value_or(QHash<QString, QByteArray>());
    };
    const QHash<QString, QByteArray> first = idsOf({one, two});
    ASSERT_EQ(first.size(), 2);
    const QByteArray a = first.value(QStringLiteral("pmail1.msg"));
    const QByteArray b = first.value(QStringLiteral("pmail2.msg"));
    EXPECT_NE(a, b) << "equal bytes, two messages";
    EXPECT_TRUE(MessageIdentity::isSenderId(a) && MessageIdentity::isSenderId(b));
    EXPECT_LE(a.size(), 7) << "a few bytes on the air";
    // Read in base 36, the two ids are consecutive counter values.
    EXPECT_EQ(a.toULongLong(nullptr, 36) + 1, b.toULongLong(nullptr, 36)) << "a counter";

    EXPECT_EQ(idsOf({one, two}), first) << "kept while they lie there";

    // The first is sent and gone; a new message takes its name.
    ASSERT_TRUE(QFile::remove(one));
    // Removing the first message doesn't change the second one's id.
    EXPECT_EQ(idsOf({two}).value(QStringLiteral("pmail2.msg")), b);
    ASSERT_TRUE(PrivateFiles::writeFile(one, "same"));
    // A new file under a freed name gets an id unlike both earlier ones: the first id is not
    // reused.
    const QHash<QString, QByteArray> later = idsOf({one, two});
    EXPECT_EQ(later.value(QStringLiteral("pmail2.msg")), b);
    const QByteArray c = later.value(QStringLiteral("pmail1.msg"));
    EXPECT_NE(c, a);
    EXPECT_NE(c, b);
}

// Only a new id has to be recorded before it is named: when the record can't
// be written, the messages that have their ids still go, and the lines of
// those gone are dropped by the next write that works.
TEST(OutgoingIds, TheMessagesThatHaveIdsGoWhenTheRecordCantBeWritten)
{
    // Outside the small-disk environment the test only launches itself inside it and returns; the
    // inner run does the work.
    if (!SmallDisk::inside()) {
        SMALL_DISK_RUN_INSIDE();
        return;
    }
    TempProgramFolder folder;
    const QString out = folder.mkdir(QStringLiteral("mailsout"));
    const QString delivery = folder.mkdir(QStringLiteral("delivery"));
    // A small filesystem is mounted over delivery/ so that it can be filled up below.
    SmallDisk::Mount disk(delivery, 16);
    ASSERT_TRUE(disk.mounted()) << disk.error().toStdString();
    const auto file = [&](int n) { return QDir(out).filePath(QStringLiteral("pmail%1.msg").arg(n)); };
    ASSERT_TRUE(PrivateFiles::writeFile(file(1), "one"));
    ASSERT_TRUE(PrivateFiles::writeFile(file(2), "two"));
    OutgoingIds ids(folder.path());
    const std::optional<QHash<QString, QByteArray>> first = ids.idsOf({file(1), file(2)});
    ASSERT_TRUE(first);
    const QByteArray two = first->value(QStringLiteral("pmail2.msg"));
    const QString record = DeliveryFiles::folder(folder.path()) + QLatin1String(OutgoingIds::kFileName);
    const auto lines = [&] { return PrivateFiles::readFile(record).value_or("").count('\n'); };

    ASSERT_TRUE(QFile::remove(file(1)));
    ASSERT_TRUE(PrivateFiles::writeFile(file(3), "three"));
    QFile filler(QDir(delivery).filePath(QStringLiteral("filler")));
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    // Writes until a write or flush falls short, leaving the disk with no room.
    while (filler.write(QByteArray(1024, 'x')) == 1024 && filler.flush()) {
    }
    filler.close();
    // pmail2 already has its id, so the full disk should not keep it from getting it.
    const std::optional<QHash<QString, QByteArray>> kept = ids.idsOf({file(2)});
    QString reason;
    // pmail3 needs a new id that can't be recorded; the call still succeeds for pmail2 and reports
    // ENOSPC in the reason.
    const std::optional<QHash<QString, QByteArray>> withNew = ids.idsOf({file(2), file(3)}, &reason);
    ASSERT_TRUE(withNew) << "the record was read";
    EXPECT_EQ(*withNew, (QHash<QString, QByteArray>{{QStringLiteral("pmail2.msg"), two}}))
        << "a new id goes only once recorded; the message with its id goes beside it";
    EXPECT_TRUE(reason.contains(QString::fromLocal8Bit(std::strerror(ENOSPC)))) << reason.toStdString();
    ASSERT_TRUE(kept) << "a message with its id goes";
    EXPECT_EQ(*kept, (QHash<QString, QByteArray>{{QStringLiteral("pmail2.msg"), two}}));
    // Three lines, the counter plus those for pmail1 and pmail2, so the full disk changed nothing.
    EXPECT_EQ(lines(), 3) << "the record as it was";

    ASSERT_TRUE(filler.remove());
    // With room again, the next write drops the line of the removed pmail1, leaving two.
    EXPECT_EQ(ids.idsOf({file(2)}).value_or(QHash<QString, QByteArray>()).value(QStringLiteral("pmail2.msg")), two);
    EXPECT_EQ(lines(), 2) << "the counter and pmail2's line";
}

// Only a record that isn't there is none. One that is there but can't be
// read (a folder in its place, a file in the place of its folder, no right
// to read it) gives no ids, with the system's reason: a new counter would
// give the outbox's messages other ids, and one whose answer was lost would
// go out twice. Mended, it gives the ids it gave before.
TEST(OutgoingIds, ARecordThatCantBeReadGivesNoIdsAndSaysWhy)
{
    // Root reads any file; in a user namespace of its own it gives that up.
    SMALL_DISK_RUN_INSIDE_WITHOUT_FILE_PRIVILEGES();
    struct Case
    {
        const char *name;
        int error;
        // spoil breaks the record or its folder in one way; mend puts it back as it was.
        std::function<void(const QString &delivery, const QString &record)> spoil, mend;
    };
    const auto keptAside = [](const QString &path) { return path + QStringLiteral(".kept"); };
    const Case cases[] = {
        {"a folder in its place", EISDIR,
         [&](const QString &, const QString &record) {
             // The record is moved aside and a folder made at its path, so reading it fails with
             // EISDIR.
             QFile::rename(record, keptAside(record));
             QDir().mkdir(record);
         },
         [&](const QString &, const QString &record) {
             QDir().rmdir(record);
             QFile::rename(keptAside(record), record);
         }},
        {"a file in the place of its folder", ENOTDIR,
         [&](const QString &delivery, const QString &) {
             // The delivery folder is moved aside and a file put at its path, so reaching the
             // record fails with ENOTDIR.
             QFile::rename(delivery, keptAside(delivery));
             PrivateFiles::writeFile(delivery, "in the way");
         },
         [&](const QString &delivery, const QString &) {
             QFile::remove(delivery);
             QFile::rename(keptAside(delivery), delivery);
         }},
        {"no right to read it", EACCES,
         [](const QString &, const QString &record) { QFile::setPermissions(record, {}); },
         [](const QString &, const QString &record) {
             QFile::setPermissions(record, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempProgramFolder folder;
        const QString one = QDir(folder.mkdir(QStringLiteral("mailsout"))).filePath(QStringLiteral("pmail1.msg"));
        ASSERT_TRUE(PrivateFiles::writeFile(one, "mail"));
        // cleanPath drops the trailing separator, so the folder itself can be renamed and a file
        // put in its place.
        const QString delivery = QDir::cleanPath(DeliveryFiles::folder(folder.path()));
        const QString record = QDir(delivery).filePath(QLatin1String(OutgoingIds::kFileName));
        // This first call creates the record and gives the single outbox message its id.
        const std::optional<QHash<QString, QByteArray>> before = OutgoingIds(folder.path()).idsOf({one});
        ASSERT_TRUE(before && before->size() == 1);

        c.spoil(delivery, record);
        QString reason;
        EXPECT_FALSE(OutgoingIds(folder.path()).idsOf({one}, &reason));
        // The reason must end with the system's own message for the expected error.
        EXPECT_TRUE(reason.endsWith(QString::fromLocal8Bit(std::strerror(c.error)))) << reason.toStdString();

        c.mend(delivery, record);
        // Once mended, the record gives the same ids as before: the counter did not start over.
        EXPECT_EQ(OutgoingIds(folder.path()).idsOf({one}), before);
    }
}
