#pragma once

#include "clock.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>
#include <QTime>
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

// "0" to "9" only: no other script's digits, whatever the locale.
constexpr bool IsDigitChar(char c)
{
    return c >= '0' && c <= '9';
}
constexpr bool IsDigitChar(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// A decimal number in which "." and "," both separate the decimals (users
// type either); blanks around it, a sign and an exponent are allowed. False
// for an empty text and for infinity or NaN, which no value of the program is.
bool IsFloatStr(QByteArrayView text);
// The number of such a text, 0 when it is none.
double StrToFloatSafe(QByteArrayView text);

// The rest of the text after the n-th occurrence of the character: empty when
// it occurs fewer than n times, the whole text for n = 0.
QByteArray CopyAfterNthChar(QByteArrayView text, char c, int n);

// The index of the first line that begins with the text (case-sensitive, the
// text as given, blanks included); -1 when none does or when the text is
// empty or only blanks.
qsizetype IndexOfPrefix(QByteArrayView text, const QList<QByteArray> &lines);

// Whether bit 0 to 7 of the value's low byte is set. Bit numbers 8 and above
// always answer true: stored status checks were written against that.
constexpr bool IsBitSet(quint32 value, int bit)
{
    if (bit < 0)
        return false;
    if (bit > 7)
        return true;
    return ((value & 0xFFu) >> bit) & 1u;
}

// A time of day as seconds or milliseconds since midnight; 0 for an invalid time.
int TimeToSeconds(QTime time);
int TimeToMilliseconds(QTime time);
// The time of day that many seconds after midnight, taken modulo one day
// (a negative number counts back from midnight).
QTime SecondsToTime(qint64 seconds);

// The local date and time as "yymmddhhnnss".
QString GetTimeStampStr(const Clock &clock = Clock::system());

// Removes leading and trailing characters up to and including the blank
// (control characters included), as the stored line formats expect.
QString TrimBlanksAndControls(QStringView text);
