/*
 * Opens libcurl from a file at run time, resolves the functions the mail workers call into a
 * CurlLibrary, and runs libcurl's global initialisation. One process-wide ProcessLibrary built
 * with load() holds the outcome, and the three static members of CurlLibrary only forward to it.
 * load() returns empty text on success, else the reason.
 */
#include "curl_library.h"

#include "library_functions.h"

namespace {

QString load(const QString &fileName, CurlLibrary &f)
{
    LibraryFunctions library(fileName, QStringLiteral("libcurl"));
    CURLcode (*globalInit)(long) = nullptr;
    library.resolve("curl_global_init", globalInit);
    library.resolve("curl_easy_init", f.easyInit);
    library.resolve("curl_easy_setopt", f.easySetopt);
    library.resolve("curl_easy_perform", f.easyPerform);
    library.resolve("curl_easy_getinfo", f.easyGetinfo);
    library.resolve("curl_easy_strerror", f.easyStrerror);
    library.resolve("curl_easy_cleanup", f.easyCleanup);
    library.resolve("curl_slist_append", f.slistAppend);
    library.resolve("curl_slist_free_all", f.slistFreeAll);
    if (!library.ok())
        return library.error();
    // Not thread-safe in libcurl: once for the process, before any handle.
    const CURLcode code = globalInit(CURL_GLOBAL_DEFAULT);
    // easyStrerror was resolved above, so the failed code can be named together with the file
    // libcurl came from.
    if (code != CURLE_OK)
        return QStringLiteral("libcurl (%1) could not be initialised: %2")
            .arg(library.fileName(), QString::fromLocal8Bit(f.easyStrerror(code)));
    return {};
}

ProcessLibrary<CurlLibrary> &curl()
{
    // A function-local static: built once, on the first call, with libcurl.so.4 as the file it
    // opens unless setFileName changes it.
    static ProcessLibrary<CurlLibrary> library(QStringLiteral("libcurl.so.4"), &load);
    return library;
}

} // namespace

const CurlLibrary *CurlLibrary::get(QString *error)
{
    return curl().get(error);
}

QString CurlLibrary::fileName()
{
    return curl().fileName();
}

void CurlLibrary::setFileName(const QString &fileName)
{
    curl().setFileName(fileName);
}
