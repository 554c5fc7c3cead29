#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>
#include <optional>

class PackageReading;

// What an archive from a peer may hold before anything of it is unpacked.
struct ZipLimits
{
    qint64 maxEntries = 10000;
    qint64 maxUnpackedSize = qint64(256) * 1024 * 1024; // all entries together
};

// The zip archives of the mail packages (libzip, in the package module of
// package_module.h): entries under bare file names, deflated at level 9.
namespace ZipArchive {

// Writes an archive of the files to target (created or replaced, owner
// only), in the given order, each entry named by the file's bare name (no
// drive, no folder). Each file is read and deflated a piece at a time, so
// the archive is never held in memory, however many files it takes. No file
// gives the empty archive (its end record alone), which every zip reader
// opens. comments: the comment of each file's entry, by the files' order
// (none when empty or missing). false with the reason; target is then left
// as it was.
bool writeArchive(const QStringList &files, const QString &target, QString *errorText = nullptr,
                  const QList<QByteArray> &comments = {});

// The leaf name under which an entry named by a peer may be unpacked: the part
// after the last "/" or "\" with any drive ("C:") removed; empty when that is
// no usable file name (empty, "." or "..", control characters); the entry
// is then refused.
QString entryLeafName(const QString &entryName);

} // namespace ZipArchive

// Reads one archive: its entries in archive order and their bytes.
class ZipReader
{
public:
    ZipReader();
    ~ZipReader();
    ZipReader(const ZipReader &) = delete;
    ZipReader &operator=(const ZipReader &) = delete;

    // Opens the archive and checks it against the limits (entry count, the
    // sizes its entries declare); false with the reason (also when the
    // package module can't be loaded).
    bool open(const QString &path, const ZipLimits &limits, QString *errorText = nullptr);
    qint64 count() const { return m_count; }
    // The entry's name as stored (UTF-8, or code page 437 when not flagged).
    QString entryName(qint64 index) const;
    // The entry's comment as stored; empty when it has none.
    QByteArray entryComment(qint64 index) const;
    // Writes the entry's bytes to out; false with the reason for a damaged
    // entry or one that inflates beyond the size it declares.
    bool extract(qint64 index, QIODevice &out, QString *errorText = nullptr) const;

private:
    std::unique_ptr<PackageReading> m_archive; // set by open()
    qint64 m_count = 0;
};
