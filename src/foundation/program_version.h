#pragma once

#include <QString>
#include <QtGlobal>

// The program's own version information. Only the file version is used: it
// is shown, logged and sent to the peer, which compares it as a number.
class TExeInfo
{
public:
    // "2.3.0.1"
    static QString FileVersion();
    // The same as four 16-bit groups, first number on top, so versions compare as numbers.
    static quint64 FileVersionNumber();
};
