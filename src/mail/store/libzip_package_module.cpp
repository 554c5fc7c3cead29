/*
 * Writes and reads zip packages with libzip behind the PackageModule interface. writeArchive opens
 * the target truncated and adds each file under its bare name, deflated at level 9 with an
 * optional entry comment; libzip reads, packs and writes the files only in zip_close, and any
 * failure discards the archive. openArchive opens read-only and refuses a package whose entry
 * count or summed declared sizes pass the given limits, then hands the open archive to a
 * LibzipReading that owns it until destroyed. Its extract streams one entry in 64 KiB blocks to a
 * caller's writer and holds it to the declared size. Every failure returns false or null, with the
 * reason through an optional errorText.
 */
#include "libzip_package_module.h"

#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <algorithm>
#include <memory>

namespace {

constexpr zip_uint32_t kDeflateLevel = 9;
constexpr qint64 kReadBlock = 64 * 1024;

// Puts the reason where the caller asked for one and returns false, so each failure path is a
// single return fail(...).
bool fail(QString *errorText, const QString &text)
{
    if (errorText)
        *errorText = text;
    return false;
}

// zip_open reports failure only as a code, so the code is turned into text through a temporary
// zip_error_t that is finished again before returning.
QString errorOfCode(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromLocal8Bit(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

QString errorOf(zip_t *archive)
{
    return QString::fromLocal8Bit(zip_strerror(archive));
}

bool addFile(zip_t *archive, const QString &path, const QByteArray &comment, QString *errorText)
{
    // Start 0 and length -1 take the whole file; it is read only when the archive is closed.
    zip_source_t *source = zip_source_file(archive, QFile::encodeName(path).constData(), 0, -1);
    if (!source)
        return fail(errorText, errorOf(archive));
    // The bare name only: the store options strip drive, folder and dots.
    const QByteArray name = QFileInfo(path).fileName().toUtf8();
    const zip_int64_t index = zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_GUESS);
    // The archive takes the source only when the add succeeds, so on failure it is freed here.
    if (index < 0) {
        zip_source_free(source);
        return fail(errorText, errorOf(archive));
    }
    if (zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, kDeflateLevel) < 0)
        return fail(errorText, errorOf(archive));
    // The comment length field is 16 bits, so a longer comment is cut at 65535 bytes; an empty
    // comment sets none.
    if (!comment.isEmpty()
        && zip_file_set_comment(archive, zip_uint64_t(index), comment.constData(),
                                zip_uint16_t(std::min<qsizetype>(comment.size(), 0xFFFF)), ZIP_FL_ENC_UTF_8) < 0)
        return fail(errorText, errorOf(archive));
    return true;
}

// Owns the opened archive and discards it unsaved on destruction; indexes run from 0 to count - 1,
// and one outside that gives an empty name or comment and a failed extract.
class LibzipReading final : public PackageReading
{
public:
    LibzipReading(zip_t *archive, qint64 count)
        : m_zip(archive)
        , m_count(count)
    {
    }
    ~LibzipReading() override { zip_discard(m_zip); }
    LibzipReading(const LibzipReading &) = delete;
    LibzipReading &operator=(const LibzipReading &) = delete;

    qint64 count() const override { return m_count; }

    QString entryName(qint64 index) const override
    {
        if (index < 0 || index >= m_count)
            return {};
        const char *name = zip_get_name(m_zip, zip_uint64_t(index), ZIP_FL_ENC_GUESS);
        return name ? QString::fromUtf8(name) : QString();
    }

    QByteArray entryComment(qint64 index) const override
    {
        if (index < 0 || index >= m_count)
            return {};
        zip_uint32_t length = 0;
        // Raw bytes with the length libzip gives; an entry without a comment yields an empty
        // array.
        const char *comment = zip_file_get_comment(m_zip, zip_uint64_t(index), &length, ZIP_FL_ENC_RAW);
        return comment ? QByteArray(comment, qsizetype(length)) : QByteArray();
    }

    // write takes each block and returns an empty string to go on or a reason that stops the
    // extraction and becomes the error.
    bool extract(qint64 index, const std::function<QString(QByteArrayView)> &write, QString *errorText) const override
    {
        if (index < 0 || index >= m_count)
            return fail(errorText, QStringLiteral("No such entry"));
        zip_stat_t stat;
        if (zip_stat_index(m_zip, zip_uint64_t(index), 0, &stat) < 0 || !(stat.valid & ZIP_STAT_SIZE))
            return fail(errorText, errorOf(m_zip));
        zip_file_t *file = zip_fopen_index(m_zip, zip_uint64_t(index), 0);
        if (!file)
            return fail(errorText, errorOf(m_zip));
        // openArchive already summed these declared sizes against the unpacked limit.
        const qint64 declared = qint64(stat.size);
        QByteArray block(kReadBlock, Qt::Uninitialized);
        qint64 total = 0;
        bool ok = true;
        for (;;) {
            const zip_int64_t read = zip_fread(file, block.data(), zip_uint64_t(block.size()));
            if (read < 0) {
                ok = fail(errorText, QString::fromLocal8Bit(zip_file_strerror(file)));
                break;
            }
            if (read == 0)
                break;
            total += read;
            // Stops as soon as more arrives than declared: declared 100 000, blocks of 65 536 and
            // 65 536 give 131 072 and end here, before the second block is written.
            if (total > declared) {
                ok = fail(errorText, QStringLiteral("A package entry is larger than it says"));
                break;
            }
            const QString reason = write(QByteArrayView(block.constData(), read));
            if (!reason.isEmpty()) {
                ok = fail(errorText, reason);
                break;
            }
        }
        // Closed on every path once opened, before the length check.
        zip_fclose(file);
        // A short entry only shows once zip_fread returns 0.
        if (ok && total != declared)
            ok = fail(errorText, QStringLiteral("A package entry is shorter than it says"));
        return ok;
    }

private:
    zip_t *m_zip;
    qint64 m_count;
};

} // namespace

bool LibzipPackageModule::writeArchive(const QStringList &files, const QList<QByteArray> &comments,
                                       const QString &target, QString *errorText)
{
    // libzip writes the archive beside the file it opens and renames it over
    // that file, keeping its mode.
    int code = 0;
    // ZIP_TRUNCATE starts the package empty even when the target already holds one.
    zip_t *archive = zip_open(QFile::encodeName(target).constData(), ZIP_TRUNCATE, &code);
    if (!archive)
        return fail(errorText, errorOfCode(code));
    for (qsizetype i = 0; i < files.size(); ++i) {
        // comments.value gives an empty comment where comments is shorter than files.
        if (!addFile(archive, files.at(i), comments.value(i), errorText)) {
            zip_discard(archive);
            return false;
        }
    }
    // The files are read, deflated and written here.
    if (zip_close(archive) < 0) {
        // A failed close leaves the handle open, so it is still discarded after the reason is
        // taken from it.
        fail(errorText, errorOf(archive));
        zip_discard(archive);
        return false;
    }
    return true;
}

std::unique_ptr<PackageReading> LibzipPackageModule::openArchive(const QString &path, const ZipLimits &limits,
                                                                 QString *errorText)
{
    int code = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
    if (!archive) {
        fail(errorText, errorOfCode(code));
        return nullptr;
    }
    // Discarded on every early return; handed to the reading at the end.
    std::unique_ptr<zip_t, decltype(&zip_discard)> opened(archive, &zip_discard);
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0 || count > limits.maxEntries) {
        fail(errorText, QStringLiteral("The package holds too many entries (%1)").arg(count));
        return nullptr;
    }
    // Checked before anything is unpacked; extract() holds every entry to
    // the size it declares here.
    qint64 total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        if (zip_stat_index(archive, zip_uint64_t(i), 0, &stat) < 0 || !(stat.valid & ZIP_STAT_SIZE)) {
            fail(errorText, errorOf(archive));
            return nullptr;
        }
        // Compared against the room left instead of adding first, so a huge declared size can't
        // overflow total: limit 1000, total 900, an entry of 150 is more than 100 and refused.
        if (stat.size > zip_uint64_t(limits.maxUnpackedSize - total)) {
            fail(errorText, QStringLiteral("The package unpacks to more than %1 bytes").arg(limits.maxUnpackedSize));
            return nullptr;
        }
        total += qint64(stat.size);
    }
    // release hands the archive to the reading, whose destructor discards it; the guard frees
    // nothing now.
    return std::make_unique<LibzipReading>(opened.release(), count);
}
