#pragma once

#include "internet_account.h"
#include "mail_worker.h"
#include "message_store.h"

#include <QByteArray>
#include <QString>

// What an internet mail worker works with, copied when it is made: the next
// login may change the caller's accounts while it runs.
struct InternetMailSetup
{
    QString appDir;
    InternetAccount account; // POP3 for the reader, lister and deleter; SMTP for the sender
    MailTransferOptions transfer;
    // Whose mailbox it is: the session's caller, whose memories lie in its
    // folder below "delivery"; empty: none are kept.
    QByteArray caller;
};

// The common ground of the four internet mail workers.
class InternetMailWorker : public MailWorker
{
    Q_OBJECT

protected:
    InternetMailWorker(MailWorkerKind kind, ProgramLog &log, const InternetMailSetup &setup);

    const InternetMailSetup &setup() const { return m_setup; }
    const MessageStore &store() const { return m_store; }
    QString workPath(const QString &name) const;
    // The caller's folder below "delivery" (DeliveryFiles::callerFolder); empty without a caller.
    QString callerFolder() const;

    // The error answer of a failed connection: our text, then the reason, in
    // one line (ConnectFailureText), so that each station logs it once.
    void reportConnectFailure(const QByteArray &text, const QString &reason);
    // The free-text lines of a failed connection: our text, then the reason.
    void reportConnectFailureAsFreeText(const QByteArray &text, const QString &reason);

private:
    const InternetMailSetup m_setup;
    const MessageStore m_store;
};

// Texts the workers share.
inline constexpr const char *kRemotePop3Access = "Remote POP3 access...";
inline constexpr const char *kPop3ConnectFailed = "Could not connect to POP3 internet server...";
inline constexpr const char *kSmtpConnectFailed = "Could not connect to SMTP internet server...";
// A refused login is no failed connection: the reason that follows says why.
inline constexpr const char *kPop3LoginRefused = "The POP3 internet server refused the login...";
inline constexpr const char *kSmtpLoginRefused = "The SMTP internet server refused the login...";
inline const char *Pop3ConnectFailure(bool loginRefused)
{
    return loginRefused ? kPop3LoginRefused : kPop3ConnectFailed;
}
inline constexpr const char *kNoMessages = "No messages.";

// What failed (one of the texts above) and why (the internet server's words), as one line.
QByteArray ConnectFailureText(const QByteArray &text, const QString &reason);
