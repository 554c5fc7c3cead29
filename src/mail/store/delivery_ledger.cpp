/*
 * Keeps the delivery ledger file and the lock file beside it. open() drops any earlier lock, takes
 * an exclusive flock on the path plus ".lock", reads the complete lines into m_lines and compacts
 * when there are more than twice maxIds distinct ids. append() and reserve() refuse to work unless
 * open() succeeded. append() writes through O_APPEND and fsyncs, and it truncates the file back
 * when a write fails, so m_lines grows only with lines that are on disk. The DeliveryFiles
 * functions build the delivery folder, the caller folders and the report paths.
 */
#include "delivery_ledger.h"

#include "file_utils.h"
#include "private_files.h"
#include "program_folder.h"
#include "whole_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

constexpr const char *kLockSuffix = ".lock";

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool fail(QString *errorText, const QString &text)
{
    if (errorText)
        *errorText = text;
    return false;
}

} // namespace

DeliveryLedger::DeliveryLedger(const QString &path, int maxIds)
    : m_path(path)
    , m_maxIds(maxIds)
{
}

DeliveryLedger::~DeliveryLedger()
{
    close();
}

void DeliveryLedger::close()
{
    if (m_lockFd >= 0)
        ::close(m_lockFd); // the lock goes with it
    m_lockFd = -1;
}

QByteArray DeliveryLedger::idOf(const QByteArray &line)
{
    // The id runs up to the first space, e.g. "abc 12" gives "abc"; a line without a space is all
    // id.
    const qsizetype blank = line.indexOf(' ');
    return blank < 0 ? line : line.left(blank);
}

bool DeliveryLedger::open(QString *errorText, bool waitForLock)
{
    // Closing first means a second open releases the earlier lock and forgets the earlier lines.
    close();
    m_lines.clear();
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!MakePrivateFolder(folder))
        return fail(errorText, QStringLiteral("Can't make the folder %1").arg(folder));
    const QByteArray lockPath = QFile::encodeName(m_path + QLatin1String(kLockSuffix));
    // The lock sits on a separate file, so rewriting or replacing the ledger itself never touches
    // the file the lock is held on.
    const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(errorText, QStringLiteral("Can't open %1: %2").arg(QFile::decodeName(lockPath), systemError(errno)));
    int locked;
    // A signal interrupting the wait makes it retry; with waitForLock false, LOCK_NB makes flock
    // fail at once while another holder has the lock.
    do {
        locked = ::flock(fd, waitForLock ? LOCK_EX : LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        // errno is saved before ::close, which could overwrite it.
        const int error = errno;
        ::close(fd);
        return fail(errorText, QStringLiteral("Can't lock %1: %2").arg(QFile::decodeName(lockPath), systemError(error)));
    }
    m_lockFd = fd;
    if (!readLines(errorText)) {
        close();
        return false;
    }
    QSet<QByteArray> ids;
    for (const QByteArray &line : m_lines)
        ids.insert(idOf(line));
    // Compacted now and then, not at every open: each compaction writes the file anew.
    if (ids.size() > 2 * m_maxIds && !compact(errorText)) {
        close();
        return false;
    }
    return true;
}

bool DeliveryLedger::readLines(QString *errorText)
{
    QFile file(m_path);
    // A missing ledger counts as empty; the first append creates it.
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadWrite))
        return fail(errorText, QStringLiteral("Can't read %1: %2").arg(m_path, file.errorString()));
    const QByteArray content = file.readAll();
    // end is the position just after the last newline. For "a\nb" it is 2 and "b" is cut; with no
    // newline at all it is 0 and everything is cut.
    const qsizetype end = content.lastIndexOf('\n') + 1;
    if (end < content.size()) {
        // A crash cut the last line short: it never counted, and the next
        // line must not be appended to it.
        if (!file.resize(end))
            return fail(errorText, QStringLiteral("Can't repair %1: %2").arg(m_path, file.errorString()));
    }
    // Only the part up to end is split, and the empty pieces, such as the one after the last
    // newline, are skipped.
    for (const QByteArray &line : content.first(end).split('\n')) {
        if (!line.isEmpty())
            m_lines.append(line);
    }
    return true;
}

bool DeliveryLedger::compact(QString *errorText)
{
    // The ids by their last line, newest first; their lines keep their order.
    QSet<QByteArray> kept;
    // The walk runs from the newest line back, collecting distinct ids until maxIds of them are
    // kept. With maxIds 2 and line ids a, b, a, c, it keeps {c, a}; b's line goes, and the lines
    // a, a, c stay.
    for (qsizetype i = m_lines.size() - 1; i >= 0 && kept.size() < m_maxIds; --i)
        kept.insert(idOf(m_lines.at(i)));
    QList<QByteArray> lines;
    for (const QByteArray &line : std::as_const(m_lines)) {
        if (kept.contains(idOf(line)))
            lines.append(line);
    }
    // With no lines kept the file is written empty, without a newline.
    QByteArray content = lines.join('\n');
    if (!content.isEmpty())
        content += '\n';
    // Lines appended later go to the new file: were its name lost to a power
    // loss, they would go with it, so a compaction counts only when durable.
    if (!PrivateFiles::writeFileSynced(m_path, content, errorText).durable())
        return false;
    // The lines in memory change only after the durable write, so a failed compaction leaves them
    // as they were.
    m_lines = lines;
    return true;
}

bool DeliveryLedger::append(const QList<QByteArray> &lines, QString *errorText)
{
    if (m_lockFd < 0)
        return fail(errorText, QStringLiteral("%1 is not open").arg(m_path));
    if (lines.isEmpty())
        return true;
    // Checked before opening, so the folder is synced only when this append created the file,
    // which makes its name durable as well.
    const bool created = !QFileInfo::exists(m_path);
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(errorText, QStringLiteral("Can't write %1: %2").arg(m_path, systemError(errno)));
    // The size before writing is where a failed append is cut back to; if lseek fails, nothing is
    // truncated.
    const off_t before = ::lseek(fd, 0, SEEK_END);
    int error = WholeFile::writeAll(fd, lines.join('\n') + '\n');
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (error != 0 && before >= 0) {
        // Nothing of a failed append may count later, not even whole lines of it.
        if (::ftruncate(fd, before) == 0)
            ::fsync(fd);
    }
    // A failing close counts only when nothing failed before it, so the first error is the one
    // reported.
    if (::close(fd) != 0 && error == 0)
        error = errno;
    QString reason;
    if (error == 0 && created && !SyncFolder(QFileInfo(m_path).absolutePath(), &reason))
        return fail(errorText, QStringLiteral("Can't write %1: %2").arg(m_path, reason));
    if (error != 0)
        return fail(errorText, QStringLiteral("Can't write %1: %2").arg(m_path, systemError(error)));
    // Memory follows the file only after data and sync succeeded.
    m_lines += lines;
    return true;
}

bool DeliveryLedger::reserve(qint64 bytes, QString *errorText)
{
    if (m_lockFd < 0)
        return fail(errorText, QStringLiteral("%1 is not open").arg(m_path));
    const bool created = !QFileInfo::exists(m_path);
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(errorText, QStringLiteral("Can't write %1: %2").arg(m_path, systemError(errno)));
    int error = 0;
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0) {
        error = errno;
    } else if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, end, off_t(bytes)) != 0) {
        error = errno;
        // A file system that can't allocate ahead is not an error; the reservation is then simply
        // skipped.
        if (error == EOPNOTSUPP || error == ENOSYS)
            error = 0;
    }
    ::close(fd);
    QString reason;
    if (error == 0 && created && !SyncFolder(QFileInfo(m_path).absolutePath(), &reason))
        return fail(errorText, QStringLiteral("Can't write %1: %2").arg(m_path, reason));
    if (error != 0)
        return fail(errorText, QStringLiteral("Can't write %1: %2").arg(m_path, systemError(error)));
    return true;
}

namespace DeliveryFiles {

QString folder(const QString &appDir)
{
    return QDir(appDir).filePath(QStringLiteral("delivery")) + QLatin1Char('/');
}

QString callerFolderName(const QByteArray &call)
{
    // Trimmed and upper-cased, then every other character becomes "_", e.g. " dl1abc/p " gives
    // "DL1ABC_P". Bytes above ASCII become "_" as well.
    QString name = QString::fromLatin1(call.trimmed().toUpper());
    for (QChar &c : name) {
        const bool keep = (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                          || c == QLatin1Char('-');
        if (!keep)
            c = QLatin1Char('_');
    }
    return name;
}

QString callerFolder(const QString &appDir, const QByteArray &call)
{
    const QString name = callerFolderName(call);
    // An empty name gives an empty folder, which makes waitingReports return nothing.
    return name.isEmpty() ? QString() : folder(appDir) + name + QLatin1Char('/');
}

QString reportName(const QByteArray &id)
{
    // The id is put into the name as it is, without the mapping applied to calls.
    return QLatin1String(kReportPrefix) + QString::fromLatin1(id) + QStringLiteral(".msg");
}

QStringList waitingReports(const QString &callerFolder)
{
    QStringList paths;
    if (callerFolder.isEmpty())
        return paths;
    const QDir dir(callerFolder);
    // Only files matching the prefix and ".msg" are listed, sorted by name.
    for (const QString &name :
         dir.entryList({QLatin1String(kReportPrefix) + QStringLiteral("*.msg")}, QDir::Files, QDir::Name))
        paths << dir.filePath(name);
    return paths;
}

} // namespace DeliveryFiles
