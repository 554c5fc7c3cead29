/*
 * Checks EvaluateCommandLine against a table of argument lists, comparing the run flag, call,
 * frequency text and errors each list yields, then checks which spellings turn on the host-mode
 * log.
 */
#include "command_line.h"

#include <gtest/gtest.h>

namespace {

// One row: the arguments given, and the run flag, call, frequency text and error lines expected
// back.
struct Case
{
    const char *name;
    QList<QByteArray> arguments;
    bool run;
    QByteArray call;
    // Eight digits with two before the point: 7.05 gives "07050000" and 14.1 gives "14100000";
    // empty when no frequency is expected.
    QByteArray qrg;
    QStringList errors;
};

} // namespace

TEST(CommandLine, ArgumentsFillTheRunRequest)
{
    // %1 takes the text exactly as given after "-f:", so the empty case expects empty quotes.
    const QString formatError = QStringLiteral("CMD line: set frequency format error! \"%1\"");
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
        // Names the failing row, since every row runs inside one test.
        SCOPED_TRACE(c.name);
        const CommandLineEvaluation result = EvaluateCommandLine(c.arguments);
        EXPECT_EQ(result.data.bolCmdRun, c.run);
        EXPECT_EQ(result.data.strCmdCall, c.call);
        EXPECT_EQ(result.data.astrCmdQrg, c.qrg);
        EXPECT_EQ(result.errors, c.errors);
        // No row in the table turns on the host-mode log.
        EXPECT_FALSE(result.hostModeLog);
    }
}

TEST(CommandLine, TheHostModeLogSwitchIsKnownByItsFirstSevenCharacters)
{
    EXPECT_TRUE(EvaluateCommandLine({"--hmlog"}).hostModeLog);
    EXPECT_TRUE(EvaluateCommandLine({"-r", "--hmlog=on"}).hostModeLog);
    // Six characters are not enough, and the match is case-sensitive.
    EXPECT_FALSE(EvaluateCommandLine({"--hmlo"}).hostModeLog);
    EXPECT_FALSE(EvaluateCommandLine({"--HMLOG"}).hostModeLog);
}
