/*
 * Tests the pure parsers that turn captured terminal answer lines into a modem identification.
 * ParseKdxInfo reads the first "cmd: " line's '#'-numbered fields and a "Serial number:" line;
 * KdxModelOfLetter, KdxModelName and IsLevel4Model map a model letter to a code, a name and a
 * level-4 flag; ParseTncInfo reads a firmware version from a '*' answer line. When nothing is
 * found, the expected results are "unknown" for model, firmware and bios, "-" for attributes and
 * an empty serial number.
 */
#include "modem_identification.h"

#include <gtest/gtest.h>

namespace {

// One parser input: the captured lines plus every field ParseKdxInfo should produce. The name is
// also the gtest case name.
struct KdxCase
{
    const char *name;
    QList<QByteArray> lines;
    // A bare "cmd: " with nothing after it does not count as an info line (NoInfoLine), but "cmd:
    // #0:" does (TruncatedInModel).
    bool infoLine;
    // Numeric code from the letter table checked in ModelTable; 0 when the letter is missing or
    // unknown.
    quint8 model;
    QByteArray modelName;
    QByteArray firmware;
    QByteArray bios;
    QByteArray attributes;
    QByteArray serial;
};

// gtest finds this overload by argument lookup. Printing only the name keeps failure output to the
// case name instead of the byte arrays.
void PrintTo(const KdxCase &c, std::ostream *os)
{
    *os << c.name;
}

class KdxInfoParsing : public ::testing::TestWithParam<KdxCase>
{
};

TEST_P(KdxInfoParsing, FillsTheIdentification)
{
    const KdxCase &c = GetParam();
    const KdxIdentification id = ParseKdxInfo(c.lines);
    EXPECT_EQ(id.infoLineFound, c.infoLine);
    EXPECT_EQ(id.model, c.model);
    EXPECT_EQ(id.modelName, c.modelName);
    EXPECT_EQ(id.firmware, c.firmware);
    EXPECT_EQ(id.bios, c.bios);
    EXPECT_EQ(id.attributes, c.attributes);
    EXPECT_EQ(id.serialNumber, c.serial);
}

// Worked readings: " 3.12 " gives "3.12" and "A T " gives "A T", so blanks are trimmed at the ends
// but kept inside. "X" or "E " gives model 0, yet firmware is still read. "#1:" with nothing after
// it gives firmware "" rather than "unknown", so an empty field still overwrites the default. #7
// and #9 are ignored while a later #1 is still read, so field order does not matter. "#1:1:2"
// keeps "1:2", so only the first colon splits.
const KdxCase kKdxCases[] = {
    {"Full", {"cmd: #0:E#1:V1#2:B2#3:ATT", "Serial number: 4711"}, true, 5, "KDX-Musb", "V1", "B2", "ATT", "4711"},
    {"LowerCaseLetter", {"cmd: #0:e#1:V1#2:B2#3:ATT"}, true, 5, "KDX-Musb", "V1", "B2", "ATT", ""},
    {"BlanksAroundValues", {"cmd: #0:H#1: 3.12 #2: 1.05#3:A T "}, true, 7, "LX-3100", "3.12", "1.05", "A T", ""},
    {"SerialBeforeInfoAndEchoes", {"", "VER #", "Serial number:  0815 ", "cmd: #0:I#1:4#2:5#3:6"}, true, 8,
     "LX-3200", "4", "5", "6", "0815"},
    {"LetterG", {"cmd: #0:G#1:V1#2:B2#3:ATT"}, true, 0, "unknown", "V1", "B2", "ATT", ""},
    {"LetterX", {"cmd: #0:X#1:V1"}, true, 0, "unknown", "V1", "unknown", "-", ""},
    {"BlankAfterLetter", {"cmd: #0:E #1:V1"}, true, 0, "unknown", "V1", "unknown", "-", ""},
    {"NoInfoLine", {"Serial number: 4711", "cmd: "}, false, 0, "unknown", "unknown", "unknown", "-", "4711"},
    {"NothingCaptured", {}, false, 0, "unknown", "unknown", "unknown", "-", ""},
    {"TruncatedAfterModel", {"cmd: #0:E#1:"}, true, 5, "KDX-Musb", "", "unknown", "-", ""},
    {"TruncatedInModel", {"cmd: #0:"}, true, 0, "unknown", "unknown", "unknown", "-", ""},
    {"FirstInfoLineCounts", {"cmd: #0:A", "cmd: #0:B"}, true, 1, "KDX-M", "unknown", "unknown", "-", ""},
    {"UnknownFieldNumbers", {"cmd: #0:T#7:x#9:y#1:2.0"}, true, 10, "KDX-Mtrx", "2.0", "unknown", "-", ""},
    // Malformed fields are skipped; the reader always comes to an end.
    {"FieldWithoutColon", {"cmd: #0:L#1V1#2:B2"}, true, 9, "KDX-Nusb", "unknown", "B2", "-", ""},
    {"LastFieldWithoutColon", {"cmd: #0:L#1"}, true, 9, "KDX-Nusb", "unknown", "unknown", "-", ""},
    {"NumberThatIsNoDigit", {"cmd: #0:F#x:V1#:B2#2:B3"}, true, 6, "KDX-Mnet", "unknown", "B3", "-", ""},
    {"LoneHashes", {"cmd: #0:C###"}, true, 3, "KDX-Me", "unknown", "unknown", "-", ""},
    {"ColonInValue", {"cmd: #0:D#1:1:2"}, true, 4, "KDX-Mex", "1:2", "unknown", "-", ""},
};

// The name lambda makes each row's name the test name, so names must be unique and made only of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, KdxInfoParsing, ::testing::ValuesIn(kKdxCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace

// Each row checks one letter against its code and name; only codes 7 and 8 are level-4. "X" and
// the empty letter both give 0 and "unknown".
TEST(ModemIdentification, ModelTable)
{
    const struct
    {
        const char *letter;
        quint8 code;
        const char *name;
    } table[] = {{"A", 1, "KDX-M"},    {"B", 2, "KDX-Mpro"}, {"C", 3, "KDX-Me"},  {"D", 4, "KDX-Mex"},
                 {"E", 5, "KDX-Musb"}, {"F", 6, "KDX-Mnet"}, {"H", 7, "LX-3100"}, {"I", 8, "LX-3200"},
                 {"L", 9, "KDX-Nusb"}, {"T", 10, "KDX-Mtrx"}, {"X", 0, "unknown"}, {"", 0, "unknown"}};
    for (const auto &row : table) {
        EXPECT_EQ(KdxModelOfLetter(row.letter), row.code) << row.letter;
        EXPECT_EQ(KdxModelName(row.code), QByteArray(row.name)) << row.letter;
        EXPECT_EQ(IsLevel4Model(row.code), row.code == 7 || row.code == 8) << row.letter;
    }
    // Code 20 has a name, but no letter yields it. The mtTnc set-up in modem_session_test returns
    // this code.
    EXPECT_EQ(KdxModelName(20), QByteArray("Sentrel"));
}

// A line is taken only when it starts with "* ": the same text without it is not found. Firmware
// is the token after "Firmware", trimmed and cut at the comma ("1.5, simulated TNC" gives "1.5").
// A marker line without that word is found, with firmware "unknown".
TEST(ModemIdentification, SentrelAnswer)
{
    const struct
    {
        QList<QByteArray> lines;
        bool found;
        QByteArray firmware;
    } cases[] = {
        {{"* KORTEX Firmware 1.5, simulated TNC"}, true, "1.5"},
        {{"garbage", "* KORTEX Firmware  2.0b "}, true, "2.0b"},
        {{"* KORTEX"}, true, "unknown"},
        {{"KORTEX Firmware 1.5"}, false, "unknown"},
        {{}, false, "unknown"},
    };
    for (const auto &c : cases) {
        const TncIdentification id = ParseTncInfo(c.lines);
        // value(0) yields an empty array for the empty list, so the failure message is still valid
        // for the last case.
        EXPECT_EQ(id.found, c.found) << c.lines.value(0).constData();
        EXPECT_EQ(id.firmware, c.firmware) << c.lines.value(0).constData();
    }
}
