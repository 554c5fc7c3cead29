#pragma once

#include "message_counts.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class MessageJournal;
class ProgramLog;

// What a session of the local servers asks of the servers that run it: the
// account, the log, the folders. The sessions know only these faces, so the
// servers build sessions without the sessions knowing the servers.

// A user name from a client as the log shows it: printable, and short.
QString loggedUserName(QByteArrayView name);

// The POP3 session's side: the maildrop, its files and the window's display.
class Pop3Host
{
public:
    virtual ~Pop3Host() = default;

    virtual ProgramLog &log() const = 0;
    virtual bool CheckUserPw(const QByteArray &user, const QByteArray &password) const = 0;
    virtual QList<MaildropEntry> maildrop() const = 0;
    virtual MessageCounts &counts() const = 0;
    // Deletes the file of a maildrop entry unless another file has taken its
    // name since it was listed; false when the listed file is still there.
    virtual bool deleteMaildropFile(const MaildropEntry &entry) const = 0;
    virtual void UpdateMsgInList() = 0;
    // The message of a maildrop entry, decoded from the very file listed;
    // nullopt with the reason.
    virtual std::optional<QByteArray> LoadMsgFile(const MaildropEntry &entry, QString *errorText = nullptr) const = 0;
    // The window's display of a message fetched: read only while the window
    // is shown (messageDisplayWanted); otherwise its file is kept for later.
    virtual bool messageDisplayWanted() const = 0;
    virtual void showPop3Message(const QByteArray &message) = 0;
    virtual void keepPop3MessageFile(const QString &path) = 0;
};

// The SMTP session's side: the account, the size limit and the outbox.
class SmtpHost
{
public:
    static constexpr const char *kStoreFailedText = "Can't create MSG store file...";

    virtual ~SmtpHost() = default;

    virtual ProgramLog &log() const = 0;
    virtual bool CheckUserPw(const QByteArray &user, const QByteArray &password) const = 0;
    // The largest message taken, and why a larger one is refused.
    virtual qint64 maxMessageBytes() const = 0;
    virtual QByteArray messageSizeLimitText() const = 0;
    // A message written to its journal as it arrives: begun at DATA (nullptr
    // when no journal can be made), taken at its end; kept(true) follows once
    // it is durable, kept(false) when it can't be; false at once when there
    // is no journal.
    virtual std::unique_ptr<MessageJournal> beginMessage(const QList<QByteArray> &envelopeRecipients) = 0;
    virtual bool takeMessage(std::unique_ptr<MessageJournal> journal, std::function<void(bool kept)> kept) = 0;
    // A connection stored mail: tell the main window.
    virtual void raiseSyncOut() = 0;
};
