#pragma once

#include <QString>

// The folder that holds settings.ini, log/, work/ and the mail folders:
// $TOVMAIL_HOME when set, else defaultProgramFolder(). Never the
// executable's folder: an installed program's is not the user's. Absolute,
// without a trailing separator.
QString programFolder();

// The user's own: $XDG_DATA_HOME/tovmail, by default ~/.local/share/tovmail.
QString defaultProgramFolder();

// Makes the folder where missing (with its missing parents, 0700 as well) and
// closes it to everyone but the user (0700): the program's folders hold the user's mail,
// the log with calls and subjects, and the passwords. A folder of another
// owner keeps its mode. true when the folder is there afterwards.
bool MakePrivateFolder(const QString &path);
