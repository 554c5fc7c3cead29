/*
 * Opens one mail connection as a CurlMailHandle, but only after libcurl's global initialisation
 * has run for the process; when that initialisation failed, open gives null and the reason.
 */
#include "curl_transfer_module.h"

#include "curl_mail_handle.h"

#include <curl/curl.h>

#include <mutex>

namespace {

// Not thread-safe in libcurl: once for the process, before any handle.
// Empty when it went well, else why not.
QString initialiseCurl()
{
    // call_once runs the initialisation once even when several threads open at the same time, and
    // failure keeps its text, so every later call returns the same reason without retrying.
    static std::once_flag once;
    static QString failure;
    std::call_once(once, [] {
        const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
        if (code != CURLE_OK)
            failure = QStringLiteral("libcurl could not be initialised: %1")
                          .arg(QString::fromLocal8Bit(curl_easy_strerror(code)));
    });
    return failure;
}

} // namespace

std::unique_ptr<MailConnection> CurlTransferModule::open(MailService service, MailTls tls,
                                                         const InternetAccount &account,
                                                         const MailTransferOptions &options, QString *error)
{
    const QString failure = initialiseCurl();
    if (!failure.isEmpty()) {
        // error may be null; the caller then only sees the null connection.
        if (error)
            *error = failure;
        return nullptr;
    }
    return std::make_unique<CurlMailHandle>(service, tls, account, options);
}
