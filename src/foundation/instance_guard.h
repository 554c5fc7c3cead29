#pragma once

#include <QString>

// Lets one process run per program folder: a second start on the same folder
// is refused, whatever the executable is called (two instances on one folder
// would write one log, one settings.ini and one set of mail folders), while a
// copy working on another folder runs beside it. An exclusive lock on a file
// named "TOVmail[xxxx]" (xxxx: the CRC-16 of the folder) in the runtime
// folder; the system drops the lock with the process, however it ends.
class InstanceGuard
{
public:
    static constexpr const char *kAlreadyStartedText = "TOVmail has already started!";

    // "TOVmail[" + the CRC-16 of the folder's path as four upper-case hex
    // digits + "]". Links in the path are resolved, so a folder reached
    // through a link is the same folder.
    static QString mutexName(const QString &programFolder);

    // Where the instance on programFolder stands among the instances running
    // now, in the order they started: 0 for the first (or when it is not
    // running), 1 for the next... Read from the system's table of locks,
    // taking none, so an instance that starts meanwhile is never refused.
    static int rankAmongRunning(const QString &programFolder);

    InstanceGuard() = default;
    ~InstanceGuard();
    InstanceGuard(const InstanceGuard &) = delete;
    InstanceGuard &operator=(const InstanceGuard &) = delete;

    // InitInstanceMutex: false when another process holds the same name. When
    // the lock file can't be made at all the start goes on unguarded (held() false).
    bool InitInstanceMutex(const QString &programFolder);
    // FinalizeInstanceMutex: releases the lock (also done at destruction).
    void FinalizeInstanceMutex();

    bool held() const { return m_fd >= 0; }
    QString name() const { return m_name; }
    QString lockFilePath() const { return m_lockFilePath; }

private:
    int m_fd = -1;
    QString m_name;
    QString m_lockFilePath;
};
