#include "program_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

QString programFolder()
{
    const QString home = qEnvironmentVariable("TOVMAIL_HOME");
    if (!home.isEmpty())
        return QDir::cleanPath(QDir(home).absolutePath());
    return QCoreApplication::applicationDirPath();
}

bool MakePrivateFolder(const QString &path)
{
    if (path.trimmed().isEmpty())
        return false;
    QDir().mkpath(path);
    const QFileInfo folder(path);
    if (!folder.isDir() || folder.isSymLink())
        return folder.isDir();
    constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    // Only the owner may change the mode; another owner's folder stays as it is.
    QFile::setPermissions(path, kOwnerOnly);
    return true;
}
