#pragma once

#include "clock.h"

#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <optional>

// Small text and number routines shared by every subsystem.

// Four 16-bit groups, the first number on top, so that numeric order is
// version order: "2.3.0.1" gives 0x0002000300000001, "2.3" 0x0002000300000000.
// Each number is taken modulo 65536; a text that is no version gives 0.
quint64 VersionStrToInt64(QByteArrayView text);
quint64 VersionStrToInt64(QStringView text);

// The integer conversion of the settings and work files: leading blanks, an
// optional sign, then decimal digits, or hex digits after "$" or "0x".
// Hex values up to FFFFFFFF wrap into the signed range. Nothing else may follow.
std::optional<qint32> StrToInt32(QStringView text);
bool IsIntegerStr(QStringView text);

qsizetype CountChar(QByteArrayView text, char c);
qsizetype CountChar(QStringView text, QChar c);

// The local date and time as "yymmddhhnnss".
QString GetTimeStampStr(const Clock &clock = Clock::system());

// Removes leading and trailing characters up to and including the blank
// (control characters included), as the stored line formats expect.
QString TrimBlanksAndControls(QStringView text);
