#include "returned_mail.h"

#include "ansi_codec.h"
#include "delivery_ledger.h"
#include "hex_forms.h"
#include "message_headers.h"
#include "private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>

namespace ReturnedMail {

namespace {

// Hex digits of the digest that tell apart the reports of two messages given
// one id (a MIME boundary holds at most 70 characters).
constexpr qsizetype kDigestInName = 16;

QString latin1(const QByteArray &text)
{
    return AnsiCodec::toUnicode(text);
}

QString reportText(const About &about, const QList<RelayRecord::Refusal> &refusals)
{
    QStringList lines;
    lines << QStringLiteral("This is the TOVmail server %1.").arg(latin1(about.station)) << QString()
          << QStringLiteral("Your message could not be delivered to one or more of its recipients. The")
          << QStringLiteral("internet mail server refused it for good, so it was taken out of the outbox")
          << QStringLiteral("of your radio station and comes back to you with this report.") << QString()
          << QStringLiteral("Subject: ") + (about.subject.isEmpty() ? QStringLiteral("(no subject)") : about.subject)
          << QString();
    for (const RelayRecord::Refusal &refusal : refusals) {
        const QString who = refusal.address == RelayRecord::kUnknownRecipient ? QStringLiteral("(all recipients)")
                                                                             : QLatin1Char('<') + latin1(refusal.address) + QLatin1Char('>');
        lines << who + QStringLiteral(": ") + latin1(PrintableAscii(refusal.reply));
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

QByteArray statusOf(const QByteArray &reply)
{
    // The class is the reply's: a "550 4.4.4" is a failure for good. The
    // subject and detail are the server's own.
    const char replyClass = reply.startsWith('2') || reply.startsWith('4') ? reply.at(0) : '5';
    static const QRegularExpression enhanced(QStringLiteral("^[245][0-9][0-9][ -][245]\\.([0-9]{1,3}\\.[0-9]{1,3})\\b"));
    const QRegularExpressionMatch match = enhanced.match(QString::fromLatin1(reply));
    const QByteArray detail = match.hasMatch() ? match.captured(1).toLatin1() : QByteArray("0.0");
    return replyClass + QByteArray(".") + detail;
}

QByteArray compose(const About &about, const QList<RelayRecord::Refusal> &refusals)
{
    DeliveryReport report;
    report.fromAddress = kSenderAddress;
    report.fromName = QStringLiteral("Mail Delivery System - TOVmail server ") + latin1(about.station);
    report.toAddress = about.sender;
    report.subject = QStringLiteral("Undelivered Mail Returned to Sender");
    // The first refusal's time: the report is the same whenever it is made.
    report.date = refusals.isEmpty() ? QDateTime::fromSecsSinceEpoch(0, Qt::UTC) : refusals.first().when;
    report.messageId = "TOVRET" + about.id + "@server.invalid";
    report.boundary = "=-TOVRET-" + about.id;
    report.text = reportText(about, refusals);
    report.reportingMta = "dns; " + PrintableAscii(QSysInfo::machineHostName().toUtf8());
    for (const RelayRecord::Refusal &refusal : refusals) {
        DeliveryReport::Recipient recipient;
        recipient.address = refusal.address == RelayRecord::kUnknownRecipient ? QByteArray("unknown") : refusal.address;
        recipient.status = statusOf(refusal.reply);
        if (!about.remoteServer.isEmpty())
            recipient.remoteMta = "dns; " + about.remoteServer;
        // The server's words whole, as US-ASCII: a NUL or an 8-bit byte of
        // its reply stands there as "\xHH".
        recipient.diagnostic = "smtp; " + PrintableAscii(refusal.reply);
        report.recipients.append(recipient);
    }
    report.originalHeader = about.header;
    return ComposeDeliveryReport(report);
}

bool write(const QString &callerFolder, const About &about, const QList<RelayRecord::Refusal> &refusals,
           QString *errorText)
{
    QByteArray bytes = compose(about, refusals);
    QString path = QDir(callerFolder).filePath(DeliveryFiles::reportName(about.id));
    if (QFileInfo::exists(path)) {
        // Made from the record alone, this message's report is the same
        // file whenever it is made; other bytes tell another message's.
        if (about.digest.isEmpty() || PrivateFiles::readFile(path) == bytes)
            return true;
        About own = about;
        own.id = about.id + '-' + about.digest.left(kDigestInName);
        bytes = compose(own, refusals);
        path = QDir(callerFolder).filePath(DeliveryFiles::reportName(own.id));
        if (QFileInfo::exists(path))
            return true;
    }
    const WholeFile::Outcome written = PrivateFiles::writeFileSynced(path, bytes, errorText);
    if (written.durable())
        return true;
    // The relay's record calls the message settled once its report is
    // stored: a report a power loss may take back is not, so it goes as on a
    // failed write and the report is kept to be written again.
    if (written.inPlace())
        QFile::remove(path);
    return false;
}

bool Kept::keep(const QString &callerFolder, const About &about, const QList<RelayRecord::Refusal> &refusals)
{
    const QMutexLocker lock(&m_mutex);
    m_reports.append({callerFolder, about, refusals});
    if (m_reports.size() <= kMaxReports)
        return true;
    m_reports.removeFirst();
    return false;
}

QList<QByteArray> Kept::writeFor(const QString &callerFolder, QString *errorText)
{
    QList<Report> mine;
    {
        const QMutexLocker lock(&m_mutex);
        for (auto it = m_reports.begin(); it != m_reports.end();) {
            if (it->callerFolder == callerFolder) {
                mine.append(std::move(*it));
                it = m_reports.erase(it);
            } else {
                ++it;
            }
        }
    }
    QList<QByteArray> written;
    QList<Report> again;
    for (Report &report : mine) {
        if (write(report.callerFolder, report.about, report.refusals, errorText))
            written.append(report.about.id);
        else
            again.append(std::move(report));
    }
    if (!again.isEmpty()) {
        const QMutexLocker lock(&m_mutex);
        m_reports = again + m_reports;
    }
    return written;
}

int Kept::size() const
{
    const QMutexLocker lock(&m_mutex);
    return int(m_reports.size());
}

} // namespace ReturnedMail
