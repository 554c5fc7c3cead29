/*
 * Checks the free formatting helpers of list_display.h, each against a few fixed inputs.
 */
#include "list_display.h"

#include <gtest/gtest.h>

TEST(ListDisplay, FrequencyDigitsShowAsMegahertz)
{
    // The eight digits split after the second: 07 becomes 7, then the given separator, then
    // 050000.
    EXPECT_EQ(QrgDisplayText(QStringLiteral("07050000"), QLatin1Char('.')), QStringLiteral("7.050000"));
    EXPECT_EQ(QrgDisplayText(QStringLiteral("14100000"), QLatin1Char('.')), QStringLiteral("14.100000"));
    EXPECT_EQ(QrgDisplayText(QStringLiteral("00500000"), QLatin1Char(',')), QStringLiteral("0,500000"));
}

TEST(ListDisplay, ColumnsAndLooks)
{
    EXPECT_EQ(OnAirText(QStringLiteral("1")), QStringLiteral("yes"));
    EXPECT_EQ(OnAirText(QStringLiteral("0")), QStringLiteral("no"));
    EXPECT_EQ(ScanItemLook(QStringLiteral("0")), (ListItemLook{0x808080, false}));
    EXPECT_EQ(ScanItemLook(QStringLiteral("1")), (ListItemLook{0x000000, false}));
    EXPECT_EQ(MailActionText(QStringLiteral("x")), QStringLiteral("???"));
    EXPECT_EQ(MailItemLook(QStringLiteral("1")), (ListItemLook{0x008000, true}));
    EXPECT_EQ(MailItemLook(QStringLiteral("2")), (ListItemLook{0xFF0000, true}));
    EXPECT_EQ(NextMailAction(QStringLiteral("x")), QStringLiteral("x"));
}

TEST(ListDisplay, RadioDebugBytes)
{
    // With the flag set, the text is read as hex pairs with spaces and line breaks skipped, and
    // the named ending is appended; with the flag clear, the text goes as is, here plus LF then
    // CR. A lone hex digit gives nullopt.
    EXPECT_EQ(TrxDebugBytes("FE FE\r\n94", true, QStringLiteral("CR")), QByteArray("\xFE\xFE\x94\r"));
    EXPECT_EQ(TrxDebugBytes("FA;", false, QStringLiteral("LFCR")), QByteArray("FA;\n\r"));
    EXPECT_EQ(TrxDebugBytes("F", true, QString()), std::nullopt);
}
