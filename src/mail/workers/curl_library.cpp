#include "curl_library.h"

#include <QLibrary>
#include <QMutex>
#include <QStringList>

#include <mutex>

namespace {

struct LoadedCurl
{
    CurlLibrary functions;
    QString error; // empty once loaded and initialised
};

QMutex fileNameGuard;
QString configuredFileName = QStringLiteral("libcurl.so.4");

template <typename Function>
void resolve(QLibrary &library, const char *symbol, Function &function, QStringList &missing)
{
    function = reinterpret_cast<Function>(library.resolve(symbol));
    if (!function)
        missing << QString::fromLatin1(symbol);
}

LoadedCurl load(const QString &fileName)
{
    LoadedCurl loaded;
    // The library stays loaded for the rest of the process: a QLibrary
    // unloads only when asked to.
    QLibrary library(fileName);
    if (!library.load()) {
        loaded.error = QStringLiteral("libcurl could not be loaded: %1").arg(library.errorString());
        return loaded;
    }
    CurlLibrary &f = loaded.functions;
    CURLcode (*globalInit)(long) = nullptr;
    QStringList missing;
    resolve(library, "curl_global_init", globalInit, missing);
    resolve(library, "curl_easy_init", f.easyInit, missing);
    resolve(library, "curl_easy_setopt", f.easySetopt, missing);
    resolve(library, "curl_easy_perform", f.easyPerform, missing);
    resolve(library, "curl_easy_getinfo", f.easyGetinfo, missing);
    resolve(library, "curl_easy_strerror", f.easyStrerror, missing);
    resolve(library, "curl_easy_cleanup", f.easyCleanup, missing);
    resolve(library, "curl_slist_append", f.slistAppend, missing);
    resolve(library, "curl_slist_free_all", f.slistFreeAll, missing);
    if (!missing.isEmpty()) {
        loaded.error = QStringLiteral("libcurl could not be loaded: %1 lacks %2")
                           .arg(library.fileName(), missing.join(QStringLiteral(", ")));
        return loaded;
    }
    // Not thread-safe in libcurl: once for the process, before any handle.
    const CURLcode code = globalInit(CURL_GLOBAL_DEFAULT);
    if (code != CURLE_OK)
        loaded.error = QStringLiteral("libcurl (%1) could not be initialised: %2")
                           .arg(library.fileName(), QString::fromLocal8Bit(f.easyStrerror(code)));
    return loaded;
}

} // namespace

const CurlLibrary *CurlLibrary::get(QString *error)
{
    static std::once_flag once;
    static LoadedCurl loaded;
    std::call_once(once, [] { loaded = load(fileName()); });
    if (!loaded.error.isEmpty()) {
        if (error)
            *error = loaded.error;
        return nullptr;
    }
    return &loaded.functions;
}

QString CurlLibrary::fileName()
{
    const QMutexLocker guard(&fileNameGuard);
    return configuredFileName;
}

void CurlLibrary::setFileName(const QString &fileName)
{
    const QMutexLocker guard(&fileNameGuard);
    configuredFileName = fileName;
}
