#pragma once

#include <QString>

// The folder that holds settings.ini, log/, work/ and the mail folders:
// $TOVMAIL_HOME when set, else the folder of the executable. Absolute, without
// a trailing separator.
QString programFolder();
