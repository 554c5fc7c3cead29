#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <optional>

// Text forms of bytes and keys: the modem link's queues, monitors and log, the
// 64-bit coder keys and the bracketed hex frame of stored passwords.

// 0..15 for a hex digit of either case, -1 for any other character.
int HexDigitValue(char16_t c);

// Two upper-case hex digits per byte, nothing between them.
QByteArray AnsiToHexStr(QByteArrayView bytes);
// Two columns per byte: 32..126 as the character and a blank, others as two hex digits.
QByteArray AnsiToDumpStr(QByteArrayView bytes);

// Hex pairs to bytes; blanks, CR and LF are ignored. An empty text gives no
// bytes; an odd number of digits, a non-hex character or a text of nothing but
// blanks and line breaks gives nullopt ("HEX data error!").
std::optional<QByteArray> HexToAnsi(QByteArrayView hex);
inline constexpr const char *kHexDataErrorText = "HEX data error!";

// Makes each character visible, judged by its low byte: 32..35 and 37..127 stay,
// others (the "$" among them) become "[$hh]"; in hex-only mode every character
// becomes "[hh]".
QString EscapeNonPrintable(QStringView text, bool hexOnly);

// US-ASCII text of any bytes, whole: 32..126 stay, every other byte becomes
// "\xHH" (two upper-case hex digits). Text made so stays as it is.
QByteArray PrintableAscii(QByteArrayView bytes);

// The digits of value in base 2..16, left-padded with "0" to minDigits; the
// value 0 has no digits of its own. A base outside 2..16 is a programming
// error and throws std::invalid_argument.
QByteArray IntToBaseStr(quint32 value, int base, int minDigits);

// 16 upper-case hex digits, most significant first.
QByteArray Key64ToHex(quint64 key);
// Exactly 16 hex digits (either case) give the key; any other length gives 0.
// A non-hex digit gives nullopt.
std::optional<quint64> HexToKey64(QByteArrayView text);

// "[" + two hex digits per character + check byte + "]"; the check byte starts
// at 0xFF and is XORed with the low byte of every character. [FF] is the empty text.
QString StrToHexFrame(QStringView text);
// The text of a frame, or empty when the frame is shorter than 4 characters,
// has an odd number of digits, a non-hex digit or a wrong check byte.
QString HexFrameToStr(QStringView frame);
