/*
 * Tests TMyInputMemo, a text edit that reports typed input through OnNewTextInput and passes
 * control keys to OnCtrlKeyPress. The fixture collects both signals in lists; each test types with
 * QTest and compares the reports and the plain text. With no mode set, the memo reports word by
 * word, at each space or Enter. ntmCrOnly reports whole lines, and ntmAllKeys reports every key.
 * Further tests cover the rules that protect reported text from erasure, wrap a line at 78
 * characters, keep at most 500 finished lines and let AddInputOnly insert text without reports.
 */
#include "my_input_memo.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

struct MemoFixture : ::testing::Test
{
    MemoFixture()
    {
        // Both lists keep signal order, so the tests can compare whole sequences at once.
        QObject::connect(&memo, &TMyInputMemo::OnNewTextInput, [this](const QString &text) { reports << text; });
        QObject::connect(&memo, &TMyInputMemo::OnCtrlKeyPress, [this](QChar key) { ctrlKeys << key; });
    }
    void type(const QString &text) { QTest::keyClicks(&memo, text); }
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = {}) { QTest::keyClick(&memo, k, modifiers); }
    QString text() const { return memo.toPlainText(); }

    TMyInputMemo memo;
    QStringList reports;
    QList<QChar> ctrlKeys;
};

} // namespace

TEST_F(MemoFixture, WordModeReportsWordsAtSpaceAndTheLastWordAtEnter)
{
    type(QStringLiteral("abc "));
    // The space ends the word and is reported together with it.
    EXPECT_EQ(reports, QStringList{QStringLiteral("abc ")});
    type(QStringLiteral("de"));
    EXPECT_EQ(reports.size(), 1);
    // BufferAktive stays true while typed characters wait to be reported.
    EXPECT_TRUE(memo.BufferAktive());
    key(Qt::Key_Return);
    // The reported line end is "\n\r" appended to the pending word. The text itself gets only
    // "\n".
    EXPECT_EQ(reports, (QStringList{QStringLiteral("abc "), QStringLiteral("de\n\r")}));
    EXPECT_EQ(text(), QStringLiteral("abc de\n"));
    key(Qt::Key_Return); // an empty line is sent as a line end
    EXPECT_EQ(reports.last(), QStringLiteral("\n\r"));
}

TEST_F(MemoFixture, ReportedTextCannotBeErased)
{
    type(QStringLiteral("abc "));
    // Backspace does nothing when the character before the caret has already been reported.
    key(Qt::Key_Backspace);
    EXPECT_EQ(text(), QStringLiteral("abc "));
    type(QStringLiteral("x"));
    key(Qt::Key_Return);
    key(Qt::Key_Backspace); // at the start of a line: lines are never joined
    EXPECT_EQ(text(), QStringLiteral("abc x\n"));
    EXPECT_EQ(reports, (QStringList{QStringLiteral("abc "), QStringLiteral("x\n\r")}));
}

TEST_F(MemoFixture, BackspaceInsideAnUnreportedWordErasesQuietly)
{
    type(QStringLiteral("ab"));
    // "b" was never reported, so erasing it sends nothing.
    key(Qt::Key_Backspace);
    EXPECT_EQ(text(), QStringLiteral("a"));
    EXPECT_TRUE(reports.isEmpty());
}

TEST_F(MemoFixture, AllowedBackspaceIsReportedAndKeysFollowOneByOne)
{
    // With backspace allowed, erasing reported text is itself reported as "\b". After that, the
    // following keys are reported one at a time, up to the Enter that ends the line.
    memo.setBackSpaceAktive(true);
    type(QStringLiteral("abc "));
    key(Qt::Key_Backspace);
    EXPECT_EQ(text(), QStringLiteral("abc"));
    type(QStringLiteral("d"));
    type(QStringLiteral(" "));
    type(QStringLiteral("e"));
    key(Qt::Key_Return);
    EXPECT_EQ(reports, (QStringList{QStringLiteral("abc "), QStringLiteral("\b"), QStringLiteral("d"),
                                    QStringLiteral(" "), QStringLiteral("e\n\r")}));
}

TEST_F(MemoFixture, LineModeReportsTheWholeLineAtEnter)
{
    memo.setNewTextMode(ntmCrOnly);
    type(QStringLiteral("hello world"));
    EXPECT_TRUE(reports.isEmpty());
    key(Qt::Key_Return);
    // The whole line and its line end arrive as one report.
    EXPECT_EQ(reports, QStringList{QStringLiteral("hello world\n\r")});
}

TEST_F(MemoFixture, AllKeysModeReportsEveryKey)
{
    memo.setNewTextMode(ntmAllKeys);
    type(QStringLiteral("a b"));
    // In this mode the space is its own report, like any other key.
    EXPECT_EQ(reports, (QStringList{QStringLiteral("a"), QStringLiteral(" "), QStringLiteral("b")}));
}

TEST_F(MemoFixture, EnterInsideSentTextSendsThatLineAgainAndGoesBelow)
{
    type(QStringLiteral("abc"));
    key(Qt::Key_Return);
    type(QStringLiteral("def"));
    // The caret moves up into the reported first line. Enter there sends that line again and
    // inserts nothing. The caret then goes to position 7, the end of "abc\ndef".
    key(Qt::Key_Up);
    reports.clear();
    key(Qt::Key_Return);
    EXPECT_EQ(reports, QStringList{QStringLiteral("abc\n\r")});
    EXPECT_EQ(text(), QStringLiteral("abc\ndef"));
    EXPECT_EQ(memo.textCursor().position(), 7);
}

TEST_F(MemoFixture, TheWordThatOverrunsTheLineMovesDownAndStaysPending)
{
    // The line holds 78 characters, so typing "c" would be the 79th. The unreported word "bbbbbbb"
    // moves down with the "c", only the line end is reported, and the word stays pending until the
    // next space.
    type(QString(70, QLatin1Char('a')) + QStringLiteral(" bbbbbbb")); // 78 characters
    reports.clear();
    type(QStringLiteral("c"));
    EXPECT_EQ(text(), QString(70, QLatin1Char('a')) + QStringLiteral(" \nbbbbbbbc"));
    EXPECT_EQ(reports, QStringList{QStringLiteral("\n\r")});
    EXPECT_TRUE(memo.BufferAktive());
    type(QStringLiteral(" "));
    EXPECT_EQ(reports.last(), QStringLiteral("bbbbbbbc "));
}

TEST_F(MemoFixture, AWordOfTheWholeLineIsBrokenByAPlainLineEnd)
{
    // A word that fills all 78 columns has nowhere to move. The line is ended before the next
    // character, and the whole line is reported with its line end.
    type(QString(78, QLatin1Char('a')));
    type(QStringLiteral("b"));
    EXPECT_EQ(text(), QString(78, QLatin1Char('a')) + QStringLiteral("\nb"));
    EXPECT_EQ(reports, QStringList{QString(78, QLatin1Char('a')) + QStringLiteral("\n\r")});
}

TEST_F(MemoFixture, ASpaceOnAFullLineBecomesALineEnd)
{
    type(QString(78, QLatin1Char('a')));
    // A space typed on a full line becomes the line end instead of a 79th character.
    type(QStringLiteral(" "));
    EXPECT_EQ(text(), QString(78, QLatin1Char('a')) + QStringLiteral("\n"));
    EXPECT_EQ(reports, QStringList{QString(78, QLatin1Char('a')) + QStringLiteral("\n\r")});
}

TEST_F(MemoFixture, CompletingLine501DropsTheFirstLine)
{
    QString lines;
    // The lines are joined with "\r". AddInputOnly turns each "\r" into a line end, as the check
    // on "L1\n" shows.
    for (int i = 1; i <= 500; ++i)
        lines += QStringLiteral("L%1\r").arg(i);
    memo.AddInputOnly(lines);
    EXPECT_TRUE(text().startsWith(QStringLiteral("L1\n")));
    type(QStringLiteral("L501"));
    key(Qt::Key_Return);
    EXPECT_TRUE(text().startsWith(QStringLiteral("L2\n")));
    EXPECT_TRUE(text().endsWith(QStringLiteral("L500\nL501\n")));
    EXPECT_EQ(memo.document()->blockCount(), 501); // 500 lines and the new empty one
}

TEST_F(MemoFixture, AddInputOnlyTypesQuietlyAndSkipsOtherControlCharacters)
{
    // "\r" becomes a line end. The tab and the last character are dropped, and neither signal
    // fires.
    memo.AddInputOnly(QStringLiteral("ab\rc\td") + QChar(0x20AC));
    EXPECT_EQ(text(), QStringLiteral("ab\ncd"));
    EXPECT_TRUE(reports.isEmpty());
    EXPECT_TRUE(ctrlKeys.isEmpty());
}

TEST_F(MemoFixture, ControlKeyCompletesTheWordAndIsHandedOn)
{
    type(QStringLiteral("abc"));
    // Tab first completes the pending word with a space, as if a space had been typed. The key is
    // then passed on as character 9.
    key(Qt::Key_Tab);
    EXPECT_EQ(reports, QStringList{QStringLiteral("abc ")});
    EXPECT_EQ(ctrlKeys, QList<QChar>{QChar(9)});
    EXPECT_EQ(text(), QStringLiteral("abc "));
    key(Qt::Key_V, Qt::ControlModifier); // no paste around the reporting
    // Ctrl+V is passed on as control character 22, the control code of the letter V.
    EXPECT_EQ(ctrlKeys.last(), QChar(22));
}

TEST_F(MemoFixture, CursorDownOnTheLastLineOpensANewLine)
{
    type(QStringLiteral("abc"));
    // Cursor down on the last line appends a new line instead of doing nothing.
    key(Qt::Key_Down);
    EXPECT_EQ(text(), QStringLiteral("abc\n"));
    key(Qt::Key_Up);
    key(Qt::Key_Down); // column 0 of a line that is not the last: moves
    EXPECT_EQ(text(), QStringLiteral("abc\n"));
    // SetCaretToNewLine adds no line when the caret's line is already empty.
    memo.SetCaretToNewLine(); // the caret's line is empty
    EXPECT_EQ(text(), QStringLiteral("abc\n"));
}

TEST_F(MemoFixture, ChangingTheModeDropsThePendingWord)
{
    type(QStringLiteral("abc"));
    EXPECT_TRUE(memo.BufferAktive());
    // Changing the mode discards the pending word, so BufferAktive turns false.
    memo.setNewTextMode(ntmCrOnly);
    EXPECT_FALSE(memo.BufferAktive());
}
