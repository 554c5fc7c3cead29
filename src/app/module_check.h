#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class ProgramLog;
class QThread;
class QWidget;

// The program's modules, checked once the window is up: each is loaded (its
// file read, its interface id compared, the libraries it needs bound) on a
// thread of its own, so the start waits for none of them, and each
// that can't be loaded is named in the log with the reason, long before a
// message, a package or a transfer needs it. A use of it later fails with
// the same reason; nothing ends the process.
class ModuleCheck
{
public:
    explicit ModuleCheck(ProgramLog &log);
    // Waits for a check that still runs (the log must outlive it).
    ~ModuleCheck();
    ModuleCheck(const ModuleCheck &) = delete;
    ModuleCheck &operator=(const ModuleCheck &) = delete;

    // Starts the check once the window has been painted (or, for a window
    // that starts hidden in the tray, a while after the start).
    void startOncePainted(QWidget &window);
    void start();

    // The modules the program can't run without: whether their files are
    // there (a look at the folder, nothing loaded), checked before the
    // windows are made. The first one missing, with the reason; empty when
    // all are there.
    static QString missingModule();

private:
    ProgramLog &m_log;
    std::unique_ptr<QThread> m_thread;
};
