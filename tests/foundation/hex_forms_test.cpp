/*
 * Tests the hex and escape conversions: bytes to hex or dump text and back, escaping of characters
 * that are not printable, numbers in bases 2 to 16 at a minimum width, 64-bit keys as sixteen hex
 * digits, and the bracketed hex frame, which reads back only when no digit has been changed.
 */
#include "hex_forms.h"

#include <gtest/gtest.h>

#include <stdexcept>

TEST(HexForms, HexAndDumpOfBytes)
{
    // Each byte becomes two upper-case digits. In the dump, A stays as it is and CR becomes 0D,
    // set off by a blank.
    EXPECT_EQ(AnsiToHexStr(QByteArray("\x00\x41\xFF", 3)), QByteArray("0041FF"));
    EXPECT_EQ(AnsiToDumpStr(QByteArray("A\r")), QByteArray("A 0D"));
}

TEST(HexForms, HexToAnsiTable)
{
    struct Case
    {
        QByteArray hex;
        std::optional<QByteArray> bytes;
    };
    // nullopt means rejected, unlike an empty result. Empty input gives empty bytes, but input
    // made only of blanks and line breaks is rejected.
    const Case cases[] = {
        {"41 42\r\n43", QByteArray("ABC")},
        {"", QByteArray()},
        {"fe FE", QByteArray("\xFE\xFE")},
        {"414", std::nullopt},      // odd: "HEX data error!"
        {" \r\n ", std::nullopt},   // nothing but blanks and line breaks
        {"4G", std::nullopt},
        {"41\t42", std::nullopt},   // only blanks, CR and LF are ignored
    };
    for (const Case &c : cases)
        EXPECT_EQ(HexToAnsi(c.hex), c.bytes) << c.hex.toStdString();
}

TEST(HexForms, EscapeNonPrintable)
{
    EXPECT_EQ(EscapeNonPrintable(u"Ab c", false), QStringLiteral("Ab c"));
    EXPECT_EQ(EscapeNonPrintable(u"a\rb", false), QStringLiteral("a[$0D]b"));
    // The dollar sign is escaped because it marks escapes itself.
    EXPECT_EQ(EscapeNonPrintable(u"$", false), QStringLiteral("[$24]"));
    EXPECT_EQ(EscapeNonPrintable(u"#%\x7F\x80", false), QStringLiteral("#%\x7F[$80]"));
    // Judged by the low byte: U+0141 (low byte 41) stays, U+010D (0D) is escaped.
    EXPECT_EQ(EscapeNonPrintable(u"\u0141\u010D", false), QString::fromUtf16(u"\u0141[$0D]"));
    // With true, every character is written as bare hex in brackets, with no dollar sign.
    EXPECT_EQ(EscapeNonPrintable(u"A", true), QStringLiteral("[41]"));
    EXPECT_EQ(EscapeNonPrintable(u"", true), QString());
}

TEST(HexForms, IntToBaseStr)
{
    // Zeros pad the number to the width. Width 0 with value 0 gives nothing, and a longer number
    // such as 1234 overruns the width. A base outside 2 to 16 throws.
    EXPECT_EQ(IntToBaseStr(5, 2, 8), QByteArray("00000101"));
    EXPECT_EQ(IntToBaseStr(0, 10, 0), QByteArray());
    EXPECT_EQ(IntToBaseStr(0, 10, 2), QByteArray("00"));
    EXPECT_EQ(IntToBaseStr(255, 16, 0), QByteArray("FF"));
    EXPECT_EQ(IntToBaseStr(0xFFFFFFFFu, 16, 4), QByteArray("FFFFFFFF"));
    EXPECT_EQ(IntToBaseStr(1234, 10, 2), QByteArray("1234"));
    EXPECT_THROW(IntToBaseStr(5, 1, 0), std::invalid_argument);
    EXPECT_THROW(IntToBaseStr(5, 17, 0), std::invalid_argument);
}

TEST(HexForms, Key64Text)
{
    EXPECT_EQ(Key64ToHex(1), QByteArray("0000000000000001"));
    EXPECT_EQ(Key64ToHex(0xFEDCBA9876543210ull), QByteArray("FEDCBA9876543210"));
    EXPECT_EQ(HexToKey64("0000000000000001"), 1u);
    EXPECT_EQ(HexToKey64("fedcba9876543210"), 0xFEDCBA9876543210ull);
    // A wrong length or an empty text gives 0, while a non-hex character gives nullopt.
    EXPECT_EQ(HexToKey64("000000000000001"), 0u);  // 15 characters
    EXPECT_EQ(HexToKey64(""), 0u);
    EXPECT_EQ(HexToKey64("000000000000000X"), std::nullopt);
}

TEST(HexFrame, KnownFrames)
{
    EXPECT_EQ(StrToHexFrame(u""), QStringLiteral("[FF]"));
    EXPECT_EQ(StrToHexFrame(u"A"), QStringLiteral("[41BE]"));
    EXPECT_EQ(HexFrameToStr(u"[41BE]"), QStringLiteral("A"));
    EXPECT_EQ(HexFrameToStr(u"[FF]"), QString());
    EXPECT_EQ(HexFrameToStr(u"[41be]"), QStringLiteral("A")); // lower-case digits read too
}

TEST(HexFrame, AnyChangedDigitGivesEmpty)
{
    const QString frame = QStringLiteral("[41BE]");
    // Each digit between the brackets is replaced in turn by every other hex digit.
    for (qsizetype i = 1; i < frame.size() - 1; ++i) {
        for (QChar digit : QStringLiteral("0123456789ABCDEF")) {
            if (digit == frame[i])
                continue;
            QString changed = frame;
            changed[i] = digit;
            EXPECT_EQ(HexFrameToStr(changed), QString()) << changed.toStdString();
        }
    }
}

TEST(HexFrame, MalformedFramesGiveEmpty)
{
    for (const char16_t *frame : {u"", u"[", u"[F]", u"FF]", u"[4FF]", u"[4XBE]", u"[41BX]"})
        EXPECT_EQ(HexFrameToStr(frame), QString()) << QString::fromUtf16(frame).toStdString();
}

TEST(HexFrame, RoundTripOfEightBitTexts)
{
    QString all;
    for (int c = 0; c < 256; ++c)
        all.append(QChar(static_cast<char16_t>(c)));
    for (const QString &text : {QStringLiteral("secret pass;word\""), all}) {
        const QString frame = StrToHexFrame(text);
        // Each character takes two digits, and the brackets and two more digits add four, so "A"
        // gives six characters.
        EXPECT_EQ(frame.size(), text.size() * 2 + 4);
        EXPECT_EQ(HexFrameToStr(frame), text);
    }
}
