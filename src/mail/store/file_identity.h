#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

class QFile;

// What tells a stored message file from another that later takes its name
// (a message deleted, the next one stored under its free number): its inode
// with the generation the file system gives each new use of an inode, when
// it was made and its size. A listing keeps it, so that a session sends and
// deletes only the very files it listed.
struct FileIdentity
{
    quint64 device = 0;
    quint64 inode = 0;
    quint32 generation = 0; // 0 where the file system keeps none
    qint64 bornNs = 0; // creation time, or the last change where the file system keeps none
    qint64 modifiedNs = 0;
    qint64 size = -1;

    bool operator==(const FileIdentity &) const = default;

    static std::optional<FileIdentity> ofPath(const QString &path);
    static std::optional<FileIdentity> ofDescriptor(int fd);
    // The same for a file listed before as `before`, at listedAtNs (the
    // wall clock): when the file's inode, birth, time and size are still
    // those, and it was born well before that listing, it is that file (one
    // that took its inode later was born later), and its generation is taken
    // without opening it. A listing of thousands of files so opens only the new.
    static std::optional<FileIdentity> ofListedPath(const QString &path, const FileIdentity &before,
                                                    qint64 listedAtNs);

    // Opens file (named already) for reading when it is still the file
    // listed; false with the reason when it is gone or another file has
    // taken its name.
    bool openListed(QFile &file, QString *errorText = nullptr) const;

    // A unique-id for the file named name (RFC 1939: 1 to 70 characters from
    // 0x21 to 0x7E): the same for the file as long as it lies there, across
    // sessions and restarts, and another for any other file, also for a copy
    // of the same message and for a file that takes a freed name.
    QByteArray uniqueId(const QString &name) const;
};
