#pragma once

#include "zip_archive.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtPlugin>

#include <functional>
#include <memory>

class ProgramModule;

// One archive opened for reading by the package module.
class PackageReading
{
public:
    virtual ~PackageReading() = default;
    virtual qint64 count() const = 0;
    virtual QString entryName(qint64 index) const = 0;
    virtual QByteArray entryComment(qint64 index) const = 0;
    // Hands the entry's bytes to write a piece at a time; write answers why
    // it failed (empty: it didn't). false with the reason for a damaged
    // entry, one that inflates beyond the size it declares, or a failed write.
    virtual bool extract(qint64 index, const std::function<QString(QByteArrayView)> &write,
                         QString *errorText) const = 0;
};

// The zip work of the mail packages, libzip's, done in a module of its own
// (libzip_package_module.h), loaded when a package is first packed or
// unpacked: a start only lists folders, and libzip brings libcrypto and
// compressors of its own. ZipArchive and ZipReader (zip_archive.h) reach it
// through this interface; the files, their modes and their replacing stay
// the program's.
class PackageModule
{
public:
    virtual ~PackageModule() = default;

    // Writes the archive of the files (each entry under the file's bare name,
    // deflated at level 9, with its comment by the files' order) over target,
    // an existing owner-only file whose mode it keeps. false with the reason.
    virtual bool writeArchive(const QStringList &files, const QList<QByteArray> &comments, const QString &target,
                              QString *errorText) = 0;
    // Opens the archive and checks it against the limits (entry count, the
    // sizes its entries declare); null with the reason.
    virtual std::unique_ptr<PackageReading> openArchive(const QString &path, const ZipLimits &limits,
                                                        QString *errorText) = 0;

    // The program's package module (the file, its check, its object).
    static ProgramModule &module();
};

// The version in the id: a module of another interface is refused, not misused.
#define TOVMAIL_PACKAGE_MODULE_IID "org.tovmail.PackageModule/1"
Q_DECLARE_INTERFACE(PackageModule, TOVMAIL_PACKAGE_MODULE_IID)
