/*
 * Converts frequencies in MHz between doubles and the fixed-width digit strings of lists and CAT
 * frames. StrToQrg reads the text form; QrgDigits and QrgDecimalText both go through fixedText for
 * rounding and range checks.
 */
#include "qrg_text.h"

#include "text_utils.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kQrgTextMinLength = 7;
constexpr int kQrgTextIntegerDigits = 2;

// Every byte up to space, counted unsigned, so bytes 0x80 and above are kept.
bool isBlankOrControl(char c)
{
    return static_cast<unsigned char>(c) <= ' ';
}

QByteArrayView trimmed(QByteArrayView text)
{
    while (!text.isEmpty() && isBlankOrControl(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isBlankOrControl(text.back()))
        text = text.chopped(1);
    return text;
}

bool allDigits(QByteArrayView text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return IsDigitChar(c); });
}

// The value formatted with `decimals` places; empty for a negative value or no number.
QByteArray fixedText(double mhz, int decimals)
{
    if (!std::isfinite(mhz) || mhz < 0)
        return {};
    // -0.0 would print with a sign; anything this large has far too many digits anyway.
    if (mhz == 0)
        mhz = 0;
    if (mhz >= 1e15)
        return {};
    return QByteArray::number(mhz, 'f', decimals);
}

} // namespace

// Empty or all-blank text passes the digit check and reads as 0. Example: "14" pads to "0000014",
// becomes "00.00014" and reads as 0.00014 MHz.
double StrToQrg(QByteArrayView text)
{
    QByteArray digits = trimmed(text).toByteArray();
    if (!allDigits(digits))
        return 0;
    if (digits.size() < kQrgTextMinLength)
        digits.prepend(QByteArray(kQrgTextMinLength - digits.size(), '0'));
    digits.insert(kQrgTextIntegerDigits, '.');
    bool ok = false;
    const double mhz = digits.toDouble(&ok);
    return ok ? mhz : 0;
}

// Example: 7.05 with 2 and 6 prints "7.050000", integer length 1, drops the point to "7050000" and
// pads one zero to "07050000"; 145.5 with 2 integer digits gives nothing. With 0 decimals there is
// no point and the whole text is the integer part.
std::optional<QByteArray> QrgDigits(double mhz, int integerDigits, int decimals)
{
    const QByteArray text = fixedText(mhz, decimals);
    if (text.isEmpty())
        return std::nullopt;
    const qsizetype point = text.indexOf('.');
    const qsizetype integerLength = point < 0 ? text.size() : point;
    if (integerLength > integerDigits)
        return std::nullopt;
    QByteArray digits = text;
    if (point >= 0)
        digits.remove(point, 1);
    digits.prepend(QByteArray(integerDigits - integerLength, '0'));
    return digits;
}

std::optional<QByteArray> QrgDecimalText(double mhz)
{
    const QByteArray text = fixedText(mhz, 6);
    if (text.isEmpty())
        return std::nullopt;
    return text;
}
