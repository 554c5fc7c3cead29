/*
 * Gives the built-in version text and its numeric form for comparison.
 */
#include "program_version.h"

#include "text_utils.h"
#include "version.h"

QString TExeInfo::FileVersion()
{
    return QString::fromLatin1(tov::kVersionText);
}

quint64 TExeInfo::FileVersionNumber()
{
    return VersionStrToInt64(FileVersion());
}
