#pragma once

#include "internet_mail_worker.h"
#include "mail_list_files.h"
#include "mailbox_listing.h"
#include "mailbox_record.h"
#include "message_headers.h"
#include "server_mail_client.h"
#include "status_mail.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QStringList>

#include <memory>
#include <optional>

class Pop3Client;

// Fetches the caller's messages from the internet POP3 mailbox into mailcin,
// every one of them (rmReadAll) or those the caller chose in the action list
// work/mact.dat (rmActionList). A message larger than the size limit stays in
// the mailbox; the caller hears of it and gets a status mail listing it.
// Fetched messages are marked for the deleter, which removes them once the
// caller has confirmed receipt. Nothing is deleted here.
class TReadMail final : public InternetMailWorker
{
    Q_OBJECT

public:
    // A message is never fetched beyond this size, whatever the limit says.
    static constexpr qint64 kMaxMessageBytes = qint64(256) * 1024 * 1024;

    // maxMsgSizeKb: [PRG] MaxMsgSize (kB, 0 = no limit). listedMarks: where
    // the lister saw each message, by message number from 1 (index 0), so
    // that an action for a message that has since moved finds it or leaves it.
    TReadMail(ProgramLog &log, const InternetMailSetup &setup, TReadMailMode mode, int maxMsgSizeKb,
              const QByteArray &myCall, const QList<MailboxMark> &listedMarks = {});
    ~TReadMail() override;

    TReadMailMode mode() const { return rmMain; }
    void applyResult(MailWorkerResults &results) const override;

signals:
    // What the reader does and finds: its progress line, the start of the
    // mailbox's listing, and each message it handled.
    void progressText(const QString &text);
    void listingStarted();
    void messageListed(int number, const QString &from, const QString &subject, const QString &date,
                       const QString &size);

protected:
    void Execute() override;

private:
    void readAll();
    void readActionList();
    void ReadMsg(int number);
    void MarkDelete(int number);
    // The message's id for the caller: its place in the mailbox (account,
    // key and rank), made new by each message that left that place before.
    QByteArray mailboxIdOf(int number) const;
    // Reads what left the caller's mailbox before; false when it can't.
    bool openRecord();
    // The listing ended before its end without a word of why: the
    // connection was lost. Never a success.
    void checkConnectionKept();
    // The mailbox number of a listed message now; nullopt when it is gone.
    std::optional<int> currentNumberOf(int listedNumber) const;
    void showMessageInfo(int number, const MessageHeaders &header);
    void fail(const QByteArray &text, const QString &reason = QString());
    // A fetched message (or the status mail) could not be stored: the run
    // ends, and the step's answer tells the caller (readStoreFailure).
    void storeFailed(const QString &fileName, const QString &reason);
    void statusLine(const QString &text);
    bool going() const;

    const TReadMailMode rmMain;
    const int m_maxMsgSizeKb;
    const QByteArray m_myCall;
    const QList<MailboxMark> m_listedMarks;
    ActionListLoad m_actionList; // the caller's action list, read when made

    std::unique_ptr<Pop3Client> m_pop;
    std::optional<MailboxListing> m_listing; // this session's
    std::unique_ptr<MailboxRecord> m_record;
    std::optional<StatusMail> m_statusMail;
    QByteArray m_storeFailure;
    bool m_readOk = true;
    bool m_failed = false;

    int intReadMsgCount = 0;
    int intReadMsgSkip = 0;
    int intReadMsgAct = 0;
    qint64 intMsgSize = 0;
    bool bolRead = false;
    QList<MarkedMessage> strlMarkDelMsg;
    QHash<QString, QByteArray> m_fetchedIds;
};
