/*
 * Keeps one ProgramModule for the package module, built on first use from its file name, interface
 * id and label.
 */
#include "package_module.h"

#include "program_module.h"

ProgramModule &PackageModule::module()
{
    static ProgramModule module(QStringLiteral("tovmail_packages.so"), QStringLiteral(TOVMAIL_PACKAGE_MODULE_IID),
                                QStringLiteral("The package module"));
    return module;
}
