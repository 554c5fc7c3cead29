#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// Points an environment variable at a value while the object lives, then
// puts back what was there (or unsets it).
class ScopedEnvironmentVariable
{
public:
    ScopedEnvironmentVariable(const char *name, const QByteArray &value);
    ~ScopedEnvironmentVariable();
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable &) = delete;
    ScopedEnvironmentVariable &operator=(const ScopedEnvironmentVariable &) = delete;

private:
    const char *m_name;
    QByteArray m_previous;
    bool m_wasSet;
};

// A fresh program folder for one test; TOVMAIL_HOME points at it while the
// object lives, and XDG_RUNTIME_DIR at a private folder beside it, so what a
// station puts in the runtime folder (the instance lock) goes with the test.
// Both lie in one temporary folder, removed at the end unless
// TOVMAIL_KEEP_TEST_DIRS is set.
class TempProgramFolder
{
public:
    TempProgramFolder();

    QString path() const { return m_home; }
    QString filePath(const QString &name) const;
    // Creates a subfolder (and its parents); returns its path.
    QString mkdir(const QString &name) const;
    QString runtimePath() const;

    // A private runtime folder (mode 0700, as the session's own) below the
    // folder; returns its path, empty when it could not be made.
    static QString makeRuntimeFolder(const QString &parent);

private:
    QTemporaryDir m_root;
    QString m_home;
    ScopedEnvironmentVariable m_homeVariable;
    ScopedEnvironmentVariable m_runtimeVariable;
};

// The runtime folder of a whole test process, for what starts before or
// outside a test's own program folder (the application object, sound and
// desktop services): a temporary folder, removed when the process ends.
class ProcessRuntimeFolder
{
public:
    ProcessRuntimeFolder();

private:
    QTemporaryDir m_dir;
    ScopedEnvironmentVariable m_runtime;
};
