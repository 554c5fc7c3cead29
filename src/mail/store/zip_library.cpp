/*
 * Loads libzip by name and resolves the functions the archives use into a ZipLibrary table. One
 * function-local ProcessLibrary holds the table for the whole process; get and setFileName both
 * forward to that one instance, and load is the routine it is given for filling the table.
 */
#include "zip_library.h"

#include "library_functions.h"

namespace {

// Looks up every function by its libzip name into its field and returns the error text that
// LibraryFunctions collected over all the lookups.
QString load(const QString &fileName, ZipLibrary &f)
{
    LibraryFunctions library(fileName, QStringLiteral("libzip"));
    library.resolve("zip_open", f.open);
    library.resolve("zip_close", f.close);
    library.resolve("zip_discard", f.discard);
    library.resolve("zip_strerror", f.strerror);
    library.resolve("zip_error_init_with_code", f.errorInitWithCode);
    library.resolve("zip_error_fini", f.errorFini);
    library.resolve("zip_error_strerror", f.errorStrerror);
    library.resolve("zip_source_file", f.sourceFile);
    library.resolve("zip_source_free", f.sourceFree);
    library.resolve("zip_file_add", f.fileAdd);
    library.resolve("zip_set_file_compression", f.setFileCompression);
    library.resolve("zip_file_set_comment", f.fileSetComment);
    library.resolve("zip_get_num_entries", f.getNumEntries);
    library.resolve("zip_stat_index", f.statIndex);
    library.resolve("zip_get_name", f.getName);
    library.resolve("zip_file_get_comment", f.fileGetComment);
    library.resolve("zip_fopen_index", f.fopenIndex);
    library.resolve("zip_fread", f.fread);
    library.resolve("zip_fclose", f.fclose);
    library.resolve("zip_file_strerror", f.fileStrerror);
    return library.error();
}

ProcessLibrary<ZipLibrary> &libzip()
{
    // A function-local static: built on the first call, with the initialisation made thread-safe
    // by C++; it holds the default file name until setFileName changes it.
    static ProcessLibrary<ZipLibrary> library(QStringLiteral("libzip.so.4"), &load);
    return library;
}

} // namespace

const ZipLibrary *ZipLibrary::get(QString *error)
{
    return libzip().get(error);
}

void ZipLibrary::setFileName(const QString &fileName)
{
    libzip().setFileName(fileName);
}
