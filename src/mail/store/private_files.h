#pragma once

#include "whole_file.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include <optional>

class QFile;
class QFileDevice;

// Writing the files of the mail exchange: packages, work files and unpacked
// messages. They may hold passwords (the login file) or the user's mail, so
// each is created readable by the owner only (0600) from its first byte, and
// written whole (WholeFile): a reader never sees half a file, a failure
// leaves the old file, and a link lying at the target's name is replaced,
// never followed.
namespace PrivateFiles {

// The temporary files made here are WholeFile's (WholeFile::kTemporaryMask).

// The whole content of path; nullopt with the reason when it can't be read.
// missing: set when that is only because no file is there (ENOENT).
std::optional<QByteArray> readFile(const QString &path, QString *errorText = nullptr, bool *missing = nullptr);
// The bytes as the whole content of target (created or replaced).
bool writeFile(const QString &target, QByteArrayView bytes, QString *errorText = nullptr);
// The same, durable before it returns: content and folder entry synced.
// NotDurable (with the reason) when only the folder's sync failed: the new
// content is there; the caller decides what that is worth.
WholeFile::Outcome writeFileSynced(const QString &target, QByteArrayView bytes, QString *errorText = nullptr);
// Copies source to target (created or replaced). false when the source is
// missing (errorText then stays empty) or a step fails.
bool copyFile(const QString &source, const QString &target, QString *errorText = nullptr);
// Writes source XORed with the keystream of key to target (created or
// replaced). A missing source gives kCipherInputMissingText.
bool codeFile(const QString &source, const QString &target, quint64 key, QString *errorText = nullptr);
// Renames source to target, replacing a file (or link) at target.
bool replaceWith(const QString &source, const QString &target, QString *errorText = nullptr);

// Writes all of bytes to the open file through its descriptor, past Qt's
// buffer (which must be empty): a failure gives the system's own words (a
// full disk is "No space left on device", where Qt may only say "Unknown
// error"). Empty, or the reason.
QString writeThrough(QFileDevice &out, QByteArrayView bytes);
// The system's own words at the end of a reason given here ("Can't write
// <path>: No space left on device"): what a peer may read, without a path.
QString systemWords(const QString &reason);

// A new empty file of the folder, owner only, under a hidden name that no
// "*.msg" listing sees; its path, or empty with the system's reason. Open it to write
// without truncating it (QIODevice::Append): ext4 writes a file out at close
// once it was truncated, even from empty, which costs more than the write.
QString createTemporary(const QString &folder, QString *errorText = nullptr);
// The same, open to write (unbuffered) in file (which then knows no name);
// its path, or empty with the system's reason.
QString openTemporary(const QString &folder, QFile &file, QString *errorText = nullptr);

} // namespace PrivateFiles
