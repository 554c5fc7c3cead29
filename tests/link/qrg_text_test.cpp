/*
 * Checks the frequency text helpers. StrToQrg reads a digit string as MHz, with the first two
 * digits as whole MHz and the rest as the fraction. QrgDigits writes a frequency as fixed-width
 * digits, given a count of whole digits and a count of decimal digits. QrgDecimalText writes a
 * frequency with six decimals. Each group of tests covers accepted and refused input, rounding of
 * the last digit, and values too large for the width.
 */
#include "qrg_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(StrToQrg, ReadsTheTextForm)
{
    // Each row pairs an input text with the MHz it must give; 0 stands for refused text.
    struct Row
    {
        const char *text;
        double mhz;
    };
    const Row rows[] = {
        {"07050000", 7.05},
        {"7050000", 70.5}, // seven digits are 10 Hz steps
        {"14070000", 14.07},
        {"705000", 7.05}, // padded to seven digits first
        {"1", 0.00001},
        {"  14070000 \r\n", 14.07},
        {"\t07050000", 7.05},
        {"99999999999", 99.999999999},
        {"", 0},
        {"   ", 0},
        {"abc", 0},
        {"14.070000", 0},
        {"14 070000", 0},
        {"-1407000", 0}, // no sign: it would tune a negative frequency
        {"+1407000", 0},
        {"00001e9", 0}, // no exponent: it would tune 1,000,000 MHz
        {"0x1407000", 0},
    };
    // SCOPED_TRACE prints the row's text with any failure, so a failing row can be found in the
    // table.
    for (const Row &r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_DOUBLE_EQ(StrToQrg(r.text), r.mhz);
    }
}

TEST(StrToQrg, AtMostOneHundredMHz)
{
    // Two integer digits, but a long run of nines rounds up to 100 itself.
    EXPECT_DOUBLE_EQ(StrToQrg(QByteArray(20, '9')), 100.0);
    // Two thousand digits still gives 100 rather than overflowing, so the length of the run does
    // not matter.
    EXPECT_DOUBLE_EQ(StrToQrg(QByteArray(2000, '9')), 100.0);
}

TEST(QrgDigits, FixedWidthWithLeadingZeros)
{
    // 7.05 with two whole digits and six decimals is 07.050000 written without the point.
    EXPECT_EQ(QrgDigits(7.05, 2, 6), "07050000");
    EXPECT_EQ(QrgDigits(7.05, 5, 6), "00007050000");
    // With five decimals the last digit is 10 Hz: 14.07 becomes 14 and 07000, which gives 1407000.
    EXPECT_EQ(QrgDigits(14.07, 2, 5), "1407000");
    EXPECT_EQ(QrgDigits(14.07, 4, 6), "0014070000");
    EXPECT_EQ(QrgDigits(14.07, 3, 5), "01407000");
    // Negative zero prints like zero and is not refused like other negative values.
    EXPECT_EQ(QrgDigits(0, 2, 6), "00000000");
    EXPECT_EQ(QrgDigits(-0.0, 2, 6), "00000000");
    EXPECT_EQ(QrgDigits(99.999999, 2, 6), "99999999");
}

TEST(QrgDigits, RoundsToTheLastDigit)
{
    EXPECT_EQ(QrgDigits(14.0700004, 2, 6), "14070000");
    // The seventh decimal, 6, rounds the sixth up from 0 to 1.
    EXPECT_EQ(QrgDigits(14.0700006, 2, 6), "14070001");
    EXPECT_EQ(QrgDigits(7.05004, 2, 4), "070500");
    EXPECT_EQ(QrgDigits(7.05006, 2, 4), "070501");
}

TEST(QrgDigits, RefusesWhatTheWidthCannotHold)
{
    EXPECT_EQ(QrgDigits(100.0, 2, 6), std::nullopt);
    EXPECT_EQ(QrgDigits(99.9999996, 2, 6), std::nullopt); // rounds up to 100
    EXPECT_EQ(QrgDigits(99.999996, 2, 5), std::nullopt);
    // A third whole digit makes room for 100, which gives 100 and 00000.
    EXPECT_EQ(QrgDigits(100.0, 3, 5), "10000000");
    EXPECT_EQ(QrgDigits(1000.0, 3, 5), std::nullopt);
    EXPECT_EQ(QrgDigits(-0.001, 2, 6), std::nullopt);
    EXPECT_EQ(QrgDigits(std::numeric_limits<double>::quiet_NaN(), 2, 6), std::nullopt);
    EXPECT_EQ(QrgDigits(std::numeric_limits<double>::infinity(), 5, 6), std::nullopt);
    EXPECT_EQ(QrgDigits(1e300, 5, 6), std::nullopt);
}

TEST(QrgDecimalText, SixDecimalsWithAPoint)
{
    // The text keeps a point and six decimals, unlike the fixed-width digits above.
    EXPECT_EQ(QrgDecimalText(14.07), "14.070000");
    EXPECT_EQ(QrgDecimalText(7.05), "7.050000");
    EXPECT_EQ(QrgDecimalText(0), "0.000000");
    EXPECT_EQ(QrgDecimalText(123.456), "123.456000");
    EXPECT_EQ(QrgDecimalText(-1), std::nullopt);
    EXPECT_EQ(QrgDecimalText(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
}
