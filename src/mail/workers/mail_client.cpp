/*
 * Connects the caller's session to the internet mail workers. Applying login data rebuilds the
 * POP3 and SMTP accounts, and each worker is made with a setup holding a copy of the current
 * account, the transfer options and the caller's call. The reader's signals are queued back to
 * this object, which keeps the progress line and the row-to-message-number list for the window.
 * The access test runs both checks on this thread with shortened limits. A sender started from the
 * window is tracked by a guarded pointer, so at most one runs and the destructor can stop it.
 */
#include "mail_client.h"

#include "ansi_codec.h"
#include "delivery_ledger.h"
#include "modem_link.h"
#include "pop3_client.h"
#include "program_log.h"
#include "program_module.h"
#include "settings.h"
#include "smtp_client.h"

#include <QFileInfo>

#include <algorithm>
#include <utility>

MailClient::MailClient(ProgramLog &log, const Settings &settings, ModemLink &link, PeerAnswers &answers,
                       CallerSession &session, const QString &appDir, QObject *parent)
    : QObject(parent)
    , m_log(log)
    , m_settings(settings)
    , m_link(link)
    , m_answers(answers)
    , m_session(session)
    , m_appDir(appDir)
    , m_transfer(MailTransferOptions::fromEnvironment())
{
}

MailClient::~MailClient()
{
    // The guarded pointer is null once the sender has deleted itself after finishing, so only a
    // sender still alive is handled here. Its signals to this object are cut first; it is then
    // aborted and waited for before it is deleted.
    if (thdSendMail) {
        thdSendMail->disconnect(this);
        thdSendMail->Abort();
        thdSendMail->wait();
        delete thdSendMail.data(); // its log entry comes before the log goes
    }
}

void MailClient::SetLoginData(const LoginData &login)
{
    strlLoginData = login;
    m_popc = InternetAccount::fromLoginData(strlLoginData, MailService::Pop3);
    m_smtpc = InternetAccount::fromLoginData(strlLoginData, MailService::Smtp);
    // Each application of login data retries writing the reports kept so far.
    writeKeptReports();
}

void MailClient::writeKeptReports()
{
    // Nothing is done when no report waits or when the session has no caller, whose folder would
    // be empty.
    if (m_keptReports->size() == 0)
        return;
    const QString callerFolder = DeliveryFiles::callerFolder(m_appDir, m_session.callerCall());
    if (callerFolder.isEmpty())
        return;
    QString reason;
    // Each id that writeFor returns is logged as written. A reason it leaves is logged as an
    // error.
    for (const QByteArray &id : m_keptReports->writeFor(callerFolder, &reason))
        m_log.AddLogInfo(QStringLiteral("The report kept about %1 is written").arg(QString::fromLatin1(id)));
    if (!reason.isEmpty())
        m_log.AddLogError(QStringLiteral("A report kept can't be written yet: ") + reason);
}

void MailClient::ResetLoginData()
{
    strlLoginData.clear();
    m_popc = InternetAccount();
    m_smtpc = InternetAccount();
}

int MailClient::GetListMailCount() const
{
    return m_session.results().intListMsgCount;
}

InternetMailSetup MailClient::setupFor(const InternetAccount &account) const
{
    // The setup holds the account by value, so a later SetLoginData or ResetLoginData does not
    // change a worker already made.
    return InternetMailSetup{m_appDir, account, m_transfer, m_session.callerCall()};
}

std::unique_ptr<MailWorker> MailClient::CreateWorker(MailWorkerKind kind, TReadMailMode mode)
{
    switch (kind) {
    case MailWorkerKind::ReadMail: return NewReadMail(mode);
    case MailWorkerKind::ListMail: return NewListMail();
    case MailWorkerKind::DeleteMail: return NewDeleteMail();
    case MailWorkerKind::SendMail: return NewSendMail();
    }
    // Reached only for a kind value outside the four handled above.
    return nullptr;
}

std::unique_ptr<TReadMail> MailClient::NewReadMail(TReadMailMode mode)
{
    // The reader receives the marks that the last lister of this session found.
    auto worker = std::make_unique<TReadMail>(m_log, setupFor(m_popc), mode,
                                              m_settings.number(SettingId::asedtMaxMsgSize),
                                              m_link.status().astrMyCall, m_session.results().listedMarks);
    // Queued, so these slots run on this object's thread whichever thread emits.
    connect(worker.get(), &TReadMail::progressText, this, &MailClient::setReaderProgress, Qt::QueuedConnection);
    connect(worker.get(), &TReadMail::listingStarted, this, &MailClient::startListing, Qt::QueuedConnection);
    connect(worker.get(), &TReadMail::messageListed, this, &MailClient::addListed, Qt::QueuedConnection);
    return worker;
}

void MailClient::setReaderProgress(const QString &text)
{
    // An unchanged line emits nothing, so listeners hear only changes.
    if (text == m_readerProgress)
        return;
    m_readerProgress = text;
    emit readerProgressChanged(text);
}

void MailClient::startListing()
{
    // A new listing replaces the old rows. Clearing the numbers here keeps entry i aligned with
    // the i-th messageListed signal.
    m_rowNumbers.clear();
    emit listingStarted();
}

void MailClient::addListed(int number, const QString &from, const QString &subject, const QString &date,
                           const QString &size)
{
    m_rowNumbers.append(number);
    emit messageListed(from, subject, date, size);
}

MailClient::MessageLookup MailClient::StoredMessage(int row, MailView *view) const
{
    // Empty until the reader lists a message after its latest start.
    if (m_rowNumbers.isEmpty())
        return MessageLookup::NoMessages;
    const MessageStore store(m_appDir);
    // value() gives 0 for a row out of range, and the range check below then yields NotStored.
    // Example: row 2 of numbers [4, 7, 9] reads pmail9.msg from the MailcIn folder.
    const QString name = QStringLiteral("pmail%1.msg").arg(m_rowNumbers.value(row));
    const QString path = store.messagePath(MailFolder::MailcIn, name);
    const std::optional<QByteArray> message =
        row < 0 || row >= m_rowNumbers.size() || !QFileInfo::exists(path) ? std::nullopt
                                                                          : MessageStore::readMessageFile(path);
    if (!message)
        return MessageLookup::NotStored;
    QString why;
    if (!RunUsingModules([&] { *view = ReadMailView(*message); }, &why)) {
        // A click in the window ends nothing: the message can't be shown, and the log says why.
        m_log.AddLogError(why);
        return MessageLookup::NotStored;
    }
    return MessageLookup::Found;
}

std::unique_ptr<TListMail> MailClient::NewListMail()
{
    return std::make_unique<TListMail>(m_log, setupFor(m_popc));
}

std::unique_ptr<TDeleteMail> MailClient::NewDeleteMail()
{
    // The deleter receives the marks kept in the session's results.
    const MailWorkerResults &results = m_session.results();
    return std::make_unique<TDeleteMail>(m_log, setupFor(m_popc), results.strlMarkDelMsg);
}

TSendMail::Caller MailClient::sendingCaller() const
{
    TSendMail::Caller caller;
    caller.call = m_session.callerCall();
    caller.station = m_link.status().astrMyCall;
    caller.maxMessageBytes = TSendMail::relayLimitBytes(m_settings);
    caller.keptReports = m_keptReports;
    return caller;
}

std::unique_ptr<TSendMail> MailClient::NewSendMail()
{
    TSendMail::Caller caller = sendingCaller();
    // The package's ids and oversized lists are moved into the caller data rather than copied.
    CallerPackage package = m_session.startSendMail();
    caller.headerStoodInTold = m_session.results().headerStoodInTold;
    caller.ids = std::move(package.ids);
    caller.oversized = std::move(package.oversized);
    return std::make_unique<TSendMail>(m_log, setupFor(m_smtpc), caller);
}

void MailClient::SendMails()
{
    if (thdSendMail)
        return; // one at a time: both would send the same files
    // This sender has no owner. It deletes itself when its thread finishes, and thdSendMail then
    // turns null, which allows the next press.
    TSendMail *worker = new TSendMail(m_log, setupFor(m_smtpc), sendingCaller());
    thdSendMail = worker;
    // The sender's lines and error answers are queued, so the link and the answers are touched on
    // this object's thread.
    connect(worker, &MailWorker::peerLine, this, [this](const QByteArray &text) { m_link.AddKdxConnectedStr(text); },
            Qt::QueuedConnection);
    connect(worker, &MailWorker::errorAnswer, this,
            [this](qint32 code, const QByteArray &text) { m_answers.AddKdxAnsErr(code, text, true); },
            Qt::QueuedConnection);
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start(QThread::LowPriority);
}

void MailClient::peerLine(const QByteArray &text)
{
    m_link.AddKdxConnectedStr(text);
}

MailTransferOptions MailClient::accessTestOptions() const
{
    // The test runs on the main thread, which holds the HF link meanwhile.
    MailTransferOptions options = m_transfer;
    // Both limits are capped at kAccessTestLimitMs. The default 30000 ms connect becomes 15000 ms
    // and the 60 s stall becomes 15 s; smaller values stay.
    options.connectTimeoutMs = std::min(options.connectTimeoutMs, kAccessTestLimitMs);
    options.stallTimeoutSeconds = std::min(options.stallTimeoutSeconds, kAccessTestLimitMs / 1000);
    return options;
}

bool MailClient::checkPop3Access()
{
    peerLine(kRemotePop3Access);
    Pop3Client pop(m_popc, accessTestOptions(), DeliveryFiles::callerFolder(m_appDir, m_session.callerCall()));
    if (!pop.Connect()) {
        // A failed test sends two free-text answers: which failure it was (refused login or not),
        // then the client's reason.
        m_answers.AddKdxAnsErr(PeerAnswers::kFreeText, Pop3ConnectFailure(pop.loginRefused()), true);
        m_answers.AddKdxAnsErr(PeerAnswers::kFreeText, AnsiCodec::fromUnicode(pop.errorText()), true);
        return false;
    }
    pop.Disconnect();
    peerLine("POP3 access OK!");
    return true;
}

bool MailClient::checkSmtpAccess()
{
    peerLine("Remote SMTP access...");
    SmtpClient smtp(m_smtpc, accessTestOptions());
    if (!smtp.CheckAccess()) {
        m_answers.AddKdxAnsErr(PeerAnswers::kFreeText,
                               smtp.loginRefused() ? kSmtpLoginRefused : kSmtpConnectFailed, true);
        m_answers.AddKdxAnsErr(PeerAnswers::kFreeText, AnsiCodec::fromUnicode(smtp.errorText()), true);
        return false;
    }
    peerLine("SMTP access OK!");
    return true;
}

bool MailClient::ChkAcountAccess()
{
    // The checks are separate statements, so SMTP is tested even when POP3 failed. The result is
    // true only when both pass.
    const bool pop3 = checkPop3Access();
    const bool smtp = checkSmtpAccess();
    return pop3 && smtp;
}
