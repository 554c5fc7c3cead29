/*
 * Converts between the 8-bit code page and UTF-16 one character at a time. Bytes outside
 * 0x80..0x9F equal their code point, and the rest go through a 32-entry table. The string forms
 * loop over the single-character forms.
 */
#include "ansi_codec.h"

#include <array>

namespace {

// 0x80..0x9F; the five unassigned bytes map to the C1 control of the same value,
// so every byte survives a round trip.
constexpr std::array<char16_t, 32> kHighTable = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

} // namespace

QChar AnsiCodec::toUnicode(char byte)
{
    const auto b = static_cast<unsigned char>(byte);
    // Only 0x80..0x9F is looked up; byte 0x85, for example, reads kHighTable[5].
    if (b >= 0x80 && b <= 0x9F)
        return QChar(kHighTable[b - 0x80]);
    return QChar(static_cast<char16_t>(b));
}

bool AnsiCodec::fromUnicode(QChar c, char &byte)
{
    const char16_t u = c.unicode();
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
        byte = static_cast<char>(u);
        return true;
    }
    // A linear search of the 32 entries; a match at index i gives byte 0x80 + i.
    for (std::size_t i = 0; i < kHighTable.size(); ++i) {
        if (kHighTable[i] == u) {
            byte = static_cast<char>(0x80 + i);
            return true;
        }
    }
    return false;
}

QString AnsiCodec::toUnicode(QByteArrayView bytes)
{
    QString text;
    text.resize(bytes.size());
    QChar *out = text.data();
    for (char b : bytes)
        *out++ = toUnicode(b);
    return text;
}

QByteArray AnsiCodec::fromUnicode(QStringView text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (QChar c : text) {
        // Set before the call because fromUnicode leaves the byte untouched when the character has
        // no byte.
        char b = '?';
        fromUnicode(c, b);
        bytes.append(b);
    }
    return bytes;
}
