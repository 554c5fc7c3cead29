#pragma once

#include <QString>

#include <zip.h>

// libzip, opened when the first package is packed or unpacked rather than
// at every start: a start only lists folders, and libzip brings libcrypto
// and compressors of its own that the loader would otherwise map and bind
// before the window shows. zip.h gives the types; the functions the archives
// use come from here.
struct ZipLibrary
{
    // libzip, opened on the first call from any thread; null when it can't
    // be, with the reason in *error (the same on every later call).
    static const ZipLibrary *get(QString *error);
    // Opens libzip from this file instead (a test's missing library); only
    // before the first get().
    static void setFileName(const QString &fileName);

    decltype(&::zip_open) open = nullptr;
    decltype(&::zip_close) close = nullptr;
    decltype(&::zip_discard) discard = nullptr;
    decltype(&::zip_strerror) strerror = nullptr;
    decltype(&::zip_error_init_with_code) errorInitWithCode = nullptr;
    decltype(&::zip_error_fini) errorFini = nullptr;
    decltype(&::zip_error_strerror) errorStrerror = nullptr;
    decltype(&::zip_source_file) sourceFile = nullptr;
    decltype(&::zip_source_free) sourceFree = nullptr;
    decltype(&::zip_file_add) fileAdd = nullptr;
    decltype(&::zip_set_file_compression) setFileCompression = nullptr;
    decltype(&::zip_file_set_comment) fileSetComment = nullptr;
    decltype(&::zip_get_num_entries) getNumEntries = nullptr;
    decltype(&::zip_stat_index) statIndex = nullptr;
    decltype(&::zip_get_name) getName = nullptr;
    decltype(&::zip_file_get_comment) fileGetComment = nullptr;
    decltype(&::zip_fopen_index) fopenIndex = nullptr;
    decltype(&::zip_fread) fread = nullptr;
    decltype(&::zip_fclose) fclose = nullptr;
    decltype(&::zip_file_strerror) fileStrerror = nullptr;
};
