#include "message_digest.h"

#include "message_reader.h"

#include <QCryptographicHash>
#include <QFile>

#include <algorithm>

namespace {

constexpr qsizetype kDigestBytes = MessageDigest::kHexLength / 2;
constexpr qsizetype kPartBytes = 256 * 1024;

QByteArray idOf(QCryptographicHash &hash)
{
    return hash.result().first(kDigestBytes).toHex();
}

// The raw bytes' id, for a file that can't be decoded; size: what was
// decoded before (at least the file's size).
std::optional<MessageScan> scanRaw(QFile &file, qint64 size, QString *errorText)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.seek(0) || !hash.addData(&file)) {
        if (errorText)
            *errorText = QStringLiteral("Can't read %1: %2").arg(file.fileName(), file.errorString());
        return std::nullopt;
    }
    MessageScan scan;
    scan.id = idOf(hash);
    scan.size = std::max(size, file.size());
    scan.decoded = false;
    return scan;
}

} // namespace

namespace MessageDigest {

QByteArray of(QByteArrayView content)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(content);
    return idOf(hash);
}

bool isWellFormed(QByteArrayView id)
{
    return id.size() == kHexLength
           && std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

} // namespace MessageDigest

std::optional<MessageScan> ScanMessageFile(const QString &path, MessageFileKind kind, qsizetype headBytes,
                                           QString *errorText, qint64 maxBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (errorText)
            *errorText = QStringLiteral("Can't read %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    MessageReader reader;
    if (!reader.start(file, kind))
        return scanRaw(file, 0, errorText);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    MessageScan scan;
    QByteArray part;
    while (!reader.atEnd()) {
        part.clear();
        if (!reader.read(part, kPartBytes))
            return scanRaw(file, scan.size, errorText);
        if (scan.size + part.size() > maxBytes)
            return scanRaw(file, scan.size + part.size(), errorText);
        hash.addData(part);
        scan.size += part.size();
        if (scan.head.size() < headBytes)
            scan.head += QByteArrayView(part).first(std::min(part.size(), headBytes - scan.head.size()));
    }
    scan.id = idOf(hash);
    return scan;
}
