#include "program_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

QString programFolder()
{
    const QString home = qEnvironmentVariable("TOVMAIL_HOME");
    if (!home.isEmpty())
        return QDir::cleanPath(QDir(home).absolutePath());
    return defaultProgramFolder();
}

QString defaultProgramFolder()
{
    // $XDG_DATA_HOME when it is an absolute path, else ~/.local/share.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir::cleanPath(data + QStringLiteral("/tovmail"));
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
