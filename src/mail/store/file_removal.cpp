#include "file_removal.h"

#include "file_utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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
    const QDir dir(folder);
    // System brings dangling links into the list, so they go too.
    const QFileInfoList entries =
        dir.entryInfoList({mask}, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries)
        deleteFileIfExists(dir.filePath(entry.fileName()));
}

} // namespace FileRemoval
