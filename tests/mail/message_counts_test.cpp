/*
 * Tests MessageCounts over a MessageStore in a temporary program folder. It covers the inbox
 * maildrop list with its totals, POP3-style deletion marks that only take effect in
 * deleteMarkedMessages, and outbox recounts. It also covers refreshes that list a folder again
 * only when it changed, and use from many threads at once. Files put in with putIn bypass the
 * store, so the counts only see them after UpdateMsgInList or refreshChangedFolders. The fixture's
 * members are all constructed before its constructor body makes the inbox and outbox folders.
 */
#include "message_counts.h"
#include "message_store.h"
#include "temp_program_folder.h"
#include "thread_fanout.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

class MessageCountsTest : public ::testing::Test
{
protected:
    MessageCountsTest()
    {
        // Only MailsIn and MailsOut are made; these are the two folders MessageCounts is asked
        // about here.
        for (MailFolder f : {MailFolder::MailsIn, MailFolder::MailsOut})
            folder.mkdir(MessageStore::folderName(f));
    }

    // Writes size bytes of 'x' straight into the inbox, so the file's size on disk is exactly
    // size; an ASSERT failure here returns from this helper only.
    void putIn(const QString &name, qsizetype size)
    {
        QFile f(store.folderPath(MailFolder::MailsIn) + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'x'));
    }

    bool inExists(const QString &name) const { return QFile::exists(store.folderPath(MailFolder::MailsIn) + name); }

    TempProgramFolder folder;
    MessageStore store{folder.path()};
    MessageCounts counts{store};
};

} // namespace

TEST_F(MessageCountsTest, TheMaildropListsTheInboxWithItsTotals)
{
    // statusChanged is counted from here on, so the first UpdateMsgInList over the still empty
    // inbox counts too.
    QSignalSpy changed(&counts, &MessageCounts::statusChanged);
    counts.UpdateMsgInList();
    EXPECT_EQ(counts.intAllMsgInCnt(), 0);
    EXPECT_EQ(counts.intAllMsgInSize(), 0);
    // Entries are numbered from 1, as POP3 numbers them; with nothing listed, even number 1 gives
    // no entry.
    EXPECT_FALSE(counts.maildropEntry(1));

    putIn("mail1.msg", 10);
    putIn("pmail1.msg", 25);
    // welcome.txt has no message file name, so it is neither listed nor counted: 2 messages of 10
    // + 25 = 35 bytes.
    putIn("welcome.txt", 99);
    counts.UpdateMsgInList();
    // One signal per UpdateMsgInList, the empty listing included.
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(counts.intAllMsgInCnt(), 2);
    EXPECT_EQ(counts.intAllMsgInSize(), 35);
    // mail1.msg is entry 1 and pmail1.msg entry 2; numbers 0 and 3 fall outside the two entries
    // and give nothing.
    const std::optional<MaildropEntry> second = counts.maildropEntry(2);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->path, store.folderPath(MailFolder::MailsIn) + "pmail1.msg");
    EXPECT_EQ(second->size, 25);
    EXPECT_FALSE(second->marked);
    EXPECT_FALSE(counts.maildropEntry(0));
    EXPECT_FALSE(counts.maildropEntry(3));
}

TEST_F(MessageCountsTest, MarkedMessagesGoAtQuitOnly)
{
    for (const char *name : {"mail1.msg", "mail2.msg", "mail3.msg"})
        putIn(QString::fromLatin1(name), 5);
    counts.UpdateMsgInList();

    // DELE 1, RSET, QUIT deletes nothing.
    EXPECT_TRUE(counts.markForDeletion(1));
    // With three messages listed and one marked, the reset gives 3, the number listed, not the
    // number unmarked.
    EXPECT_EQ(counts.resetDeletionMarks(), 3);
    counts.deleteMarkedMessages();
    EXPECT_EQ(counts.intAllMsgInCnt(), 3);

    // DELE 1 twice, DELE 3: marked messages stay listed until QUIT.
    EXPECT_TRUE(counts.markForDeletion(1));
    // Marking an already marked message is still accepted; only numbers outside 1..3 are refused.
    EXPECT_TRUE(counts.markForDeletion(1));
    EXPECT_TRUE(counts.markForDeletion(3));
    EXPECT_FALSE(counts.markForDeletion(4));
    EXPECT_FALSE(counts.markForDeletion(0));
    EXPECT_EQ(counts.intAllMsgInCnt(), 3);
    EXPECT_TRUE(counts.maildropEntry(3)->marked);
    // A marked file that has vanished before the deletion is passed over without stopping the
    // others.
    QFile::remove(store.folderPath(MailFolder::MailsIn) + "mail3.msg"); // gone already: skipped
    counts.deleteMarkedMessages();
    EXPECT_FALSE(inExists("mail1.msg"));
    EXPECT_TRUE(inExists("mail2.msg"));
    EXPECT_EQ(counts.intAllMsgInCnt(), 1);
    // After the deletion the list is rebuilt, so mail2.msg, once number 2, becomes number 1.
    EXPECT_EQ(counts.maildropEntry(1)->path, store.folderPath(MailFolder::MailsIn) + "mail2.msg");
}

TEST_F(MessageCountsTest, ARebuildDropsTheMarks)
{
    putIn("mail1.msg", 5);
    counts.UpdateMsgInList();
    counts.markForDeletion(1);
    putIn("mail2.msg", 5); // a package arrives while the e-mail program is connected
    // The rebuild makes a fresh list without marks, so the mark on mail1.msg made before it
    // deletes nothing.
    counts.UpdateMsgInList();
    counts.deleteMarkedMessages();
    EXPECT_TRUE(inExists("mail1.msg"));
    EXPECT_EQ(counts.intAllMsgInCnt(), 2);
}

TEST_F(MessageCountsTest, TheOutboxIsRecounted)
{
    QSignalSpy changed(&counts, &MessageCounts::statusChanged);
    ASSERT_TRUE(store.storeOutgoingMessage("a@b", {"c@d"}, {}, "u", "m1"));
    ASSERT_TRUE(store.storeOutgoingMessage("a@b", {"c@d"}, {}, "u", "m2"));
    // Storing does not touch the counts; the outbox total changes only when UpdateMsgOutList lists
    // the folder.
    EXPECT_EQ(counts.intAllMsgOutCnt(), 0) << "counted when asked";
    counts.UpdateMsgOutList();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(counts.intAllMsgOutCnt(), 2);
    // The recount agrees byte for byte with the store's own count of the folder.
    EXPECT_EQ(counts.intAllMsgOutSize(), store.countMessages(MailFolder::MailsOut).size);
    EXPECT_GT(counts.intAllMsgOutSize(), 0);
}

// SMTP connections store and recount while POP3 connections and the main
// thread rebuild, mark and read: every reading is one consistent list.
TEST_F(MessageCountsTest, ConnectionThreadsAndTheMainThreadShareTheCounts)
{
    // 20 inbox files of 7 bytes each, so every whole listing must hold 20 entries summing 140
    // bytes.
    for (int i = 1; i <= 20; ++i)
        putIn(QStringLiteral("mail%1.msg").arg(i), 7);
    constexpr int kWriters = 4;
    constexpr int kEach = 10;
    std::atomic<int> inconsistent{0};
    // Threads 0..3 each store 10 outgoing messages and recount the outbox; threads 4..7 rebuild,
    // mark, copy and reset the maildrop.
    ASSERT_TRUE(runOnThreads(8, [&](int t) {
        for (int i = 0; i < kEach; ++i) {
            if (t < kWriters) {
                store.storeOutgoingMessage("a@b", {"c@d"}, {}, "u", QByteArray::number(t * 100 + i));
                counts.UpdateMsgOutList();
            } else {
                counts.UpdateMsgInList();
                // 1 + (t + i) % 20 always lies in 1..20, so every mark hits a listed message.
                counts.markForDeletion(1 + (t + i) % 20);
                const QList<MaildropEntry> list = counts.maildrop();
                qint64 sum = 0;
                for (const MaildropEntry &e : list)
                    sum += e.size;
                // A list caught half built or half emptied would show fewer entries or another
                // sum.
                if (list.size() != 20 || sum != 140)
                    ++inconsistent;
                counts.resetDeletionMarks();
            }
        }
    }));
    EXPECT_EQ(inconsistent.load(), 0);
    counts.UpdateMsgOutList();
    // 4 writers times 10 messages gives 40 outbox files once the threads have finished.
    EXPECT_EQ(counts.intAllMsgOutCnt(), kWriters * kEach);
    EXPECT_EQ(counts.intAllMsgInCnt(), 20);
    EXPECT_EQ(counts.intAllMsgInSize(), 140);
}

namespace {

// Dates both folders back, as folders that nothing has changed for a while,
// and lists them.
void settleFolders(const MessageStore &store, MessageCounts &counts)
{
    for (MailFolder f : {MailFolder::MailsIn, MailFolder::MailsOut}) {
        // Sets both the access and the modification time of each folder to an hour before now, so
        // any file added or removed afterwards moves the folder's time past them.
        const timespec anHourAgo{::time(nullptr) - 3600, 0};
        const timespec times[2] = {anHourAgo, anHourAgo};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(store.folderPath(f)).constData(), times, 0), 0);
    }
    // Listing after the backdating records both folders in their settled state.
    counts.UpdateMsgInList();
    counts.UpdateMsgOutList();
}

} // namespace

// Stored messages are added to the outbox totals one by one; the folder is
// listed again by the status timer only when something else changed it.
TEST_F(MessageCountsTest, TheOutboxFollowsStoredMessagesAndOutsideChanges)
{
    const QString outbox = store.folderPath(MailFolder::MailsOut);
    const std::optional<QString> first = store.storeOutgoingMessage("a@b", {"c@d"}, {}, "u", "m1");
    ASSERT_TRUE(first);
    settleFolders(store, counts);
    QSignalSpy changed(&counts, &MessageCounts::statusChanged);

    counts.refreshChangedFolders();
    EXPECT_EQ(changed.count(), 0) << "nothing changed: nothing listed";

    // The message is added to the totals with the 100 bytes the getter gives, without listing the
    // folder: 2 messages, though one file exists.
    counts.addToOutbox([] { return qint64(100); });
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(counts.intAllMsgOutCnt(), 2);
    EXPECT_EQ(counts.intAllMsgOutSize(), QFileInfo(outbox + *first).size() + 100);

    // Someone deletes the file by hand: the next tick finds it out.
    ASSERT_TRUE(QFile::remove(outbox + *first));
    // Removing the file moves the folder's time, so this refresh lists the outbox again and finds
    // no file; the 100 bytes added without a file are gone with it.
    counts.refreshChangedFolders();
    EXPECT_EQ(counts.intAllMsgOutCnt(), 0);
    EXPECT_EQ(counts.intAllMsgOutSize(), 0);
}

TEST_F(MessageCountsTest, TheMaildropIsListedAgainWhenTheInboxChanged)
{
    putIn("mail1.msg", 10);
    settleFolders(store, counts);
    QSignalSpy changed(&counts, &MessageCounts::statusChanged);
    // Settled and unchanged: no listing and no signal.
    counts.refreshChangedFolders();
    EXPECT_EQ(changed.count(), 0);

    putIn("mail2.msg", 20);
    // The new file changes the inbox's time, so this refresh lists it again: 2 messages of 10 + 20
    // = 30 bytes.
    counts.refreshChangedFolders();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(counts.intAllMsgInCnt(), 2);
    EXPECT_EQ(counts.intAllMsgInSize(), 30);
}
