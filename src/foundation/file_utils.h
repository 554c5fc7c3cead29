#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// File and folder routines of the program. Paths are local file names; a
// folder argument may end in "/" or not.

// The machine value that keys the stored passwords: the first 8 hex digits of
// the machine id as a 32-bit number, 0 when it cannot be read.
quint32 GetVolumeSerialNumber(const QString &machineIdFile = QStringLiteral("/etc/machine-id"));

// Copies source to target (created or replaced). The target is replaced only
// by a complete copy. false when the source does not exist or any step fails.
bool CopyFileBlockwise(const QString &source, const QString &target);

// Size in bytes of the file or folder entry, -1 when there is none.
qint64 GetFileSizeByName(const QString &path);

// Takes the first free name prefix + N + extension (N = 1, 2, 3, ...) in the
// folder by creating it, empty and exclusively, so two threads or processes
// never get the same name. The result is the name without the folder, empty
// when no file could be created (missing folder, no right to write).
// The next free number is remembered per folder, prefix and extension, so
// the cost does not grow with the folder; a number freed by another program
// is found again within a second, one freed by this program at once (it
// calls ForgetFreeNumbers).
QString GetFreeNumberedFileName(const QString &folder, const QString &prefix, const QString &extension);

// Moves a finished file into the folder under the first free name prefix + N +
// extension without ever replacing a file, so no reader sees half a file and
// two writers never share a number. Returns the new name without the folder,
// empty on failure (the source then stays where it was), with the errno in
// *error when given (EXDEV: the folder lies on another file system).
QString RenameToFreeNumberedFileName(const QString &sourceFile, const QString &folder, const QString &prefix,
                                     const QString &extension, int *error = nullptr);

// Whether a file can be renamed from one path to the other: both lie on one
// mounted file system (a bind mount counts as a mount of its own, as the
// rename sees it). Paths that can't be looked at count as apart.
bool OnSameMount(const QString &path, const QString &otherPath);

// Renames a file unless the new name is taken (then false, errno EEXIST),
// also where the file system has no no-replace rename.
bool RenameWithoutReplacing(const QString &from, const QString &to);

// Makes the file's contents and the folder's entries durable (fsync), so a
// power loss after the call cannot take back what was written or renamed.
// Called where the program takes over responsibility for a message. On
// failure false, with the errno's text in *error when given.
bool SyncFile(const QString &path, QString *error = nullptr);
bool SyncFolder(const QString &folder, QString *error = nullptr);

// A file of the folder was deleted: the next numbered name is looked for
// from 1 again. The delete routines here call it themselves.
void ForgetFreeNumbers(const QString &folder);

// Creates every missing level of the path; true when the folder exists afterwards.
bool ForceDirectoriesEx(const QString &path);

void DeleteFileIfExists(const QString &path);

// Deletes the files of the folder that match the mask ("*.msg"); subfolders
// are neither deleted nor searched. Failures are silent.
void DeleteFilesInDir(const QString &folder, const QString &mask);

// Appends folder + name of every entry of the folder that matches the mask,
// files and folders alike, sorted by name without regard to letter case.
// Nothing happens when folder or mask is empty.
void FindFilesToList(const QString &folder, const QString &mask, QStringList &list);
