/*
 * Implements the frame shared by the internet mail workers: each kind's log name and error code,
 * an abort flag with a mutex guarding hand-overs, and the thread entry that runs the body and
 * turns anything it throws into a failure. Abort takes the same mutex as writeUnlessAborted. It
 * therefore returns only after any write in progress has finished, and no later write starts.
 */
#include "mail_worker.h"

#include "program_log.h"
#include "peer_answers.h"

#include <QMutexLocker>

#include <exception>

MailWorker::MailWorker(MailWorkerKind kind, ProgramLog &log)
    : m_kind(kind)
    , m_log(log)
{
    m_log.AddAdvLogOk(name() + QStringLiteral(" - Thread CREATE!"));
}

MailWorker::~MailWorker()
{
    m_log.AddAdvLogOk(name() + QStringLiteral(" - Thread DESTROY!"));
}

QString MailWorker::name() const
{
    switch (m_kind) {
    case MailWorkerKind::ReadMail: return QStringLiteral("ReadMail");
    case MailWorkerKind::ListMail: return QStringLiteral("ListMail");
    case MailWorkerKind::DeleteMail: return QStringLiteral("DeleteMail");
    case MailWorkerKind::SendMail: return QStringLiteral("SendMail");
    }
    // Reached only for a value outside the enum, giving an empty name.
    return QString();
}

qint32 MailWorker::errorCode() const
{
    switch (m_kind) {
    case MailWorkerKind::ReadMail: return 9022;
    case MailWorkerKind::ListMail: return 9021;
    case MailWorkerKind::DeleteMail: return 9023;
    case MailWorkerKind::SendMail: return 9031;
    }
    return 0;
}

void MailWorker::Abort()
{
    m_log.AddAdvLogOk(QLatin1Char('T') + name() + QStringLiteral(" - Thread ABORT!"));
    // Taking the guard waits out a write in progress; once the flag is set under it, every later
    // writeUnlessAborted returns false without writing.
    QMutexLocker guard(&m_writeGuard);
    m_bolAbort.store(true);
}

void MailWorker::applyResult(MailWorkerResults &results) const
{
    switch (m_kind) {
    case MailWorkerKind::ReadMail: results.bolReadMailOk = resultOk(); break;
    case MailWorkerKind::DeleteMail: results.bolDeleteMailOk = resultOk(); break;
    case MailWorkerKind::SendMail: results.bolSendMailOk = resultOk(); break;
    // The default sets no flag for ListMail.
    case MailWorkerKind::ListMail: break;
    }
}

void MailWorker::Info(const QString &text)
{
    m_log.AddAdvLogInfo(text);
}

void MailWorker::SendToPeer(const QByteArray &text)
{
    writeUnlessAborted([&] { emit peerLine(text); });
}

void MailWorker::ReportError(const QByteArray &text)
{
    writeUnlessAborted([&] { emit errorAnswer(errorCode(), text); });
}

void MailWorker::ReportFreeText(const QByteArray &text)
{
    writeUnlessAborted([&] { emit errorAnswer(PeerAnswers::kFreeText, text); });
}

bool MailWorker::writeUnlessAborted(const std::function<void()> &write)
{
    QMutexLocker guard(&m_writeGuard);
    if (m_bolAbort.load())
        return false;
    write();
    return true;
}

void MailWorker::run()
{
    // Nothing raised by the body may end the process; it ends the run as a failure.
    try {
        Execute();
        return;
    } catch (const std::exception &e) {
        m_failure = QString::fromLocal8Bit(e.what());
    } catch (...) {
        m_failure = QStringLiteral("unknown error");
    }
    // An exception whose what() is empty still leaves a non-empty failure, so failure() tells a
    // crashed body from one that threw nothing.
    if (m_failure.isEmpty())
        m_failure = QStringLiteral("unknown error");
    m_resultOk.store(false);
}
