// The way of a message handed in by the e-mail program into mailsout: a
// packing that fails is tried again and told once, the start cleans up before
// the packer runs, the main thread never waits for the packer, and the
// outbox is cleared through the store.

#include "checkpoint.h"
#include "local_server_fixture.h"
#include "message_envelope.h"
#include "message_journal.h"
#include "outbox_packer.h"
#include "station.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QSignalSpy>

#include <atomic>
#include <csignal>
#include <string>
#include <sys/resource.h>

namespace {

// A message that hardly packs: its container is about as large as itself.
QByteArray incompressibleMessage(int n, int bytes)
{
    QByteArray message = "Subject: noise " + QByteArray::number(n) + "\r\n\r\n";
    QRandomGenerator random{quint32(n)};
    while (message.size() < bytes) {
        QByteArray line(76, Qt::Uninitialized);
        for (char &c : line)
            c = char(0x21 + random.bounded(94));
        message += line + "\r\n";
    }
    return message;
}

// Holds the thread that comes to a step until the test lets it go.
struct StepHold
{
    static inline std::string step;
    static inline QSemaphore arrived{0};
    static inline QSemaphore release{0};
    static inline std::atomic<bool> held{false};

    static void watch(const char *reached)
    {
        if (step != reached || held.exchange(true))
            return;
        arrived.release();
        release.tryAcquire(1, 20000); // never for ever, should the test fail
    }

    explicit StepHold(const char *at)
    {
        step = at;
        held = false;
        arrived.acquire(arrived.available());
        release.acquire(release.available());
        Checkpoint::setHandler(&StepHold::watch);
    }
    ~StepHold()
    {
        release.release();
        Checkpoint::setHandler(nullptr);
    }
    bool reached() { return arrived.tryAcquire(1, 15000); }
    void letGo() { release.release(); }
};

// The files of mailsout a listing of messages doesn't see.
QStringList hiddenFiles(const QString &folder)
{
    QStringList hidden = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    hidden.removeIf([](const QString &name) { return name.endsWith(QStringLiteral(".msg")); });
    return hidden;
}

class OutboxPackerTest : public LocalServerFixture
{
protected:
    QByteArray storedMessage(const QString &name) const
    {
        QByteArray content = MessageStore::readMessageFile(outPath(name)).value_or(QByteArray());
        QBuffer buffer(&content);
        buffer.open(QIODevice::ReadOnly);
        ReadMsgHeader(buffer);
        return buffer.readAll();
    }
};

// Files may grow no larger than `bytes` while it lives (a full disk, as the
// packer meets it); writes beyond fail with EFBIG instead of a signal.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        m_set = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() { lift(); }
    bool set() const { return m_set; }
    void lift()
    {
        if (m_set)
            ::setrlimit(RLIMIT_FSIZE, &m_old);
        m_set = false;
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
    bool m_set = false;
};

} // namespace

TEST_F(OutboxPackerTest, AFailedPackingIsTriedAgainWhileTheProgramRunsAndToldOnce)
{
    const QByteArray first = incompressibleMessage(1, 100 * 1024);
    const QByteArray second = incompressibleMessage(2, 100 * 1024);
    const std::optional<QString> firstJournal = store.storeJournal({"bob@example.org"}, kUser, first);
    ASSERT_TRUE(firstJournal);
    ASSERT_TRUE(store.storeJournal({"bob@example.org"}, kUser, second));
    // The first came a second earlier (the journals are taken in the order they were written).
    QFile journalFile(*firstJournal);
    ASSERT_TRUE(journalFile.open(QIODevice::ReadWrite));
    ASSERT_TRUE(journalFile.setFileTime(QDateTime::currentDateTime().addSecs(-1), QFileDevice::FileModificationTime));
    journalFile.close();
    QSignalSpy notices(&servers, &LocalMailServers::errorNotice);
    servers.setPackingRetryInterval(100);
    FileSizeLimit disk(32 * 1024);
    ASSERT_TRUE(disk.set());

    servers.packLeftJournals();
    servers.waitUntilStored();
    EXPECT_TRUE(outNames().isEmpty());
    EXPECT_EQ(store.listJournals().size(), 2) << "each kept as it came";
    EXPECT_EQ(notices.count(), 1) << "told once, not once per message";
    EXPECT_EQ(notices.value(0).value(0).toString(), QStringLiteral("Can't create MSG store file..."));
    EXPECT_TRUE(notices.value(0).value(1).toString().startsWith(QStringLiteral("Can't write ")))
        << "with the system's reason: " << notices.value(0).value(1).toString().toStdString();
    EXPECT_GE(logged().filter(QStringLiteral("SMTPs: Can't write")).size(), 2);

    // Room again: tried again by itself, in the order the messages came.
    disk.lift();
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.listJournals().isEmpty(); }, kWaitMs));
    ASSERT_EQ(outNames(), QStringList({"pmail1.msg", "pmail2.msg"}));
    EXPECT_EQ(storedMessage("pmail1.msg"), first);
    EXPECT_EQ(storedMessage("pmail2.msg"), second);
    EXPECT_EQ(notices.count(), 1);
    EXPECT_TRUE(flags.bolNeedSyncOut) << "the mail held up is in the outbox now";
    EXPECT_EQ(counts.intAllMsgOutCnt(), 2);
}

// With 20 large journals left by a killed run, the servers came up seconds
// late with the event loop blocked: the main thread must never wait for the packer.
TEST_F(OutboxPackerTest, TheMainThreadNeverWaitsForThePacker)
{
    ASSERT_TRUE(store.storeJournal({"bob@example.org"}, kUser, incompressibleMessage(1, 3 * 1024 * 1024)));
    ASSERT_TRUE(store.storeJournal({"bob@example.org"}, kUser, incompressibleMessage(2, 1024)));
    StepHold hold("container written");
    servers.packLeftJournals();
    ASSERT_TRUE(hold.reached());

    // Everything the main thread does with the servers and the counts comes back meanwhile.
    servers.SetServerState(true);
    EXPECT_TRUE(servers.IsRunning());
    servers.UpdateMsgOutList();
    EXPECT_EQ(counts.intAllMsgOutCnt(), 0);
    counts.refreshChangedFolders();
    servers.raiseSyncOut();
    servers.SetServerState(false);
    EXPECT_FALSE(flags.bolNeedSyncOut) << "raised once the packer is through";
    EXPECT_TRUE(StepHold::held) << "the packer was still held all the while";

    hold.letGo();
    EXPECT_EQ(outNames(), QStringList({"pmail1.msg", "pmail2.msg"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return flags.bolNeedSyncOut.load(); }, kWaitMs));
    servers.UpdateMsgOutList();
    EXPECT_EQ(counts.intAllMsgOutCnt(), 2);
}

// The start removes what a killed run left half-written before the packer
// runs: the packer's own temporary file must never be taken for stale.
TEST(OutboxAtStart, TheStaleFilesGoBeforeThePackerStarts)
{
    TempProgramFolder home;
    {
        Station earlier(home.path());
        earlier.createProgramFolders();
        for (int n = 1; n <= 3; ++n)
            ASSERT_TRUE(earlier.store().storeJournal({"bob@example.org"}, "user", incompressibleMessage(n, 2048)));
    }
    const QString outbox = QDir(home.path()).filePath(QStringLiteral("mailsout"));
    const QString stale = outbox + QStringLiteral("/.msgstore-Stale1.tmp");
    QFile staleFile(stale);
    ASSERT_TRUE(staleFile.open(QIODevice::WriteOnly));
    staleFile.close();

    static std::atomic<int> packedWithStaleFile{0};
    static QString staleMark;
    staleMark = stale;
    packedWithStaleFile = 0;
    Checkpoint::setHandler([](const char *step) {
        if (std::string(step) == "container written" && QFile::exists(staleMark))
            ++packedWithStaleFile;
    });
    {
        Station station(home.path());
        station.controller().prepareFolders();
        station.mailServers().waitUntilStored();
    }
    Checkpoint::setHandler(nullptr);
    EXPECT_EQ(packedWithStaleFile.load(), 0) << "the packer ran before the clean-up";
    EXPECT_FALSE(QFile::exists(stale));
    EXPECT_EQ(QDir(outbox).entryList({QStringLiteral("*.msg")}, QDir::Files).size(), 3);
    EXPECT_EQ(hiddenFiles(outbox), QStringList());
}

// The main menu's "Clear Outbox" goes through the store: a container the
// packer places meanwhile is either cleared and not counted, or kept and
// counted, never counted and gone.
TEST_F(OutboxPackerTest, ClearingTheOutboxWhileThePackerPlacesAContainerKeepsTheCountsTrue)
{
    ASSERT_TRUE(store.storeOutgoingMessage("a@b", {"c@d"}, {}, kUser, "Subject: old\r\n\r\nold\r\n"));
    servers.UpdateMsgOutList();
    ASSERT_EQ(counts.intAllMsgOutCnt(), 1);
    const QByteArray arriving = "Subject: arriving\r\n\r\nbody\r\n";
    ASSERT_TRUE(store.storeJournal({"bob@example.org"}, kUser, arriving));
    StepHold hold("container replaced journal");
    servers.packLeftJournals();
    ASSERT_TRUE(hold.reached());

    counts.deleteAllMessages(MailFolder::MailsOut);
    EXPECT_EQ(counts.intAllMsgOutCnt(), 0);
    EXPECT_EQ(store.listJournals().size(), 1) << "accepted, not yet packed: not touched";

    hold.letGo();
    ASSERT_EQ(outNames(), QStringList({"pmail1.msg"}));
    EXPECT_EQ(storedMessage("pmail1.msg"), arriving);
    EXPECT_EQ(counts.intAllMsgOutCnt(), 1);
    servers.UpdateMsgOutList();
    EXPECT_EQ(counts.intAllMsgOutCnt(), 1);
}

// The program ends while messages wait for their answer: the one whose
// journal is in hand is finished and placed, those not begun go with their
// files (their e-mail program never heard "accepted" and sends them again),
// so none of them is in the outbox twice after the next start.
TEST_F(OutboxPackerTest, AStopDropsTheMessagesNotYetAnsweredAndFinishesTheOneInHand)
{
    folder.mkdir(QStringLiteral("smtpin"));
    auto packer = std::make_unique<OutboxPacker>(log, store, counts);
    const auto journalOf = [&](int n) {
        std::unique_ptr<MessageJournal> journal = store.beginJournal({"bob@example.org"}, kUser);
        EXPECT_TRUE(journal && journal->append(incompressibleMessage(n, 2000)));
        return journal;
    };
    std::atomic<int> answers{0};
    const auto answered = [&](bool) { ++answers; };

    StepHold hold("journal written");
    packer->commit(journalOf(1), answered);
    ASSERT_TRUE(hold.reached());
    packer->commit(journalOf(2), answered);
    packer->commit(journalOf(3), answered);
    packer->stop();
    hold.letGo();
    packer.reset();

    const QString outbox = store.folderPath(MailFolder::MailsOut);
    EXPECT_EQ(QDir(outbox).entryList(QDir::Files | QDir::Hidden), QStringList({"pmail1.msg"}));
    EXPECT_TRUE(storedMessage("pmail1.msg").startsWith("Subject: noise 1\r\n"));
    EXPECT_EQ(QDir(store.journalFolder()).entryList(QDir::Files | QDir::Hidden), QStringList());
    QCoreApplication::processEvents();
    EXPECT_EQ(answers.load(), 0) << "no answer comes from a packer that is gone";
}
