#pragma once

#include "relay_record.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

// The reports (DeliveryFiles::reportName) about the caller's mail that the internet refused for good,
// each waiting in the caller's folder below "delivery" until the caller has
// confirmed the mail package that carried it to its station (cmd:mtcd).
// One report per message, named by its unique-id and built from the relay
// record alone, so writing it again gives the same file.
namespace ReturnedMail {

inline constexpr const char *kSenderAddress = "mailer-daemon@server.invalid";

// What the report says of the message besides its refusals.
struct About
{
    QByteArray id;
    QByteArray digest;       // of the message's content (MessageDigest): empty, none known
    QByteArray sender;       // the report goes back to it
    QString subject;
    QByteArray header;       // the message's header lines
    QByteArray remoteServer; // the caller's SMTP server
    QByteArray station;      // this server station's call
};

// The status of a reply for its report: the class of its reply code, with
// the subject and detail of its enhanced status code ("550 5.1.1" and
// "550 4.1.1" give "5.1.1"), or "x.0.0" without one.
QByteArray statusOf(const QByteArray &reply);

QByteArray compose(const About &about, const QList<RelayRecord::Refusal> &refusals);
// Writes the report into the caller's folder, synced, unless it lies there
// already; false with the reason. A report of another message under the same
// id (an id given twice) waiting there already is left as it is: this one
// lies beside it, named and identified by the id and its digest.
bool write(const QString &callerFolder, const About &about, const QList<RelayRecord::Refusal> &refusals,
           QString *errorText = nullptr);

// Reports that could not be written when their message was settled (a full
// or failing disk) while the caller had to hear it settled all the same
// (the internet took it for a recipient): kept in memory, for the process's
// life, and written at the caller's next login or relay, before the server
// tells how many reports wait. Any thread.
class Kept
{
public:
    // The oldest goes past this many (its refusals stand in the log).
    static constexpr int kMaxReports = 1000;

    // false when an older one had to go for it.
    bool keep(const QString &callerFolder, const About &about, const QList<RelayRecord::Refusal> &refusals);
    // Writes those kept for the caller; one that fails again stays kept. The
    // ids written; the reason of a failure in *errorText.
    QList<QByteArray> writeFor(const QString &callerFolder, QString *errorText = nullptr);
    int size() const;

private:
    struct Report
    {
        QString callerFolder;
        About about;
        QList<RelayRecord::Refusal> refusals;
    };
    mutable QMutex m_mutex;
    QList<Report> m_reports;
};

} // namespace ReturnedMail
