#include "file_removal.h"

#include "file_utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <dirent.h>

namespace FileRemoval {

void deleteFileIfExists(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return;
    if (info.isDir() && !info.isSymLink())
        return;
    // A write-protected file: open it up and try once more.
    const bool removed = QFile::remove(path) || info.isSymLink()
                         || (QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner) && QFile::remove(path));
    // Its number may be the first free one again.
    if (removed)
        ForgetFreeNumbers(info.absolutePath());
}

void deleteFilesInFolder(const QString &folder, const QString &mask)
{
    deleteFilesInFolder(folder, QStringList{mask});
}

void deleteFilesInFolder(const QString &folder, const QStringList &masks)
{
    // A folder of thousands of messages is looked through at every start:
    // its names are read as the system gives them, and a name is held
    // against a mask only when it begins as the mask does. Letter case
    // counts for neither (as with QDir's name filters).
    struct Mask
    {
        QByteArray prefix; // up to the first wildcard
        QRegularExpression pattern;
    };
    QList<Mask> matchers;
    for (const QString &mask : masks) {
        static const QRegularExpression wildcard(QStringLiteral("[*?\\\\[]"));
        const qsizetype literal = mask.indexOf(wildcard);
        matchers.append({QFile::encodeName(literal < 0 ? mask : mask.left(literal)), QRegularExpression::fromWildcard(mask, Qt::CaseInsensitive)});
    }
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return;
    QStringList matching;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArrayView name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        for (const Mask &m : std::as_const(matchers)) {
            if (name.size() < m.prefix.size() || qstrnicmp(name.data(), m.prefix.constData(), m.prefix.size()) != 0)
                continue;
            const QString decoded = QFile::decodeName(entry->d_name);
            if (m.pattern.match(decoded).hasMatch()) {
                matching.append(decoded);
                break;
            }
        }
    }
    ::closedir(dir);
    const QDir folderDir(folder);
    // A folder of that name stays (deleteFileIfExists leaves folders alone).
    for (const QString &name : std::as_const(matching))
        deleteFileIfExists(folderDir.filePath(name));
}

} // namespace FileRemoval
