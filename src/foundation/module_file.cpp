#include "module_file.h"

#include <QFileInfo>

QString ModuleFile(const QString &fileName, const QString &builtPath)
{
    // The executable's own folder, found without an application object (a
    // worker of a test may be the first to ask).
    const QString beside = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath() + QLatin1Char('/') + fileName;
    if (QFileInfo::exists(beside) || !QFileInfo::exists(builtPath))
        return beside;
    return builtPath;
}
