/*
 * Gives each internet mail worker its copied setup and a message store rooted at the application
 * folder. It derives the work and caller paths from that folder, and reports a failed connection
 * either as one error line or as two free-text lines.
 */
#include "internet_mail_worker.h"

#include "ansi_codec.h"
#include "delivery_ledger.h"

#include <QDir>

InternetMailWorker::InternetMailWorker(MailWorkerKind kind, ProgramLog &log, const InternetMailSetup &setup)
    : MailWorker(kind, log)
    , m_setup(setup)
    , m_store(setup.appDir)
{
}

QString InternetMailWorker::workPath(const QString &name) const
{
    return QDir(m_setup.appDir).filePath(QStringLiteral("work/") + name);
}

QString InternetMailWorker::callerFolder() const
{
    return DeliveryFiles::callerFolder(m_setup.appDir, m_setup.caller);
}

QByteArray ConnectFailureText(const QByteArray &text, const QString &reason)
{
    // An empty reason leaves the text alone. Otherwise one space joins the text and the reason.
    return reason.isEmpty() ? text : text + ' ' + AnsiCodec::fromUnicode(reason);
}

void InternetMailWorker::reportConnectFailure(const QByteArray &text, const QString &reason)
{
    ReportError(ConnectFailureText(text, reason));
}

void InternetMailWorker::reportConnectFailureAsFreeText(const QByteArray &text, const QString &reason)
{
    ReportFreeText(text);
    ReportFreeText(AnsiCodec::fromUnicode(reason));
}
