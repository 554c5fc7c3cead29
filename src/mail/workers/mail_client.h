#pragma once

#include "caller_session.h"
#include "delete_mail.h"
#include "internet_account.h"
#include "list_mail.h"
#include "login_data.h"
#include "message_headers.h"
#include "peer_answers.h"
#include "read_mail.h"
#include "send_mail.h"
#include "server_mail_client.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class ModemLink;
class ProgramLog;
class Settings;

// The internet mail client of the server role (the core of TfrmMailClient):
// the caller's login data and the accounts applied from it, the access test,
// and the makers of the four workers, each of which gets its own copy of the
// account it needs. It keeps what the reader found in the caller's mailbox
// (its progress line and the messages it listed), which the window shows.
// Main thread.
class MailClient : public QObject, public ServerMailClient
{
    Q_OBJECT

public:
    // The protocol hands in its answers and the session with the caller.
    MailClient(ProgramLog &log, const Settings &settings, ModemLink &link, PeerAnswers &answers,
               CallerSession &session, const QString &appDir, QObject *parent = nullptr);
    ~MailClient() override;

    // The caller's login file lines as last applied.
    const LoginData &loginData() const { return strlLoginData; }
    QByteArray GetLoginData(QByteArrayView key) const { return strlLoginData.GetLoginData(key); }
    int GetLoginData(QByteArrayView key, int defaultValue) const { return strlLoginData.GetLoginData(key, defaultValue); }

    // Applies the caller's login data to the POP3 and SMTP clients.
    void SetLoginData(const LoginData &login) override;
    // Forgets the login data and the accounts (every disconnect, and before a new login is read).
    void ResetLoginData() override;
    const InternetAccount &pop3Account() const { return m_popc; }
    const InternetAccount &smtpAccount() const { return m_smtpc; }

    // The access test of step psCTST: connects to the caller's POP3 and SMTP
    // servers once each, telling the peer how it went. Blocks for the two
    // connection attempts, each given at most kAccessTestLimitMs to connect
    // and as long again to stall.
    bool ChkAcountAccess() override;
    static constexpr int kAccessTestLimitMs = 15000;

    // The number of messages the last lister of this session found.
    int GetListMailCount() const;

    // The workers, not yet started (the session control starts them).
    std::unique_ptr<MailWorker> CreateWorker(MailWorkerKind kind, TReadMailMode mode) override;
    std::unique_ptr<TReadMail> NewReadMail(TReadMailMode mode);
    std::unique_ptr<TListMail> NewListMail();
    std::unique_ptr<TDeleteMail> NewDeleteMail();
    std::unique_ptr<TSendMail> NewSendMail();

    // The window's "Send Mails" button: sends mailcout to the applied SMTP
    // account with a sender of its own (thdSendMail), outside any protocol step.
    void SendMails();
    bool sendMailsRunning() const { return !thdSendMail.isNull(); }

    // The window's list: a click on a row shows its message, when the reader stored it.
    enum class MessageLookup : quint8 { NoMessages, NotStored, Found };
    MessageLookup StoredMessage(int row, MailView *view) const;

    // Where the server certificates are checked against and the time limits.
    MailTransferOptions transferOptions() const { return m_transfer; }
    void setTransferOptions(const MailTransferOptions &options) { m_transfer = options; }

    // The reader's last progress line ("Total messages 3"…).
    QString readerProgress() const { return m_readerProgress; }

signals:
    void readerProgressChanged(const QString &text);
    // The reader started listing the mailbox: the messages listed before are gone.
    void listingStarted();
    // The reader listed a message (appended to those listed since the start).
    void messageListed(const QString &from, const QString &subject, const QString &date, const QString &size);

private:
    void setReaderProgress(const QString &text);
    void addListed(int number, const QString &from, const QString &subject, const QString &date, const QString &size);
    void startListing();

    InternetMailSetup setupFor(const InternetAccount &account) const;
    // Whose mail the sender relays: the session's caller.
    TSendMail::Caller sendingCaller() const;
    // Writes the reports kept for the session's caller, before it hears how many wait.
    void writeKeptReports();
    MailTransferOptions accessTestOptions() const;
    bool checkPop3Access();
    bool checkSmtpAccess();
    void peerLine(const QByteArray &text);

    ProgramLog &m_log;
    const Settings &m_settings;
    ModemLink &m_link;
    PeerAnswers &m_answers;
    CallerSession &m_session;
    const QString m_appDir;
    MailTransferOptions m_transfer;

    LoginData strlLoginData;
    InternetAccount m_popc;
    InternetAccount m_smtpc;
    QPointer<TSendMail> thdSendMail;
    // Reports about returned mail that could not be written yet, of every caller.
    std::shared_ptr<ReturnedMail::Kept> m_keptReports = std::make_shared<ReturnedMail::Kept>();
    QString m_readerProgress;
    QList<int> m_rowNumbers; // the message number of each listed message, in listing order
};
