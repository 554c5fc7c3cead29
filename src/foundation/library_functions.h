#pragma once

#include <QLibrary>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <mutex>

// The functions of a system library opened at run time, when first needed,
// rather than by the loader at every start. The library stays loaded for the
// rest of the process. Used by one thread while it resolves.
class LibraryFunctions
{
public:
    // Opens the library (a bare name found as the system finds libraries);
    // what names it in the error texts ("libcurl").
    LibraryFunctions(const QString &fileName, const QString &what);

    // Sets function to the symbol's address; a missing one is noted for error().
    template <typename Function>
    void resolve(const char *symbol, Function &function)
    {
        function = reinterpret_cast<Function>(m_loaded ? m_library.resolve(symbol) : nullptr);
        if (!function && m_loaded)
            m_missing << QString::fromLatin1(symbol);
    }

    // Opened, and every symbol resolved so far found.
    bool ok() const { return m_loaded && m_missing.isEmpty(); }
    // Why not: "<what> could not be loaded: <the system's reason>", or which
    // symbols the file lacks. Empty while ok().
    QString error() const;
    // The file as opened, for the texts of later failures.
    QString fileName() const { return m_library.fileName(); }

private:
    QLibrary m_library;
    QString m_what;
    bool m_loaded = false;
    QStringList m_missing;
};

// A library's functions for the whole process: opened by the first get()
// from any thread, through load, which fills the functions and returns why
// it could not (empty: it could). Every later get() gives what the first
// one found.
template <typename Functions>
class ProcessLibrary
{
public:
    using Load = QString (*)(const QString &fileName, Functions &functions);

    ProcessLibrary(const QString &fileName, Load load)
        : m_fileName(fileName)
        , m_load(load)
    {
    }

    // Null when the library can't be used, with the reason in *error.
    const Functions *get(QString *error)
    {
        std::call_once(m_once, [this] { m_error = m_load(fileName(), m_functions); });
        if (m_error.isEmpty())
            return &m_functions;
        if (error)
            *error = m_error;
        return nullptr;
    }

    QString fileName() const
    {
        const QMutexLocker guard(&m_guard);
        return m_fileName;
    }
    // Opens this file instead (a test's missing library); only before the first get().
    void setFileName(const QString &fileName)
    {
        const QMutexLocker guard(&m_guard);
        m_fileName = fileName;
    }

private:
    mutable QMutex m_guard;
    QString m_fileName;
    Load m_load;
    std::once_flag m_once;
    Functions m_functions;
    QString m_error;
};
