#pragma once

#include <QString>

// The program's autostart entry: an XDG autostart file named after the entry,
// $XDG_CONFIG_HOME/autostart/<name in lower case>.desktop (~/.config when
// XDG_CONFIG_HOME is unset), which the desktop session runs at login.
QString autostartFilePath(const QString &name);

bool IsAutostart(const QString &name);
// Starts programPath at login; a non-empty programHome is handed to it as
// TOVMAIL_HOME, so the same station starts.
bool AddAutostart(const QString &name, const QString &programPath, const QString &programHome,
                  QString *error = nullptr);
// Removes the entry when there is one.
bool RemoveAutostart(const QString &name, QString *error = nullptr);
