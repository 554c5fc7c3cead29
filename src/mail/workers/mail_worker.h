#pragma once

#include "mailbox_listing.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <functional>

class ProgramLog;

// A message of the caller's package that is larger than the server takes: it
// was not stored; the sender returns it (its head holds envelope and header).
struct OversizedMail
{
    QString entryName;
    QByteArray id;
    QByteArray digest; // of its content (MessageDigest)
    qint64 size = 0;
    QByteArray head;
};

// What the caller's package brought for the sender: the id of each message it
// stored in mailcout (by file name), as the caller names it, and the
// messages too large to be stored.
struct CallerPackage
{
    QHash<QString, QByteArray> ids;
    QList<OversizedMail> oversized;
};

// A message marked for deletion: its number in the session that marked it,
// and where it is in the mailbox (unknown: its number alone names it).
struct MarkedMessage
{
    int number = 0;
    MailboxMark mark;

    bool operator==(const MarkedMessage &) const = default;
};

// The four internet mail workers of the server role.
enum class MailWorkerKind : quint8 { ReadMail, ListMail, DeleteMail, SendMail };

// What the server's next protocol step reads of the workers' work. Only the
// termination of a worker of the running session writes here, on the main
// thread; the per-link reset empties it.
struct MailWorkerResults
{
    bool bolReadMailOk = false;
    bool bolDeleteMailOk = false;
    bool bolSendMailOk = false;
    int intListMsgCount = 0;
    QList<MarkedMessage> strlMarkDelMsg; // the internet messages to delete
    // Where each listed message is, by number from 1 (index 0): numbers shift
    // when messages leave the mailbox between two connections, marks don't.
    QList<MailboxMark> listedMarks;
    // The id of each message the reader fetched, by its file name in mailcin:
    // its place in the caller's mailbox, which the mail package names.
    QHash<QString, QByteArray> fetchedIds;
    // A fetched message the reader could not store (a full disk): its file
    // name and the system's words, for the caller. Empty when none.
    QByteArray readStoreFailure;
    // The caller's package (for the sender), how many of its messages the
    // sender had to keep for the next call, and the relay record's keys of
    // those it settled (RelayRecord::keyOf).
    CallerPackage callerPackage;
    int keptMail = 0;
    int relayedMail = 0; // messages of the package in all
    // Why the first kept message was kept: what the internet server
    // answered, or what failed. Empty when none was.
    QByteArray keptWhy;
    // A sender of this session has logged that the caller's containers lack
    // the whole envelope.
    bool headerStoodInTold = false;
    QList<QByteArray> settledIds;
};

// One internet mail worker thread. The session control starts it (tagging it
// with the session it belongs to), may abort it, and runs its termination on
// the main thread. The body (Execute) runs on the worker's own thread and
// reaches the rest of the program only through the hand-overs below:
// - Info: an advanced info entry of the program log;
// - SendToPeer: a progress line for the HF peer;
// - ReportError / ReportFreeText: an error answer (logged, and sent to the peer);
// - writeUnlessAborted: a local file write that must not happen once aborted.
// After Abort() has returned none of them reaches the peer or the disk, and
// what was still on its way is dropped on the main thread. The body checks
// abortRequested() where it can stop early (before each message).
//
// Never make a blocking call to the main thread from inside writeUnlessAborted:
// Abort() waits for a write in progress.
class MailWorker : public QThread
{
    Q_OBJECT

public:
    ~MailWorker() override;

    MailWorkerKind kind() const { return m_kind; }
    // "ReadMail", "ListMail", "DeleteMail", "SendMail": the prefix of its log texts.
    QString name() const;
    // The error answer code of its errors: 9022, 9021, 9023, 9031.
    qint32 errorCode() const;
    // The session it belongs to; set by whoever starts it, before it starts.
    quint64 session() const { return m_session; }
    void setSession(quint64 session) { m_session = session; }

    // Main thread: asks the body to stop; returns once no guarded write runs.
    void Abort();
    bool abortRequested() const { return m_bolAbort.load(); }

    // The body's outcome, read on the main thread once the thread has ended.
    bool resultOk() const { return m_resultOk.load(); }
    QString failure() const { return m_failure; } // an unhandled error, empty when none
    // Hands the outcome to the results of the running session. The default
    // sets the kind's success flag; a worker with more to hand over extends it.
    virtual void applyResult(MailWorkerResults &results) const;

signals:
    void peerLine(const QByteArray &text);
    void errorAnswer(qint32 code, const QByteArray &text);

protected:
    MailWorker(MailWorkerKind kind, ProgramLog &log);

    // The thread body.
    virtual void Execute() = 0;

    void Info(const QString &text);
    void SendToPeer(const QByteArray &text);
    void ReportError(const QByteArray &text);
    void ReportFreeText(const QByteArray &text);
    bool writeUnlessAborted(const std::function<void()> &write);
    void setResultOk(bool ok) { m_resultOk.store(ok); }
    ProgramLog &log() { return m_log; }

private:
    void run() final;

    const MailWorkerKind m_kind;
    ProgramLog &m_log;
    quint64 m_session = 0;
    std::atomic<bool> m_bolAbort{false};
    std::atomic<bool> m_resultOk{false};
    QString m_failure;
    QMutex m_writeGuard;
};
