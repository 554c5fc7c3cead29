/*
 * Text and number helpers: version strings packed into 64 bits, strict 32-bit integer parsing in
 * decimal or hex, float parsing that accepts a comma, trimming, counting, prefix search, and
 * conversions between QTime and seconds. The version parser is one template over byte and UTF-16
 * views. unit() gives both view types a common char16_t code unit. StrToInt32 and floatOf also
 * back the Is...Str checks.
 */
#include "text_utils.h"

#include "hex_forms.h"

#include <algorithm>
#include <cmath>

namespace {

char16_t unit(QChar c)
{
    return c.unicode();
}

// Cast through unsigned char so that bytes above 127 do not become negative units.
char16_t unit(char c)
{
    return static_cast<unsigned char>(c);
}

template <typename View>
quint64 versionToInt64(View text)
{
    quint64 version = 0;
    qsizetype pos = 0;
    const qsizetype size = text.size();
    // For "2.3", group 0 reads 2 and skips the '.', group 1 reads 3 and steps past the end, and
    // groups 2 and 3 read nothing, giving 0x0002000300000000. Any non-digit ends a number and is
    // skipped.
    for (int group = 0; group < 4; ++group) {
        while (pos < size && unit(text[pos]) == ' ')
            ++pos;
        quint32 number = 0; // modulo 65536 as it is read, so no group overflows
        while (pos < size && unit(text[pos]) >= '0' && unit(text[pos]) <= '9') {
            // Masking at each step gives the same result as taking the whole number modulo 65536:
            // "70000" becomes 70000 - 65536 = 4464.
            number = (number * 10 + (unit(text[pos]) - '0')) & 0xFFFF;
            ++pos;
        }
        version |= static_cast<quint64>(number) << (48 - 16 * group);
        // pos may pass the end; the loop conditions above guard every read.
        ++pos; // the character that ended the number
    }
    return version;
}

bool isBlankOrControl(QChar c)
{
    // Every code unit up to U+0020 counts, control characters included.
    return c.unicode() <= ' ';
}

constexpr qint64 kSecondsPerDay = 24 * 3600;

std::optional<double> floatOf(QByteArrayView text)
{
    QByteArray number = text.toByteArray().trimmed(); // blanks around the number are allowed
    number.replace(',', '.');
    bool ok = false;
    const double value = number.toDouble(&ok);
    // A text that parses as infinity or NaN is rejected here as well.
    if (number.isEmpty() || !ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

quint64 VersionStrToInt64(QByteArrayView text)
{
    return versionToInt64(text);
}

quint64 VersionStrToInt64(QStringView text)
{
    return versionToInt64(text);
}

std::optional<qint32> StrToInt32(QStringView text)
{
    qsizetype pos = 0;
    while (pos < text.size() && text[pos] == ' ')
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) {
        negative = text[pos] == '-';
        ++pos;
    }
    int base = 10;
    if (pos < text.size() && text[pos] == '$') {
        base = 16;
        ++pos;
    } else if (pos + 1 < text.size() && text[pos] == '0' && (text[pos + 1] == 'x' || text[pos + 1] == 'X')) {
        base = 16;
        pos += 2;
    }
    // A sign or prefix with no digits after it, or an empty text, gives no result.
    if (pos >= text.size())
        return std::nullopt;
    // Hex may use the full 32 bits; decimal must fit the signed range.
    const quint64 limit = base == 16 ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    quint64 value = 0;
    for (; pos < text.size(); ++pos) {
        // A negative value or a digit not below the base ends the parse without a result, so
        // trailing blanks are rejected too.
        const int digit = HexDigitValue(text[pos].unicode());
        if (digit < 0 || digit >= base)
            return std::nullopt;
        value = value * base + digit;
        // Checking after each digit keeps the value below 0xFFFFFFFF * 16 + 16, so the quint64
        // never overflows.
        if (value > limit)
            return std::nullopt;
    }
    const auto bits = static_cast<quint32>(value);
    // The negation is done in unsigned arithmetic: "-2147483648" gives INT_MIN, and "-$FFFFFFFF"
    // gives 0u - 0xFFFFFFFF = 1.
    const auto result = static_cast<qint32>(negative ? 0u - bits : bits);
    return result;
}

bool IsIntegerStr(QStringView text)
{
    return StrToInt32(text).has_value();
}

qsizetype CountChar(QByteArrayView text, char c)
{
    return std::count(text.begin(), text.end(), c);
}

qsizetype CountChar(QStringView text, QChar c)
{
    return text.count(c);
}

QString GetTimeStampStr(const Clock &clock)
{
    return clock.now().toString(QStringLiteral("yyMMddHHmmss"));
}

QString TrimBlanksAndControls(QStringView text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && isBlankOrControl(text[first]))
        ++first;
    while (last > first && isBlankOrControl(text[last - 1]))
        --last;
    return text.sliced(first, last - first).toString();
}

bool IsFloatStr(QByteArrayView text)
{
    return floatOf(text).has_value();
}

double StrToFloatSafe(QByteArrayView text)
{
    return floatOf(text).value_or(0.0);
}

QByteArray CopyAfterNthChar(QByteArrayView text, char c, int n)
{
    qsizetype from = 0;
    // With n = 0 the loop is skipped and the whole text is returned. For "a;b;c" with ';' and n =
    // 2, from ends at 4 and the result is "c".
    for (int i = 0; i < n; ++i) {
        const qsizetype at = text.indexOf(c, from);
        if (at < 0)
            return {};
        from = at + 1;
    }
    return text.sliced(from).toByteArray();
}

qsizetype IndexOfPrefix(QByteArrayView text, const QList<QByteArray> &lines)
{
    // Bytes up to the blank count here, control bytes included.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; }))
        return -1; // also for an empty text
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].startsWith(text))
            return i;
    }
    return -1;
}

int TimeToSeconds(QTime time)
{
    // An invalid time gives 0, the same value as midnight.
    return time.isValid() ? time.hour() * 3600 + time.minute() * 60 + time.second() : 0;
}

int TimeToMilliseconds(QTime time)
{
    return time.isValid() ? TimeToSeconds(time) * 1000 + time.msec() : 0;
}

QTime SecondsToTime(qint64 seconds)
{
    // The second modulo lifts negative remainders: -1 becomes -1 + 86400 = 86399, that is
    // 23:59:59.
    const qint64 ofDay = ((seconds % kSecondsPerDay) + kSecondsPerDay) % kSecondsPerDay;
    return QTime(0, 0).addSecs(int(ofDay));
}
