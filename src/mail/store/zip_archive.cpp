#include "zip_archive.h"

#include "private_files.h"
#include "zip_library.h"

#include <QFile>
#include <QFileDevice>
#include <QFileInfo>

#include <algorithm>

namespace {

constexpr zip_uint32_t kDeflateLevel = 9;
constexpr qint64 kReadBlock = 64 * 1024;

// The end-of-central-directory record of an archive without entries.
constexpr char kEmptyArchive[22] = {'P', 'K', 5, 6};

bool fail(QString *errorText, const QString &text)
{
    if (errorText)
        *errorText = text;
    return false;
}

QString errorOf(const ZipLibrary &zipLib, zip_error_t *error)
{
    return QString::fromLocal8Bit(zipLib.errorStrerror(error));
}

bool addFile(const ZipLibrary &zipLib, zip_t *archive, const QString &path, const QByteArray &comment, QString *errorText)
{
    zip_source_t *source = zipLib.sourceFile(archive, QFile::encodeName(path).constData(), 0, -1);
    if (!source)
        return fail(errorText, QString::fromLocal8Bit(zipLib.strerror(archive)));
    // The bare name only: the store options strip drive, folder and dots.
    const QByteArray name = QFileInfo(path).fileName().toUtf8();
    const zip_int64_t index = zipLib.fileAdd(archive, name.constData(), source, ZIP_FL_ENC_GUESS);
    if (index < 0) {
        zipLib.sourceFree(source);
        return fail(errorText, QString::fromLocal8Bit(zipLib.strerror(archive)));
    }
    if (zipLib.setFileCompression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, kDeflateLevel) < 0)
        return fail(errorText, QString::fromLocal8Bit(zipLib.strerror(archive)));
    if (!comment.isEmpty()
        && zipLib.fileSetComment(archive, zip_uint64_t(index), comment.constData(),
                                zip_uint16_t(std::min<qsizetype>(comment.size(), 0xFFFF)), ZIP_FL_ENC_UTF_8) < 0)
        return fail(errorText, QString::fromLocal8Bit(zipLib.strerror(archive)));
    return true;
}

} // namespace

namespace ZipArchive {

bool writeArchive(const QStringList &files, const QString &target, QString *errorText, const QList<QByteArray> &comments)
{
    if (files.isEmpty())
        return PrivateFiles::writeFile(target, QByteArrayView(kEmptyArchive, sizeof kEmptyArchive), errorText);
    // libzip writes the archive beside the file it opens and renames it over
    // that file, keeping its mode: opened on a fresh owner-only file, the
    // archive is owner-only from its first byte.
    const ZipLibrary *lib = ZipLibrary::get(errorText);
    if (!lib)
        return false;
    const ZipLibrary &zipLib = *lib;
    const QString folder = QFileInfo(target).absolutePath();
    const QString temporary = PrivateFiles::createTemporary(folder, errorText);
    if (temporary.isEmpty())
        return false;
    int code = 0;
    zip_t *archive = zipLib.open(QFile::encodeName(temporary).constData(), ZIP_TRUNCATE, &code);
    if (!archive) {
        zip_error_t error;
        zipLib.errorInitWithCode(&error, code);
        fail(errorText, errorOf(zipLib, &error));
        zipLib.errorFini(&error);
        QFile::remove(temporary);
        return false;
    }
    for (qsizetype i = 0; i < files.size(); ++i) {
        if (!addFile(zipLib, archive, files.at(i), comments.value(i), errorText)) {
            zipLib.discard(archive);
            QFile::remove(temporary);
            return false;
        }
    }
    // The files are read, deflated and written here.
    if (zipLib.close(archive) < 0) {
        fail(errorText, QString::fromLocal8Bit(zipLib.strerror(archive)));
        zipLib.discard(archive);
        QFile::remove(temporary);
        return false;
    }
    if (!PrivateFiles::replaceWith(temporary, target, errorText)) {
        QFile::remove(temporary);
        return false;
    }
    return true;
}

QString entryLeafName(const QString &entryName)
{
    const qsizetype slash = std::max(entryName.lastIndexOf(QLatin1Char('/')), entryName.lastIndexOf(QLatin1Char('\\')));
    QString leaf = slash < 0 ? entryName : entryName.mid(slash + 1);
    if (leaf.size() >= 2 && leaf.at(1) == QLatin1Char(':') && leaf.at(0).isLetter())
        leaf.remove(0, 2);
    if (leaf.isEmpty() || leaf == QLatin1String(".") || leaf == QLatin1String(".."))
        return {};
    for (QChar c : leaf) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return {};
    }
    return leaf;
}

} // namespace ZipArchive

ZipReader::~ZipReader()
{
    if (m_zip)
        m_lib->discard(m_zip);
}

bool ZipReader::open(const QString &path, const ZipLimits &limits, QString *errorText)
{
    if (m_zip) {
        m_lib->discard(m_zip);
        m_zip = nullptr;
    }
    m_count = 0;
    m_lib = ZipLibrary::get(errorText);
    if (!m_lib)
        return false;
    const ZipLibrary &zipLib = *m_lib;
    int code = 0;
    zip_t *archive = zipLib.open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
    if (!archive) {
        zip_error_t error;
        zipLib.errorInitWithCode(&error, code);
        const QString text = errorOf(zipLib, &error);
        zipLib.errorFini(&error);
        return fail(errorText, text);
    }
    m_zip = archive;
    const zip_int64_t count = zipLib.getNumEntries(archive, 0);
    if (count < 0 || count > limits.maxEntries)
        return fail(errorText, QStringLiteral("The package holds too many entries (%1)").arg(count));
    // Checked before anything is unpacked; extract() holds every entry to
    // the size it declares here.
    qint64 total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        if (zipLib.statIndex(archive, zip_uint64_t(i), 0, &stat) < 0 || !(stat.valid & ZIP_STAT_SIZE))
            return fail(errorText, QString::fromLocal8Bit(zipLib.strerror(archive)));
        if (stat.size > zip_uint64_t(limits.maxUnpackedSize - total))
            return fail(errorText, QStringLiteral("The package unpacks to more than %1 bytes").arg(limits.maxUnpackedSize));
        total += qint64(stat.size);
    }
    m_count = count;
    return true;
}

QString ZipReader::entryName(qint64 index) const
{
    if (!m_zip || index < 0 || index >= m_count)
        return {};
    const char *name = m_lib->getName(m_zip, zip_uint64_t(index), ZIP_FL_ENC_GUESS);
    return name ? QString::fromUtf8(name) : QString();
}

QByteArray ZipReader::entryComment(qint64 index) const
{
    if (!m_zip || index < 0 || index >= m_count)
        return {};
    zip_uint32_t length = 0;
    const char *comment = m_lib->fileGetComment(m_zip, zip_uint64_t(index), &length, ZIP_FL_ENC_RAW);
    return comment ? QByteArray(comment, qsizetype(length)) : QByteArray();
}

bool ZipReader::extract(qint64 index, QIODevice &out, QString *errorText) const
{
    if (!m_zip || index < 0 || index >= m_count)
        return fail(errorText, QStringLiteral("No such entry"));
    zip_stat_t stat;
    if (m_lib->statIndex(m_zip, zip_uint64_t(index), 0, &stat) < 0 || !(stat.valid & ZIP_STAT_SIZE))
        return fail(errorText, QString::fromLocal8Bit(m_lib->strerror(m_zip)));
    zip_file_t *file = m_lib->fopenIndex(m_zip, zip_uint64_t(index), 0);
    if (!file)
        return fail(errorText, QString::fromLocal8Bit(m_lib->strerror(m_zip)));
    const qint64 declared = qint64(stat.size);
    QByteArray block(kReadBlock, Qt::Uninitialized);
    qint64 total = 0;
    bool ok = true;
    for (;;) {
        const zip_int64_t read = m_lib->fread(file, block.data(), zip_uint64_t(block.size()));
        if (read < 0) {
            ok = fail(errorText, QString::fromLocal8Bit(m_lib->fileStrerror(file)));
            break;
        }
        if (read == 0)
            break;
        total += read;
        if (total > declared) {
            ok = fail(errorText, QStringLiteral("A package entry is larger than it says"));
            break;
        }
        // A file gets the system's own words on a failure (a full disk).
        auto *file = qobject_cast<QFileDevice *>(&out);
        const QString reason = file ? PrivateFiles::writeThrough(*file, QByteArrayView(block.constData(), read))
                               : out.write(block.constData(), read) == read ? QString()
                                                                            : out.errorString();
        if (!reason.isEmpty()) {
            ok = fail(errorText, reason);
            break;
        }
    }
    m_lib->fclose(file);
    if (ok && total != declared)
        ok = fail(errorText, QStringLiteral("A package entry is shorter than it says"));
    return ok;
}
