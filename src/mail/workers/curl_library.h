#pragma once

#include <QString>

#include <curl/curl.h>

// libcurl, opened when the first internet mail worker needs it rather than
// when the program starts: only a server station relaying for a caller ever
// talks to an internet mail server, and libcurl brings some thirty libraries
// of its own (Kerberos, LDAP, SSH, …) that every start would otherwise load.
// curl's headers give the types; the functions the workers use come from here.
class CurlLibrary
{
public:
    // libcurl, opened and globally initialised on the first call from any
    // thread; null when it can't be, with the reason in *error (the same on
    // every later call: the process keeps what the first call found).
    static const CurlLibrary *get(QString *error);

    // The file libcurl is opened from (found as the system finds libraries).
    static QString fileName();
    // Opens libcurl from this file instead (a test's missing library). Takes
    // effect only before the first get().
    static void setFileName(const QString &fileName);

    CURL *(*easyInit)() = nullptr;
    CURLcode (*easySetopt)(CURL *, CURLoption, ...) = nullptr;
    CURLcode (*easyPerform)(CURL *) = nullptr;
    CURLcode (*easyGetinfo)(CURL *, CURLINFO, ...) = nullptr;
    const char *(*easyStrerror)(CURLcode) = nullptr;
    void (*easyCleanup)(CURL *) = nullptr;
    curl_slist *(*slistAppend)(curl_slist *, const char *) = nullptr;
    void (*slistFreeAll)(curl_slist *) = nullptr;
};
