#pragma once

#include <QRecursiveMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <stdexcept>

class QPluginLoader;

// One of the program's own modules: a Qt plugin built with the program and
// linked against the library it wraps (libcurl, libzip, GMime, Qt
// Multimedia), so the compiler checks every call into that library and the
// loader picks its installed version. The program loads a module when it is
// first needed (or when the start checks it in the background), never
// through the loader at start: the start maps none of these libraries.
//
// A module is found beside the executable (the build) or in the install's
// library folder (ModuleFolders()), nowhere else. Its interface id carries a
// version: a module of another interface is refused before its code runs.
// Any thread; the module stays loaded for the rest of the process.
class ProgramModule
{
public:
    // fileName: "tovmail_messages.so"; interfaceId: the id the module's
    // object must carry; what names it in texts ("The message module").
    ProgramModule(const QString &fileName, const QString &interfaceId, const QString &what);
    ~ProgramModule();
    ProgramModule(const ProgramModule &) = delete;
    ProgramModule &operator=(const ProgramModule &) = delete;

    // The module's object, loaded on the first call; null when the module
    // is missing or can't be loaded, with the reason in *error (the same on
    // every later call).
    QObject *object(QString *error = nullptr);
    template <typename Interface>
    Interface *get(QString *error = nullptr)
    {
        QObject *root = object(error);
        auto *found = qobject_cast<Interface *>(root);
        if (root && !found && error)
            *error = notOursText();
        return found;
    }

    // Loads the module's file without making its object (the start's check
    // on a background thread): empty when it loads, else why not.
    QString check();

    // Whether the file is there (a look at the folder, nothing loaded):
    // false with the reason.
    bool isInstalled(QString *error = nullptr) const;

    // The file it is loaded from: the explicit one, else the one in the
    // folder set for the process, else the first of ModuleFolders() that
    // holds it (the first folder when none does).
    QString file() const;
    // Loads from this file from now on (a test's module); empty: the usual
    // places. A module loaded before stays in memory.
    void setFile(const QString &path);

    QString what() const { return m_what; }

    // Loads every module of this process that has no file of its own from
    // this folder (a test's or a benchmark's program, which lies elsewhere in
    // the build than the executable; the program itself never calls it).
    static void setFolder(const QString &folder);

private:
    QString missingText() const;
    QString notOursText() const;
    bool loadFile(); // with m_guard held

    const QString m_fileName;
    const QString m_interfaceId;
    const QString m_what;
    mutable QRecursiveMutex m_guard;
    QString m_explicitFile;
    std::unique_ptr<QPluginLoader> m_loader;
    bool m_tried = false;
    QObject *m_object = nullptr;
    QString m_error;
};

// Where the program's modules lie, in the order looked at: the executable's
// own folder (the build puts them there), then the install's library folder
// (<prefix>/lib/tovmail beside <prefix>/bin). Both are found from the
// running executable, never from where it was built.
QStringList ModuleFolders();

// What a use of a module meets when the module can't be loaded, where the
// use has no way to fail but raising: it ends the message, package, transfer
// or HF session at hand with the reason (RunUsingModules), never the process.
class ModuleUnavailable : public std::runtime_error
{
public:
    explicit ModuleUnavailable(const QString &reason)
        : std::runtime_error(reason.toLocal8Bit().toStdString())
    {
    }
};

// Runs use, which may meet a module that can't serve: true when it ran
// through; false when ModuleUnavailable ended it, with the reason in *why.
// The one place that catches it: each use with a way of its own to fail runs
// through here (a message handed in is refused for now, one that can't be
// shown is not, an HF session ends telling its peer why); a worker's run
// fails with it as with any other error.
bool RunUsingModules(const std::function<void()> &use, QString *why);
