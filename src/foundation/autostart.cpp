#include "autostart.h"

#include "whole_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QString configHome()
{
    const QString configured = qEnvironmentVariable("XDG_CONFIG_HOME");
    // Relative values are invalid by the XDG rules and are ignored.
    if (!configured.isEmpty() && QDir::isAbsolutePath(configured))
        return configured;
    return QDir::homePath() + QStringLiteral("/.config");
}

// One argument of an Exec line: quoted, with the characters that the quoting
// rules reserve escaped, then escaped once more as a desktop-file string.
QString execArgument(const QString &argument)
{
    QString quoted;
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    quoted = u'"' + quoted + u'"';
    quoted.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    quoted.replace(QStringLiteral("%"), QStringLiteral("%%"));
    return quoted;
}

QString execLine(const QString &programPath, const QString &programHome)
{
    QString exec;
    if (!programHome.isEmpty())
        exec = QStringLiteral("env ") + execArgument(QStringLiteral("TOVMAIL_HOME=") + programHome) + u' ';
    return exec + execArgument(programPath);
}

// Desktop-file values are one line.
QString oneLine(QString text)
{
    text.replace(u'\r', u' ').replace(u'\n', u' ');
    return text;
}

} // namespace

QString autostartFilePath(const QString &name)
{
    return configHome() + QStringLiteral("/autostart/") + name.toLower() + QStringLiteral(".desktop");
}

bool IsAutostart(const QString &name)
{
    return QFileInfo(autostartFilePath(name)).isFile();
}

bool AddAutostart(const QString &name, const QString &programPath, const QString &programHome,
                  QString *error)
{
    const QString path = autostartFilePath(name);
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = QStringLiteral("Can't create the folder %1").arg(folder);
        return false;
    }
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=%1\n"
                                         "Exec=%2\n"
                                         "Terminal=false\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(oneLine(name), oneLine(execLine(programPath, programHome)));
    // A desktop that finds the file cut short would not start the station.
    return WholeFile::write(path, entry.toUtf8(), {WholeFile::kKeepMode, false, true}, error).inPlace();
}

bool RemoveAutostart(const QString &name, QString *error)
{
    QFile file(autostartFilePath(name));
    if (!file.exists() || file.remove())
        return true;
    if (error)
        *error = QStringLiteral("%1: %2").arg(file.fileName(), file.errorString());
    return false;
}
