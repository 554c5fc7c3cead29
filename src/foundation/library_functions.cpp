/*
 * Loads the library once, at construction, and builds the error text from that result and from the
 * symbols resolve() could not find.
 */
#include "library_functions.h"

LibraryFunctions::LibraryFunctions(const QString &fileName, const QString &what)
    : m_library(fileName)
    , m_what(what)
{
    // A QLibrary unloads only when asked to: the functions stay valid.
    m_loaded = m_library.load();
}

QString LibraryFunctions::error() const
{
    // A failed load is reported before missing symbols; resolve() records none while unloaded.
    if (!m_loaded)
        return QStringLiteral("%1 could not be loaded: %2").arg(m_what, m_library.errorString());
    if (!m_missing.isEmpty())
        return QStringLiteral("%1 could not be loaded: %2 lacks %3")
            .arg(m_what, m_library.fileName(), m_missing.join(QStringLiteral(", ")));
    return {};
}
