#include "program_version.h"

#include "version.h"

QString TExeInfo::FileVersion()
{
    return QString::fromLatin1(tov::kVersionText);
}
