/*
 * Tests the header-block helpers. MoveHeaderLines empties the target and then moves lines from the
 * front of the source into it, up to and including the first line that trims to "__:", or all
 * lines when no such line comes. FindHeaderValue and GetHeaderInt look for the first line that
 * starts with the key, matched case-sensitively, and read the text after it.
 */
#include "key_value_blocks.h"

#include <gtest/gtest.h>

TEST(KeyValueBlocks, MoveHeaderLinesTakesOneBlockAtATime)
{
    QStringList source{"ve:1", "__:", "mn:1", "fm:a@b", " __: "};
    QStringList target{"stale"};
    // The first call drops the target's "stale" line and moves "ve:1" and "__:", which leaves
    // three source lines for the next block.
    MoveHeaderLines(source, target);
    EXPECT_EQ(target, (QStringList{"ve:1", "__:"}));
    EXPECT_EQ(source.size(), 3);
    MoveHeaderLines(source, target);
    EXPECT_EQ(target, (QStringList{"mn:1", "fm:a@b", " __: "})); // blanks around the end line
    EXPECT_TRUE(source.isEmpty());
    // With the source already empty, the call still clears the target.
    MoveHeaderLines(source, target);
    EXPECT_TRUE(target.isEmpty());
}

TEST(KeyValueBlocks, MissingEndLineTakesTheRest)
{
    // "__x" is not an end line, so no block end is found and all three lines are moved.
    QStringList source{"mn:1", "su:x", "__x"};
    QStringList target;
    MoveHeaderLines(source, target);
    EXPECT_EQ(target, (QStringList{"mn:1", "su:x", "__x"}));
    EXPECT_TRUE(source.isEmpty());
}

TEST(KeyValueBlocks, FindHeaderValueMatchesCaseAndKeepsBlanks)
{
    // Only an exact-case prefix matches, and the blank after "fm:" stays part of the value.
    const QStringList lines{"FM:x", "fm: y", "fm:z"};
    EXPECT_EQ(FindHeaderValue("fm:", lines), QStringLiteral(" y"));
    EXPECT_EQ(FindHeaderValue("FM:", lines), QStringLiteral("x"));
    EXPECT_EQ(FindHeaderValue("su:", lines), QString());
    EXPECT_EQ(FindHeaderValue("fm:", {}), QString());
}

TEST(KeyValueBlocks, GetHeaderInt)
{
    struct Case
    {
        QStringList lines;
        int value;
    };
    // An empty line list, text that is no number, and an empty value all give the passed default
    // 0, while "$10" is read as hexadecimal, which gives 16.
    const Case cases[] = {
        {{}, 0},
        {{"sz:abc"}, 0},
        {{"sz:1234"}, 1234},
        {{"sz:"}, 0},
        {{"sz: 12"}, 12},       // leading blanks are part of a number
        {{"sz:12 "}, 0},        // trailing ones are not
        {{"sz:-5", "sz:7"}, -5}, // the first line counts
        {{"sz:$10"}, 16},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GetHeaderInt("sz:", c.lines, 0), c.value) << c.lines.join('|').toStdString();
    // An absent key returns the caller's default unchanged, here -1.
    EXPECT_EQ(GetHeaderInt("ve:", {"mn:1"}, -1), -1);
}
