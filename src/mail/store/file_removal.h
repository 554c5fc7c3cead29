#pragma once

#include <QString>
#include <QStringList>

// Removing files of the program's folders, for the message store and the
// session's work files alike.
namespace FileRemoval {

// Deletes path when it is there: a write-protected file too, and a link
// itself, never what it points to. A folder stays. Failures are silent.
void deleteFileIfExists(const QString &path);
// Deletes the files of folder that match mask ("*.msg"); subfolders are
// neither touched nor searched. Failures are silent.
void deleteFilesInFolder(const QString &folder, const QString &mask);
// The same for the files that match any of masks, the folder listed once.
void deleteFilesInFolder(const QString &folder, const QStringList &masks);

} // namespace FileRemoval
