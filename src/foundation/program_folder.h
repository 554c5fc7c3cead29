#pragma once

#include <QString>

// The folder that holds settings.ini, log/, work/ and the mail folders:
// $TOVMAIL_HOME when set, else the folder of the executable. Absolute, without
// a trailing separator.
QString programFolder();

// Makes the folder where missing (with its missing parents, 0700 as well) and
// closes it to everyone but the user (0700): the program's folders hold the user's mail,
// the log with calls and subjects, and the passwords. A folder of another
// owner keeps its mode. true when the folder is there afterwards.
bool MakePrivateFolder(const QString &path);
