#include "fake_clock.h"
#include "text_utils.h"

#include <gtest/gtest.h>

TEST(VersionStrToInt64, Table)
{
    struct Case
    {
        const char *text;
        quint64 value;
    };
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
        EXPECT_EQ(IsIntegerStr(QString::fromLatin1(c.text)), c.value.has_value()) << c.text;
    }
}

TEST(TextUtils, CountCharAndTimeStamp)
{
    EXPECT_EQ(CountChar(QByteArrayView("01101001"), '1'), 4);
    EXPECT_EQ(CountChar(QStringView(u"a;b;c"), QLatin1Char(';')), 2);
    EXPECT_EQ(CountChar(QByteArrayView(""), '1'), 0);

    const FakeClock clock(QDateTime(QDate(2026, 3, 7), QTime(9, 5, 2)));
    EXPECT_EQ(GetTimeStampStr(clock), QStringLiteral("260307090502"));
}

TEST(TextUtils, TrimTakesBlanksAndControlsOnly)
{
    EXPECT_EQ(TrimBlanksAndControls(u" \t\x01 a b \r\n"), QStringLiteral("a b"));
    // A no-break space is no blank to the stored formats.
    EXPECT_EQ(TrimBlanksAndControls(u"\u00A0a"), QString::fromUtf16(u"\u00A0a"));
    EXPECT_EQ(TrimBlanksAndControls(u"  "), QString());
}
