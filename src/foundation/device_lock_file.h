#pragma once

#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <optional>

// The lock file that the programs sharing the UUCP convention (Qt's serial
// port among them) keep for a device they hold: LCK..<name> in the first lock
// folder there is to use, the holder's process number on its first line.
// Such a file outlives a killed holder; its owner, or root, may clear it.
class DeviceLockFile
{
public:
    // The folders in the order Qt's serial port tries them.
    static const QStringList &lockFolders();
    // Where the lock file of a device lies, whether or not there is one.
    static QString pathFor(const QString &devicePath, const QStringList &folders = lockFolders());
    // The device's lock file as it stands, or none.
    static std::optional<DeviceLockFile> of(const QString &devicePath);
    static std::optional<DeviceLockFile> read(const QString &lockPath);

    const QString &path() const { return m_path; }
    qint64 holderPid() const { return m_pid; }
    uid_t owner() const { return m_owner; }
    QString ownerName() const;
    // Whether the process the file names still runs.
    bool holderAlive() const;
    // Whether this user may take the file away: a program of its own
    // clears a stale one by itself; another user's stays in its way.
    bool removableBy(uid_t uid) const;

private:
    QString m_path;
    qint64 m_pid = 0;
    uid_t m_owner = 0;
    bool m_folderWritable = false;
    bool m_folderSticky = false;
    uid_t m_folderOwner = 0;
};
