#pragma once

#include <QString>

// Where a module of this program (a library it opens when first needed) is
// loaded from: beside the executable, as an install and the build folder
// place it; else, where the build put it (the tests' and tools' executables
// lie elsewhere in the build folder).
QString ModuleFile(const QString &fileName, const QString &builtPath);
