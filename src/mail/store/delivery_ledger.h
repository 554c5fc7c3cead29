#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// A station's memory of the messages it has answered for: text lines, each
// beginning with a message's unique-id (MessageDigest), appended and synced
// before the station tells anyone, and kept for the last maxIds ids only.
// While open it holds a lock (a file beside it that is never replaced), so
// two threads or processes never work on one ledger at once; open() waits
// for it.
class DeliveryLedger
{
public:
    DeliveryLedger(const QString &path, int maxIds);
    ~DeliveryLedger();
    DeliveryLedger(const DeliveryLedger &) = delete;
    DeliveryLedger &operator=(const DeliveryLedger &) = delete;

    // Makes the folder (owner only) when missing, takes the lock and reads
    // the lines; a line a crash cut short is dropped. false with the reason.
    // waitForLock false: fails at once while another holds the lock.
    bool open(QString *errorText = nullptr, bool waitForLock = true);
    bool isOpen() const { return m_lockFd >= 0; }
    const QList<QByteArray> &lines() const { return m_lines; }
    // Appends the lines (no line ends in them) and syncs the file; false with
    // the reason, and then nothing of them counts.
    bool append(const QList<QByteArray> &lines, QString *errorText = nullptr);
    // Makes sure that appends of this many bytes find room on the disk: the
    // blocks are taken for the file now (beyond its end, which stays where
    // it is). false with the reason (a full disk) when they can't be; a file
    // system that can't take blocks ahead is taken at its word.
    bool reserve(qint64 bytes, QString *errorText = nullptr);

    QString path() const { return m_path; }
    // The id a line begins with.
    static QByteArray idOf(const QByteArray &line);

private:
    bool readLines(QString *errorText);
    // Rewrites the file with the lines of the last m_maxIds ids only.
    bool compact(QString *errorText);
    void close();

    QString m_path;
    int m_maxIds;
    int m_lockFd = -1;
    QList<QByteArray> m_lines;
};

// Where the memories of delivery lie: the folder "delivery" below the
// program folder, and in it one folder per caller of a server station.
namespace DeliveryFiles {

QString folder(const QString &appDir); // ends with "/"
// A call as a folder name: upper case, every character but letters, digits
// and "-" as "_"; empty for an empty call.
QString callerFolderName(const QByteArray &call);
// ends with "/"; empty for an empty call.
QString callerFolder(const QString &appDir, const QByteArray &call);

// A server's report about a caller's message refused for good, waiting in
// the caller's folder for its next mail package: "mail_RET" + the message's
// id + ".msg", a plain message by its prefix.
inline constexpr const char *kReportPrefix = "mail_RET";
QString reportName(const QByteArray &id);
// The reports waiting in a caller's folder (full paths, by name).
QStringList waitingReports(const QString &callerFolder);

} // namespace DeliveryFiles
