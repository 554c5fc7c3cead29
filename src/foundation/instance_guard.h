#pragma once

#include <QString>

// Lets one process run per program path: a second start through the same
// path is refused, a copy in another folder runs beside it. An exclusive
// lock on a file named "TOVmail[xxxx]" (xxxx: the CRC-16 of the path) in the
// runtime folder; the system drops the lock with the process, however it ends.
class InstanceGuard
{
public:
    static constexpr const char *kAlreadyStartedText = "TOVmail has already started!";

    // "TOVmail[" + the path's CRC-16 as four upper-case hex digits + "]".
    static QString mutexName(const QString &programPath);
    // The program path the guard is keyed on: the program folder plus the
    // executable's file name (the executable's own path when both agree).
    static QString programPath(const QString &programFolder, const QString &executablePath);

    InstanceGuard() = default;
    ~InstanceGuard();
    InstanceGuard(const InstanceGuard &) = delete;
    InstanceGuard &operator=(const InstanceGuard &) = delete;

    // InitInstanceMutex: false when another process holds the same name. When
    // the lock file can't be made at all the start goes on unguarded (held() false).
    bool InitInstanceMutex(const QString &programPath);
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
