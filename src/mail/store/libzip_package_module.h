#pragma once

#include "package_module.h"

#include <QObject>

// The package module's one object: libzip behind PackageModule, which the
// program reaches through that interface only.
class LibzipPackageModule final : public QObject, public PackageModule
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID TOVMAIL_PACKAGE_MODULE_IID)
    Q_INTERFACES(PackageModule)

public:
    bool writeArchive(const QStringList &files, const QList<QByteArray> &comments, const QString &target,
                      QString *errorText) override;
    std::unique_ptr<PackageReading> openArchive(const QString &path, const ZipLimits &limits,
                                                QString *errorText) override;
};
