/*
 * Tests that turn argument lists into the run request and the host-mode log flag, and that turn
 * stored list values into display text, colours and radio debug bytes. Each table case runs
 * EvaluateCommandLine on its own, then compares the run switch, the call, the frequency and the
 * error messages with the expected ones.
 */
#include "command_line.h"
#include "list_display.h"

#include <gtest/gtest.h>

namespace {

// One argument list and what it should yield. An empty call or frequency means the field is left
// unset, and errors holds the expected messages in order.
struct Case
{
    const char *name;
    QList<QByteArray> arguments;
    bool run;
    QByteArray call;
    QByteArray qrg;
    QStringList errors;
};

} // namespace

TEST(CommandLine, ArgumentsFillTheRunRequest)
{
    const QString formatError = QStringLiteral("CMD line: set frequency format error! \"%1\"");
    // A frequency becomes eight digits, two for whole megahertz and six for the fraction: 7.05
    // gives "07050000" and 14.1 gives "14100000". A comma counts as the decimal point. A failing
    // -f empties the frequency even after a good one, and its message quotes the text after "-f:".
    const Case cases[] = {
        {"nothing", {}, false, {}, {}, {}},
        {"-r:1 runs", {"-r:1"}, true, {}, {}, {}},
        {"-r runs", {"-r"}, true, {}, {}, {}},
        {"-run runs", {"-run"}, true, {}, {}, {}},
        {"-R is another switch", {"-R"}, false, {}, {}, {}},
        {"call upper-cased", {"-c:dl1abc"}, false, "DL1ABC", {}, {}},
        {"later call wins", {"-c:dl1abc", "-c:oe3xyz"}, false, "OE3XYZ", {}, {}},
        {"decimal point", {"-f:7.05"}, false, {}, "07050000", {}},
        {"decimal comma", {"-f:7,05"}, false, {}, "07050000", {}},
        {"two-digit MHz", {"-f:14.1"}, false, {}, "14100000", {}},
        {"zero", {"-f:0"}, false, {}, {}, {formatError.arg(QStringLiteral("0"))}},
        {"empty", {"-f:"}, false, {}, {}, {formatError.arg(QString())}},
        {"no number", {"-f:abc"}, false, {}, {}, {formatError.arg(QStringLiteral("abc"))}},
        // The text form holds two integer digits; 145.5 would tune 14.55 MHz.
        {"100 MHz and more", {"-f:145.5"}, false, {}, {}, {formatError.arg(QStringLiteral("145.5"))}},
        {"bad frequency empties a good one", {"-f:7.05", "-f:x"}, false, {}, {}, {formatError.arg(QStringLiteral("x"))}},
        {"all together", {"-r:1", "-c:dl1abc", "-f:3.5", "unknown"}, true, "DL1ABC", "03500000", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const CommandLineEvaluation result = EvaluateCommandLine(c.arguments);
        EXPECT_EQ(result.data.bolCmdRun, c.run);
        EXPECT_EQ(result.data.strCmdCall, c.call);
        EXPECT_EQ(result.data.astrCmdQrg, c.qrg);
        EXPECT_EQ(result.errors, c.errors);
        EXPECT_FALSE(result.hostModeLog);
    }
}

// The switch is matched case-sensitively on its first seven characters. So "--hmlog=on" counts,
// while the six-character "--hmlo" and the upper-case "--HMLOG" do not.
TEST(CommandLine, TheHostModeLogSwitchIsKnownByItsFirstSevenCharacters)
{
    EXPECT_TRUE(EvaluateCommandLine({"--hmlog"}).hostModeLog);
    EXPECT_TRUE(EvaluateCommandLine({"-r", "--hmlog=on"}).hostModeLog);
    EXPECT_FALSE(EvaluateCommandLine({"--hmlo"}).hostModeLog);
    EXPECT_FALSE(EvaluateCommandLine({"--HMLOG"}).hostModeLog);
}

// This is the inverse of the stored form. One leading zero of the two megahertz digits is dropped,
// and the given separator goes before the last six digits, so "00500000" shows as "0,500000".
TEST(ListDisplay, FrequencyDigitsShowAsMegahertz)
{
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

// With the second argument true, the text is read as hex pairs, with spaces and line breaks
// ignored; otherwise it is taken as it stands. The third argument names the ending added: "CR"
// gives \r and "LFCR" gives \n\r. A lone hex digit yields no bytes at all.
TEST(ListDisplay, RadioDebugBytes)
{
    EXPECT_EQ(TrxDebugBytes("FE FE\r\n94", true, QStringLiteral("CR")), QByteArray("\xFE\xFE\x94\r"));
    EXPECT_EQ(TrxDebugBytes("FA;", false, QStringLiteral("LFCR")), QByteArray("FA;\n\r"));
    EXPECT_EQ(TrxDebugBytes("F", true, QString()), std::nullopt);
}
