/*
 * Packs files into zip archives and reads them back through the package module, which is looked up
 * on each call rather than kept. writeArchive sends a non-empty file list to the module, which
 * writes into a fresh temporary file in the target's folder; that file is moved over the target
 * only when the write succeeded, and is removed otherwise. An empty list is written directly as
 * the bare end record, without the module. entryLeafName reduces a peer's entry name to a bare
 * file name. ZipReader::open must succeed before the other members give anything: until then
 * entryName and entryComment return empty values and extract fails.
 */
#include "zip_archive.h"

#include "private_files.h"
#include "package_module.h"
#include "program_module.h"

#include <QFile>
#include <QFileDevice>
#include <QFileInfo>

#include <algorithm>

namespace {

// The end-of-central-directory record of an archive without entries.
constexpr char kEmptyArchive[22] = {'P', 'K', 5, 6};

// Sets the reason only when the caller asked for one, and returns false so that a caller can write
// "return fail(...)".
bool fail(QString *errorText, const QString &text)
{
    if (errorText)
        *errorText = text;
    return false;
}

// Null when the module can't be had; its reason is then in *errorText.
PackageModule *packages(QString *errorText)
{
    return PackageModule::module().get<PackageModule>(errorText);
}

} // namespace

namespace ZipArchive {

bool writeArchive(const QStringList &files, const QString &target, QString *errorText, const QList<QByteArray> &comments)
{
    // No module is needed here, so an empty package can be written even when libzip can't be
    // loaded.
    if (files.isEmpty())
        return PrivateFiles::writeFile(target, QByteArrayView(kEmptyArchive, sizeof kEmptyArchive), errorText);
    // libzip writes the archive beside the file it opens and renames it over
    // that file, keeping its mode: opened on a fresh owner-only file, the
    // archive is owner-only from its first byte.
    PackageModule *module = packages(errorText);
    if (!module)
        return false;
    const QString folder = QFileInfo(target).absolutePath();
    const QString temporary = PrivateFiles::createTemporary(folder, errorText);
    if (temporary.isEmpty())
        return false;
    // Short-circuit: replaceWith runs only after a successful write, and a failure of either
    // removes the temporary and leaves target untouched.
    if (!module->writeArchive(files, comments, temporary, errorText)
        || !PrivateFiles::replaceWith(temporary, target, errorText)) {
        QFile::remove(temporary);
        return false;
    }
    return true;
}

QString entryLeafName(const QString &entryName)
{
    // Whichever separator comes last wins, and -1 means there is none; "a/b\\c.msg" gives "c.msg".
    const qsizetype slash = std::max(entryName.lastIndexOf(QLatin1Char('/')), entryName.lastIndexOf(QLatin1Char('\\')));
    QString leaf = slash < 0 ? entryName : entryName.mid(slash + 1);
    // A drive survives only when no separator follows it, as in "C:x.msg", which gives "x.msg".
    if (leaf.size() >= 2 && leaf.at(1) == QLatin1Char(':') && leaf.at(0).isLetter())
        leaf.remove(0, 2);
    // "dir/.." ends as "..", which is refused here.
    if (leaf.isEmpty() || leaf == QLatin1String(".") || leaf == QLatin1String(".."))
        return {};
    for (QChar c : leaf) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return {};
    }
    return leaf;
}

} // namespace ZipArchive

ZipReader::ZipReader() = default;
ZipReader::~ZipReader() = default;

bool ZipReader::open(const QString &path, const ZipLimits &limits, QString *errorText)
{
    // Cleared first, so a failed reopen leaves a reader that reports zero entries.
    m_archive.reset();
    m_count = 0;
    PackageModule *module = packages(errorText);
    if (!module)
        return false;
    m_archive = module->openArchive(path, limits, errorText);
    if (!m_archive)
        return false;
    m_count = m_archive->count();
    return true;
}

QString ZipReader::entryName(qint64 index) const
{
    return m_archive ? m_archive->entryName(index) : QString();
}

QByteArray ZipReader::entryComment(qint64 index) const
{
    return m_archive ? m_archive->entryComment(index) : QByteArray();
}

bool ZipReader::extract(qint64 index, QIODevice &out, QString *errorText) const
{
    if (!m_archive)
        return fail(errorText, QStringLiteral("No such entry"));
    // A file gets the system's own words on a failure (a full disk).
    auto *file = qobject_cast<QFileDevice *>(&out);
    return m_archive->extract(
        index,
        [&](QByteArrayView piece) {
            if (file)
                return PrivateFiles::writeThrough(*file, piece);
            return out.write(piece.constData(), piece.size()) == piece.size() ? QString() : out.errorString();
        },
        errorText);
}
