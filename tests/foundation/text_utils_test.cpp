/*
 * Checks the text and time helpers against tables of inputs and expected results: version strings
 * packed into 64-bit numbers, integer and float parsing, character counts, trimming, digit, prefix
 * and bit tests, and conversions between times and seconds. Most tests build an array of cases and
 * loop over it, streaming the input or the call's name into the failure message so that a failing
 * row names itself. The time stamp is read from a FakeClock, so its text does not depend on when
 * the test runs.
 */
#include "fake_clock.h"
#include "text_utils.h"

#include <gtest/gtest.h>

// Each version string is put through both the byte-view and the QString overload, and both must
// give the same number. Up to four dot-separated numbers are packed 16 bits each, the first in the
// top bits; "2.3" gives groups 2, 3, 0, 0, which is 0x0002000300000000.
TEST(VersionStrToInt64, Table)
{
    struct Case
    {
        const char *text;
        quint64 value;
    };
    // Missing groups count as 0 and a group wraps on its own: "65537.1" keeps 65537 mod 65536 = 1
    // in the first group and leaves the second as 1.
    const Case cases[] = {
        {"2.3.0.1", 0x0002000300000001ull},
        {"2.3", 0x0002000300000000ull},
        {"1.3.2.0", 0x0001000300020000ull},
        {"", 0},
        {"Updated at run-time", 0},                    // no version: every group 0
        {"1.2.3.4.5", 0x0001000200030004ull},          // further numbers ignored
        {" 7. 8", 0x0007000800000000ull},              // blanks before a number skipped
        {"65537.1", 0x0001000100000000ull},            // modulo 65536, no carry into the next group
        {"99999999999999999999.1", 0xFFFF000100000000ull},
        {"2..1", 0x0002000000010000ull},               // an empty group is 0
    };
    for (const Case &c : cases) {
        EXPECT_EQ(VersionStrToInt64(QByteArrayView(c.text)), c.value) << c.text;
        EXPECT_EQ(VersionStrToInt64(QString::fromLatin1(c.text)), c.value) << c.text;
    }
}

TEST(VersionStrToInt64, OrdersVersionsNumerically)
{
    EXPECT_GT(VersionStrToInt64(QByteArrayView("2.3.0.1")), VersionStrToInt64(QByteArrayView("1.3.2.0")));
    EXPECT_GT(VersionStrToInt64(QByteArrayView("2.3.0.1")), VersionStrToInt64(QByteArrayView("2.0.0.0")));
    EXPECT_GT(VersionStrToInt64(QByteArrayView("1.10.0.0")), VersionStrToInt64(QByteArrayView("1.9.9.9")));
}

TEST(StrToInt32, Table)
{
    struct Case
    {
        const char *text;
        std::optional<qint32> value;
    };
    // Leading blanks and a sign are accepted, "$" or "0x" marks hex, and nothing may trail. A hex
    // value is taken as a 32-bit pattern, so "$FFFFFFFF" is -1, while decimal must fit the signed
    // range, so 2147483648 is refused.
    const Case cases[] = {
        {"1234", 1234},
        {"  -17", -17},
        {"+5", 5},
        {"$1F", 31},
        {"0x10", 16},
        {"-$10", -16},
        {"$FFFFFFFF", -1},                 // hex uses all 32 bits
        {"2147483647", 2147483647},
        {"-2147483648", std::numeric_limits<qint32>::min()},
        {"2147483648", std::nullopt},      // beyond the signed range
        {"$100000000", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"abc", std::nullopt},
        {"12 ", std::nullopt},             // nothing may follow
        {"1.5", std::nullopt},
        {"$", std::nullopt},
        {"-", std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(StrToInt32(QString::fromLatin1(c.text)), c.value) << c.text;
        // IsIntegerStr must agree with StrToInt32 on every row: true exactly where the conversion
        // yields a value.
        EXPECT_EQ(IsIntegerStr(QString::fromLatin1(c.text)), c.value.has_value()) << c.text;
    }
}

TEST(TextUtils, CountCharAndTimeStamp)
{
    // The same count works on bytes and on 16-bit strings; an empty input gives 0.
    EXPECT_EQ(CountChar(QByteArrayView("01101001"), '1'), 4);
    EXPECT_EQ(CountChar(QStringView(u"a;b;c"), QLatin1Char(';')), 2);
    EXPECT_EQ(CountChar(QByteArrayView(""), '1'), 0);

    // The stamp is two digits each for year, month, day, hour, minute and second, zero-padded and
    // without separators, so nine o'clock becomes "09".
    const FakeClock clock(QDateTime(QDate(2026, 3, 7), QTime(9, 5, 2)));
    EXPECT_EQ(GetTimeStampStr(clock), QStringLiteral("260307090502"));
}

TEST(TextUtils, TrimTakesBlanksAndControlsOnly)
{
    // Tab, 0x01, CR and LF are stripped from both ends along with spaces, while the space inside
    // "a b" is kept.
    EXPECT_EQ(TrimBlanksAndControls(u" \t\x01 a b \r\n"), QStringLiteral("a b"));
    // A no-break space is no blank to the stored formats.
    EXPECT_EQ(TrimBlanksAndControls(u"\u00A0a"), QString::fromUtf16(u"\u00A0a"));
    // Input made only of blanks trims to an empty string.
    EXPECT_EQ(TrimBlanksAndControls(u"  "), QString());
}

namespace {

// The shown overloads turn results of different types into text, so one table of QString rows can
// hold every call.
QString shown(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString shown(qint64 value)
{
    return QString::number(value);
}

QString shown(double value)
{
    // Twelve significant digits print 7.05 as "7.05" instead of exposing its binary rounding.
    return QString::number(value, 'g', 12);
}

QString shown(const QByteArray &value)
{
    // Quotes make an empty result visible as "" in a failure message.
    return QLatin1Char('"') + QString::fromLatin1(value) + QLatin1Char('"');
}

QString shown(QTime value)
{
    return value.toString(QStringLiteral("hh:mm:ss"));
}

} // namespace

// One row per call: what it gave, as text, against what it must give.
TEST(TextUtils, TextAndTimeRoutines)
{
    const QList<QByteArray> answers = {"Serial number: 4711", "cmd: #0:E#1:V1", "cmd: #0:E #1:V1"};
    // Each row keeps the call's text for the failure message beside its result, which is computed
    // when the array is built, before the loop runs.
    struct Case
    {
        const char *call;
        QString actual;
        const char *expected;
    };
    // IsDigitChar only takes ASCII '0' to '9', so a superscript two and an Arabic-Indic three are
    // false. IsFloatStr accepts a point or a comma as the decimal mark, blanks around the number
    // and an exponent, but no thousands separator, unit, inf, nan or hex; StrToFloatSafe gives 0
    // where parsing fails. CopyAfterNthChar with n = 0 returns the whole text and past the last
    // separator returns "": in "a//b" the second '/' is at index 2, leaving "b". TimeToSeconds
    // drops the milliseconds (1*3600 + 2*60 + 3 = 3723), and SecondsToTime wraps around a day, so
    // 86405 is 00:00:05 and -1 is 23:59:59.
    const Case cases[] = {
        {"IsDigitChar('0')", shown(IsDigitChar('0')), "true"},
        {"IsDigitChar('9')", shown(IsDigitChar('9')), "true"},
        {"IsDigitChar('/')", shown(IsDigitChar('/')), "false"},
        {"IsDigitChar(':')", shown(IsDigitChar(':')), "false"},
        {"IsDigitChar(superscript 2)", shown(IsDigitChar('\xB2')), "false"},
        {"IsDigitChar(QChar 5)", shown(IsDigitChar(QChar(u'5'))), "true"},
        {"IsDigitChar(Arabic-Indic 3)", shown(IsDigitChar(QChar(u'\u0663'))), "false"},

        {"IsFloatStr(\"\")", shown(IsFloatStr("")), "false"},
        {"IsFloatStr(blanks)", shown(IsFloatStr("   ")), "false"},
        {"IsFloatStr(\"7.05\")", shown(IsFloatStr("7.05")), "true"},
        {"IsFloatStr(\"7,05\")", shown(IsFloatStr("7,05")), "true"},
        {"IsFloatStr(\" 7,05 \")", shown(IsFloatStr(" 7,05 ")), "true"},
        {"IsFloatStr(\"-1.5e3\")", shown(IsFloatStr("-1.5e3")), "true"},
        {"IsFloatStr(\"1,000.5\")", shown(IsFloatStr("1,000.5")), "false"},
        {"IsFloatStr(\"7.05 MHz\")", shown(IsFloatStr("7.05 MHz")), "false"},
        {"IsFloatStr(\"inf\")", shown(IsFloatStr("inf")), "false"},
        {"IsFloatStr(\"nan\")", shown(IsFloatStr("nan")), "false"},
        {"IsFloatStr(\"0x10\")", shown(IsFloatStr("0x10")), "false"},
        {"StrToFloatSafe(\"7,05\")", shown(StrToFloatSafe("7,05")), "7.05"},
        {"StrToFloatSafe(\"-2,5\")", shown(StrToFloatSafe("-2,5")), "-2.5"},
        {"StrToFloatSafe(\"14.1\")", shown(StrToFloatSafe("14.1")), "14.1"},
        {"StrToFloatSafe(\"abc\")", shown(StrToFloatSafe("abc")), "0"},
        {"StrToFloatSafe(\"\")", shown(StrToFloatSafe("")), "0"},

        {"CopyAfterNthChar(\"a/b/c\", '/', 0)", shown(CopyAfterNthChar("a/b/c", '/', 0)), "\"a/b/c\""},
        {"CopyAfterNthChar(\"a/b/c\", '/', 1)", shown(CopyAfterNthChar("a/b/c", '/', 1)), "\"b/c\""},
        {"CopyAfterNthChar(\"a/b/c\", '/', 2)", shown(CopyAfterNthChar("a/b/c", '/', 2)), "\"c\""},
        {"CopyAfterNthChar(\"a/b/c\", '/', 3)", shown(CopyAfterNthChar("a/b/c", '/', 3)), "\"\""},
        {"CopyAfterNthChar(\"a//b\", '/', 2)", shown(CopyAfterNthChar("a//b", '/', 2)), "\"b\""},
        {"CopyAfterNthChar(\"abc/\", '/', 1)", shown(CopyAfterNthChar("abc/", '/', 1)), "\"\""},

        {"IndexOfPrefix(\"cmd: #0:\")", shown(IndexOfPrefix("cmd: #0:", answers)), "1"},
        {"IndexOfPrefix(\"cmd: #0:E \")", shown(IndexOfPrefix("cmd: #0:E ", answers)), "2"},
        {"IndexOfPrefix(\"Serial number: \")", shown(IndexOfPrefix("Serial number: ", answers)), "0"},
        {"IndexOfPrefix(\"CMD\")", shown(IndexOfPrefix("CMD", answers)), "-1"},
        {"IndexOfPrefix(\"\")", shown(IndexOfPrefix("", answers)), "-1"},
        {"IndexOfPrefix(blanks)", shown(IndexOfPrefix("  ", answers)), "-1"},
        {"IndexOfPrefix(no lines)", shown(IndexOfPrefix("x", {})), "-1"},

        {"IsBitSet(0x80, 7)", shown(IsBitSet(0x80, 7)), "true"},
        {"IsBitSet(0x80, 6)", shown(IsBitSet(0x80, 6)), "false"},
        {"IsBitSet(0x80, 8)", shown(IsBitSet(0x80, 8)), "true"},
        {"IsBitSet(0, 31)", shown(IsBitSet(0, 31)), "true"},
        {"IsBitSet(0x01, 0)", shown(IsBitSet(0x01, 0)), "true"},
        {"IsBitSet(0x100, 0)", shown(IsBitSet(0x100, 0)), "false"},

        {"TimeToSeconds(01:02:03.456)", shown(qint64(TimeToSeconds(QTime(1, 2, 3, 456)))), "3723"},
        {"TimeToSeconds(23:59:59)", shown(qint64(TimeToSeconds(QTime(23, 59, 59)))), "86399"},
        {"TimeToSeconds(invalid)", shown(qint64(TimeToSeconds(QTime()))), "0"},
        {"TimeToMilliseconds(01:02:03.456)", shown(qint64(TimeToMilliseconds(QTime(1, 2, 3, 456)))), "3723456"},
        {"SecondsToTime(3723)", shown(SecondsToTime(3723)), "01:02:03"},
        {"SecondsToTime(86405)", shown(SecondsToTime(86405)), "00:00:05"},
        {"SecondsToTime(0)", shown(SecondsToTime(0)), "00:00:00"},
        {"SecondsToTime(-1)", shown(SecondsToTime(-1)), "23:59:59"},
    };
    // A failing row reports its call's text, not just the two values.
    for (const Case &c : cases)
        EXPECT_EQ(c.actual, QString::fromLatin1(c.expected)) << c.call;
}
