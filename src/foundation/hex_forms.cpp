/*
 * Converts between bytes, keys and their hex or printable text forms, using one table of
 * upper-case digits. The encoders walk the input once and append two table digits per byte. The
 * decoders go through HexDigitValue, directly or through hexPair, and give up at the first non-hex
 * digit. StrToHexFrame and HexFrameToStr share the bracket framing and the XOR check byte that
 * starts at 0xFF, so a frame made by one reads back through the other.
 */
#include "hex_forms.h"

#include <stdexcept>
#include <string>

namespace {

// Indexed by a nibble 0..15, so the trailing NUL is never reached.
constexpr char kDigits[] = "0123456789ABCDEF";

// Two hex digits as a byte value, or -1.
int hexPair(char16_t high, char16_t low)
{
    const int h = HexDigitValue(high);
    const int l = HexDigitValue(low);
    // Example: '4' and 'a' give 4 << 4 | 10 = 0x4A.
    return (h < 0 || l < 0) ? -1 : (h << 4) | l;
}

void appendHexByte(QString &text, quint8 b)
{
    text.append(QLatin1Char(kDigits[b >> 4]));
    text.append(QLatin1Char(kDigits[b & 0x0F]));
}

} // namespace

int HexDigitValue(char16_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

QByteArray AnsiToHexStr(QByteArrayView bytes)
{
    return bytes.toByteArray().toHex().toUpper();
}

QByteArray AnsiToDumpStr(QByteArrayView bytes)
{
    QByteArray dump;
    dump.reserve(bytes.size() * 2);
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // Example: the bytes 'A' and 0x0D give "A 0D".
        if (b >= 32 && b <= 126) {
            dump.append(c);
            dump.append(' ');
        } else {
            dump.append(kDigits[b >> 4]);
            dump.append(kDigits[b & 0x0F]);
        }
    }
    return dump;
}

std::optional<QByteArray> HexToAnsi(QByteArrayView hex)
{
    if (hex.isEmpty())
        return QByteArray();
    QByteArray digits;
    digits.reserve(hex.size());
    for (char c : hex) {
        if (c != ' ' && c != '\r' && c != '\n')
            digits.append(c);
    }
    // Tabs or other whitespace at either end go here; a tab between digits fails later as a
    // non-hex pair.
    digits = digits.trimmed();
    if (digits.isEmpty() || digits.size() % 2 != 0)
        return std::nullopt;
    QByteArray bytes;
    bytes.reserve(digits.size() / 2);
    // Example: "4a 0D" has become "4a0D", which gives the bytes 0x4A and 0x0D.
    for (qsizetype i = 0; i < digits.size(); i += 2) {
        const int b = hexPair(static_cast<unsigned char>(digits[i]), static_cast<unsigned char>(digits[i + 1]));
        if (b < 0)
            return std::nullopt;
        bytes.append(static_cast<char>(b));
    }
    return bytes;
}

QString EscapeNonPrintable(QStringView text, bool hexOnly)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        // Only the low byte is tested. U+0141 stays as itself because 0x41 is printable, while in
        // hex-only mode it prints as [41].
        const auto low = static_cast<quint8>(c.unicode() & 0xFF);
        if (hexOnly) {
            out.append(QLatin1Char('['));
        } else if ((low >= 32 && low <= 35) || (low >= 37 && low <= 127)) {
            out.append(c);
            continue;
        } else {
            out.append(QLatin1String("[$"));
        }
        appendHexByte(out, low);
        out.append(QLatin1Char(']'));
    }
    return out;
}

QByteArray PrintableAscii(QByteArrayView bytes)
{
    QByteArray out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<quint8>(c);
        if (byte >= 32 && byte <= 126) {
            out.append(c);
            continue;
        }
        // Example: byte 0x1B becomes \x1B.
        out.append("\\x");
        out.append(kDigits[byte >> 4]);
        out.append(kDigits[byte & 0x0F]);
    }
    return out;
}

QByteArray IntToBaseStr(quint32 value, int base, int minDigits)
{
    if (base < 2 || base > 16)
        throw std::invalid_argument("Unzul\xC3\xA4ssige Zahlenbasis:" + std::to_string(base));
    QByteArray digits;
    // Example: value 10 in base 2 prepends 0, 1, 0, 1 to give "1010"; minDigits 6 then gives
    // "001010".
    for (; value != 0; value /= static_cast<quint32>(base))
        digits.prepend(kDigits[value % static_cast<quint32>(base)]);
    if (digits.size() < minDigits)
        digits.prepend(QByteArray(minDigits - digits.size(), '0'));
    return digits;
}

QByteArray Key64ToHex(quint64 key)
{
    // Example: key 0xAB gives "AB", padded to "00000000000000AB".
    return QByteArray::number(key, 16).toUpper().rightJustified(16, '0');
}

std::optional<quint64> HexToKey64(QByteArrayView text)
{
    if (text.size() != 16)
        return 0;
    quint64 key = 0;
    for (char c : text) {
        const int v = HexDigitValue(static_cast<unsigned char>(c));
        if (v < 0)
            return std::nullopt;
        // Sixteen digits fill exactly 64 bits, so no shift pushes out a set bit.
        key = (key << 4) | static_cast<quint64>(v);
    }
    return key;
}

QString StrToHexFrame(QStringView text)
{
    QString frame;
    frame.reserve(text.size() * 2 + 4);
    frame.append(QLatin1Char('['));
    quint8 check = 0xFF;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // Characters above 255 take the digits they need; no reader expects them.
        frame.append(QString::number(u, 16).toUpper().rightJustified(2, QLatin1Char('0')));
        // Example: the text "A" gives a check of 0xFF ^ 0x41 = 0xBE, so the frame is [41BE].
        check ^= static_cast<quint8>(u & 0xFF);
    }
    appendHexByte(frame, check);
    frame.append(QLatin1Char(']'));
    return frame;
}

QString HexFrameToStr(QStringView frame)
{
    // "[" + digits + two check digits + "]": the brackets are not compared.
    if (frame.size() < 4)
        return {};
    // Example: [41BE] has size 6, so the check pair sits at positions 3 and 4 and the digits are
    // the single pair at position 1.
    const qsizetype checkPos = frame.size() - 3;
    const int stored = hexPair(frame[checkPos].unicode(), frame[checkPos + 1].unicode());
    const QStringView digits = frame.sliced(1, checkPos - 1);
    if (stored < 0 || digits.size() % 2 != 0)
        return {};
    QString text;
    text.reserve(digits.size() / 2);
    quint8 check = 0xFF;
    for (qsizetype i = 0; i < digits.size(); i += 2) {
        const int b = hexPair(digits[i].unicode(), digits[i + 1].unicode());
        if (b < 0)
            return {};
        // Each pair becomes one code unit in the range 0..255.
        text.append(QChar(static_cast<char16_t>(b)));
        check ^= static_cast<quint8>(b);
    }
    // A wrong check gives empty, the same result as the empty text framed as [FF].
    return check == stored ? text : QString();
}
