#include "program_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>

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

namespace {

// The missing parents too are the user's alone (delivery/ on the way to a
// caller's folder), as they are for any folder the program keeps.
void makeMissingFolders(const QString &path)
{
    if (QFileInfo(path).isDir())
        return;
    const QString parent = QFileInfo(path).absolutePath();
    if (parent != path)
        makeMissingFolders(parent);
    ::mkdir(QFile::encodeName(path).constData(), 0700);
}

} // namespace

bool MakePrivateFolder(const QString &path)
{
    if (path.trimmed().isEmpty())
        return false;
    makeMissingFolders(QDir::cleanPath(QDir(path).absolutePath()));
    const QFileInfo folder(path);
    if (!folder.isDir() || folder.isSymLink())
        return folder.isDir();
    constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    // Only the owner may change the mode; another owner's folder stays as it is.
    QFile::setPermissions(path, kOwnerOnly);
    return true;
}
