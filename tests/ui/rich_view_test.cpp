/*
 * Tests RichView, a read-only pane that shows text written like a terminal in one of five coloured
 * styles, and the free functions that write to it, clear it and scroll it. A carriage return
 * starts a new line, line feeds and bells vanish, and a backspace erases only within the current
 * line. While a pane follows its end it keeps at most kLineLimit lines. When the user has scrolled
 * up or holds a selection, the pane leaves the view and the selection alone and trims once the end
 * is shown again. Helpers read the document back as lines or as one-style runs, and ShownPane puts
 * a pane on screen so its scroll bar has a range.
 */
#include "rich_view.h"
#include "rich_view_ctrl.h"
#include "rich_view_style.h"

#include "window_waits.h"

#include <QCoreApplication>
#include <QScrollBar>
#include <QTextBlock>

#include <gtest/gtest.h>

namespace {

using Style = RichViewStyle;

// One call of AddRichViewText: the text and its style, normal unless given.
struct Write
{
    const char *text;
    int style = Style::kNormalText;
};

QStringList lines(const RichView &pane)
{
    QStringList result;
    // Every block is listed, including the open last one, so a trailing \r shows as a final empty
    // string.
    for (QTextBlock b = pane.document()->firstBlock(); b.isValid(); b = b.next())
        result << b.text();
    return result;
}

// The coloured runs of a line: text and style number, one entry per change of style.
QList<QPair<QString, int>> runs(const RichView &pane, int line)
{
    QList<QPair<QString, int>> result;
    const QTextBlock block = pane.document()->findBlockByNumber(line);
    // One style can span several fragments. Joining neighbours of equal style gives one entry per
    // change, so "tx" and "more" written apart come back as "txmore".
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        const int style = Style::styleOf(f.charFormat());
        if (!result.isEmpty() && result.last().second == style)
            result.last().first += f.text();
        else
            result.append({f.text(), style});
    }
    return result;
}

QString numberedLines(int from, int to)
{
    QString text;
    // Lines end with \r because the pane drops line feeds. Each line is closed, so
    // numberedLines(1, 3) makes four lines, the last one empty and open.
    for (int i = from; i <= to; ++i)
        text += QStringLiteral("line %1\r").arg(i);
    return text;
}

// A pane on screen, so that it scrolls.
class ShownPane : public ::testing::Test
{
protected:
    ShownPane()
    {
        // The fixed size lets a hundred lines overflow, so the vertical scroll bar gets a range.
        pane.resize(400, 200);
        pane.show();
    }

    QScrollBar &bar() { return *pane.verticalScrollBar(); }
    void scrollToTop() { bar().setValue(0); }

    // rvKdx is a pane that does not wrap.
    RichView pane{"rvKdx"};
};

} // namespace

TEST(RichViewStyle, FiveFixedTextStyles)
{
    struct Case
    {
        int number;
        const char *name;
        QRgb color;
        int size;
    };
    // Each row gives the style number, name, ARGB colour and point size. Every style uses Courier
    // New, and styleOf reads the number back from the format.
    const Case cases[] = {
        {0, "normal text", 0xFF0000FF, 8}, // blue
        {1, "debug text", 0xFFFF00FF, 10}, // fuchsia
        {2, "link status", 0xFFFF0000, 8}, // red
        {3, "tx text", 0xFF800000, 8},     // maroon
        {4, "rx text", 0xFF008000, 8},     // green
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(Style::textStyle(c.number).name, c.name);
        const QTextCharFormat format = Style::charFormat(c.number);
        EXPECT_EQ(format.foreground().color().rgba(), c.color);
        EXPECT_EQ(format.fontPointSize(), c.size);
        EXPECT_EQ(format.fontFamilies().toStringList(), QStringList{QStringLiteral("Courier New")});
        EXPECT_EQ(Style::styleOf(format), c.number);
    }
    // A number outside the table writes as normal text.
    EXPECT_EQ(Style::styleOf(Style::charFormat(9)), Style::kNormalText);
    // A negative number falls back to normal text as well.
    EXPECT_EQ(Style::styleOf(Style::charFormat(-1)), Style::kNormalText);
}

TEST(RichView, PanesAreReadOnlyAndOnlyTheRadioPaneWraps)
{
    for (const RichView::PaneKind &kind : RichView::kPanes) {
        SCOPED_TRACE(kind.name);
        RichView pane(kind.name);
        EXPECT_EQ(pane.objectName(), QString::fromLatin1(kind.name));
        EXPECT_EQ(pane.property("spkClass").toString(), QStringLiteral("TRichView"));
        EXPECT_TRUE(pane.isReadOnly());
        EXPECT_FALSE(pane.isUndoRedoEnabled());
        // Only rvTrxData wraps at the widget width; all other panes keep long lines whole.
        EXPECT_EQ(pane.lineWrapMode() == QPlainTextEdit::WidgetWidth, kind.name == QLatin1String("rvTrxData"));
    }
}

TEST(RichView, WritesLikeATerminal)
{
    struct Case
    {
        const char *what;
        std::vector<Write> writes;
        QStringList expected;
    };
    // In the emptied-item case the second backspace stops after erasing the one-character tx item,
    // leaving "abc" whole. CR LF at the end gives three lines, since the final \r opens an empty
    // one.
    const Case cases[] = {
        {"a carriage return breaks the line, the new one stays open", {{"AB\rC"}, {"D"}}, {"AB", "CD"}},
        {"line feeds are dropped", {{"x\ny"}}, {"xy"}},
        {"a bell leaves no trace", {{"a\ab"}}, {"ab"}},
        {"CR LF gives one break", {{"one\r\ntwo\r\n"}}, {"one", "two", ""}},
        {"backspace erases the pending text", {{"abc\bd"}}, {"abd"}},
        {"a later backspace erases what is shown", {{"abc"}, {"\b"}}, {"ab"}},
        {"a backspace at the start of an empty line changes nothing", {{"ab\r"}, {"\b\b"}}, {"ab", ""}},
        {"a backspace never joins lines", {{"ab\r\b\bc"}}, {"ab", "c"}},
        {"more backspaces than characters stop at the line", {{"ab\b\b\b\bc"}}, {"c"}},
        {"an emptied last item stays empty",
         {{"abc", Style::kRxText}, {"d", Style::kTxText}, {"\b\b", Style::kTxText}},
         {"abc"}},
        {"a carriage return alone", {{"\r"}}, {"", ""}},
        {"empty text", {{""}}, {""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RichView pane("rvKdx");
        for (const Write &w : c.writes)
            AddRichViewText(&pane, QString::fromLatin1(w.text), w.style);
        EXPECT_EQ(lines(pane), c.expected);
    }
}

TEST(RichView, EachStyleKeepsItsColourOnTheLine)
{
    RichView pane("rvKdx");
    AddRichViewText(&pane, QStringLiteral("RX "), Style::kRxText);
    AddRichViewText(&pane, QStringLiteral("tx"), Style::kTxText);
    AddRichViewText(&pane, QStringLiteral("more"), Style::kTxText);
    AddRichViewText(&pane, QStringLiteral("\r*** CONNECTED\r"), Style::kLinkStatus);
    AddRichViewText(&pane, QStringLiteral("(12:00:00:000) note\r"), Style::kDebugText);
    using Runs = QList<QPair<QString, int>>;
    EXPECT_EQ(runs(pane, 0), (Runs{{"RX ", Style::kRxText}, {"txmore", Style::kTxText}}));
    EXPECT_EQ(runs(pane, 1), (Runs{{"*** CONNECTED", Style::kLinkStatus}}));
    EXPECT_EQ(runs(pane, 2), (Runs{{"(12:00:00:000) note", Style::kDebugText}}));
    EXPECT_EQ(lines(pane).size(), 4);
}

TEST(RichView, AnAbsentPaneIsLeftAlone)
{
    AddRichViewText(nullptr, QStringLiteral("x\r"), 0);
    ClearRichView(nullptr);
    ScrollRichViewToEnd(nullptr);
    LimitRichViewLines(nullptr);
}

TEST(RichView, ClearingDeletesEverything)
{
    RichView pane("rvChatRxIn");
    AddRichViewText(&pane, QStringLiteral("hello\rworld"), Style::kRxText);
    ClearRichView(&pane);
    EXPECT_EQ(lines(pane), QStringList{QString()});
    // A backspace finds nothing to erase in the fresh pane.
    AddRichViewText(&pane, QStringLiteral("\bnew"), Style::kRxText);
    EXPECT_EQ(lines(pane), QStringList{QStringLiteral("new")});
}

TEST_F(ShownPane, TheLineLimitHoldsWhileTheEndIsShown)
{
    AddRichViewText(&pane, numberedLines(1, 299) + QStringLiteral("line 300"), Style::kNormalText);
    EXPECT_EQ(pane.lineCount(), 300);
    EXPECT_EQ(lines(pane).first(), QStringLiteral("line 1"));
    EXPECT_TRUE(pane.showsBottom());
    EXPECT_TRUE(pane.updatesEnabled());

    // Beginning the 301st line removes the first.
    AddRichViewText(&pane, QStringLiteral("\r"), Style::kNormalText);
    EXPECT_EQ(pane.lineCount(), 300);
    EXPECT_EQ(lines(pane).first(), QStringLiteral("line 2"));
    EXPECT_EQ(lines(pane).at(298), QStringLiteral("line 300"));
    EXPECT_TRUE(pane.showsBottom());
    EXPECT_TRUE(pane.followsEnd());

    // Many lines in one write still end with the last 300.
    AddRichViewText(&pane, numberedLines(301, 1000), Style::kNormalText);
    EXPECT_EQ(pane.lineCount(), 300);
    EXPECT_EQ(lines(pane).first(), QStringLiteral("line 702"));
    EXPECT_TRUE(pane.showsBottom());
    EXPECT_GT(bar().maximum(), 0);
}

TEST(RichView, APaneOnAHiddenTabKeepsItsLimitToo)
{
    RichView pane("rvMon");
    // Each write begins with \r, so 400 writes make 401 lines. The pane is never shown, yet it is
    // trimmed to the limit and keeps the newest line.
    for (int i = 1; i <= 400; ++i)
        AddRichViewText(&pane, QStringLiteral("\r00 07  IN: line %1").arg(i), RichViewStyle::kRxText);
    EXPECT_EQ(pane.lineCount(), RichView::kLineLimit);
    EXPECT_EQ(lines(pane).last(), QStringLiteral("00 07  IN: line 400"));
}

TEST_F(ShownPane, ScrolledUpThePaneStaysAndGrowsUntilTheEndIsShownAgain)
{
    // 299 closed lines and an empty one make 300. With the view at the top, 51 more make 351 and
    // nothing is trimmed.
    AddRichViewText(&pane, numberedLines(1, 299), Style::kNormalText);
    scrollToTop();
    AddRichViewText(&pane, numberedLines(300, 350), Style::kRxText);
    EXPECT_FALSE(pane.followsEnd());
    EXPECT_EQ(bar().value(), 0);
    EXPECT_EQ(pane.lineCount(), 351);
    EXPECT_EQ(lines(pane).first(), QStringLiteral("line 1"));

    bar().setValue(bar().maximum());
    AddRichViewText(&pane, QStringLiteral("x"), Style::kRxText);
    EXPECT_TRUE(pane.followsEnd());
    EXPECT_EQ(pane.lineCount(), 300);
    EXPECT_EQ(lines(pane).first(), QStringLiteral("line 52"));
    EXPECT_EQ(lines(pane).last(), QStringLiteral("x"));
    EXPECT_TRUE(pane.showsBottom());
}

TEST_F(ShownPane, FollowingTheEndPutsTheCaretThere)
{
    AddRichViewText(&pane, numberedLines(1, 100) + QStringLiteral("end"), Style::kNormalText);
    EXPECT_TRUE(pane.showsBottom());
    EXPECT_FALSE(pane.textCursor().hasSelection());
    // characterCount includes the final paragraph separator, so one less is the end of the text.
    EXPECT_EQ(pane.textCursor().position(), pane.document()->characterCount() - 1);
}

TEST_F(ShownPane, WithTextSelectedNewTextDoesNotScrollAndTheSelectionStays)
{
    // A selection in view, and one the user scrolled away from.
    for (const int selectedLine : {97, 3}) {
        SCOPED_TRACE(selectedLine);
        ClearRichView(&pane);
        AddRichViewText(&pane, numberedLines(1, 100), Style::kNormalText);
        QTextCursor select(pane.document()->findBlockByNumber(selectedLine));
        select.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        pane.setTextCursor(select);
        bar().setValue(bar().maximum());
        // The view is remembered; the new text must not move it while a selection exists.
        const int view = bar().value();

        AddRichViewText(&pane, numberedLines(101, 150), Style::kNormalText);
        EXPECT_FALSE(pane.followsEnd());
        EXPECT_EQ(bar().value(), view);
        EXPECT_EQ(pane.textCursor().selectedText(), QStringLiteral("line %1").arg(selectedLine + 1));
    }
}

TEST_F(ShownPane, ASelectionToTheEndDoesNotTakeInTheNewText)
{
    AddRichViewText(&pane, QStringLiteral("abc\rdef"), Style::kRxText);
    QTextCursor select(pane.document()->findBlockByNumber(1));
    select.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    pane.setTextCursor(select);
    // "ghi" continues the "def" line as "defghi", but the selection still covers only "def".
    AddRichViewText(&pane, QStringLiteral("ghi\rjkl"), Style::kRxText);
    EXPECT_EQ(pane.textCursor().selectedText(), QStringLiteral("def"));
}

TEST_F(ShownPane, ASelectionSurvivesTheTrimAboveItOrGoesWithTheTrimmedLines)
{
    struct Case
    {
        int selectedLine;
        QString kept; // empty: dropped
    };
    for (const Case &c : {Case{200, QStringLiteral("line 201")}, Case{5, QString()}}) {
        SCOPED_TRACE(c.selectedLine);
        ClearRichView(&pane);
        AddRichViewText(&pane, numberedLines(1, 299), Style::kNormalText);
        scrollToTop();
        // While the view is at the top, 300 + 21 = 321 lines are kept.
        AddRichViewText(&pane, numberedLines(300, 320), Style::kNormalText);
        ASSERT_EQ(pane.lineCount(), 321);
        bar().setValue(bar().maximum());
        QTextCursor select(pane.document()->findBlockByNumber(c.selectedLine));
        select.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        pane.setTextCursor(select);
        bar().setValue(bar().maximum());

        AddRichViewText(&pane, QStringLiteral("tail"), Style::kNormalText);
        EXPECT_EQ(pane.lineCount(), 300);
        EXPECT_EQ(lines(pane).first(), QStringLiteral("line 22"));
        EXPECT_EQ(pane.textCursor().selectedText(), c.kept);
    }
}

// Whether the pane's last line lies whole inside its view, above the
// horizontal scroll bar.
bool lastLineInSight(RichView &pane)
{
    // cursorRect of the end position is the last line's rectangle, and the viewport excludes the
    // scroll bars, so a line hidden behind the horizontal bar fails the check.
    QTextCursor end(pane.document());
    end.movePosition(QTextCursor::End);
    const QRect line = pane.cursorRect(end);
    return pane.viewport()->rect().contains(line);
}

TEST_F(ShownPane, ALineWiderThanThePaneLeavesItFollowingWithTheLastLineInSight)
{
    AddRichViewText(&pane, numberedLines(1, 50), Style::kNormalText);
    ASSERT_TRUE(pane.showsBottom());
    ASSERT_FALSE(pane.horizontalScrollBar()->isVisible());
    // Wider than the pane: the horizontal scroll bar comes after the append.
    AddRichViewText(&pane, QStringLiteral("ans:9014 ") + QString(200, QLatin1Char('x')) + QStringLiteral("\r"),
                    Style::kRxText);
    // The horizontal bar appears only after layout runs, so the test waits up to three seconds for
    // it.
    ASSERT_TRUE(waitUntil([&] { return pane.horizontalScrollBar()->isVisible(); }, 3000));
    EXPECT_TRUE(pane.showsBottom());
    EXPECT_TRUE(lastLineInSight(pane));

    // And so on for every later line.
    for (int i = 0; i < 3; ++i) {
        AddRichViewText(&pane, QStringLiteral("(4) DISCONNECTED fm SRV%1\r").arg(i), Style::kLinkStatus);
        // Lets pending layout and scroll-bar updates run before the view is checked.
        QCoreApplication::processEvents();
        EXPECT_TRUE(pane.followsEnd()) << i;
        EXPECT_TRUE(pane.showsBottom()) << i;
        EXPECT_TRUE(lastLineInSight(pane)) << i;
    }
    // A pane read further up stays where the user left it when its size changes.
    scrollToTop();
    // Shrinking the pane must not pull a view read from the top down to the end.
    pane.resize(400, 150);
    EXPECT_EQ(bar().value(), 0);
}

TEST_F(ShownPane, ScrollingToTheEndNeedsSomethingToScroll)
{
    AddRichViewText(&pane, QStringLiteral("short\rtext"), Style::kNormalText);
    QTextCursor start(pane.document());
    pane.setTextCursor(start);
    ScrollRichViewToEnd(&pane);
    EXPECT_EQ(pane.textCursor().position(), 0); // no scroll range: nothing happens

    // With a selection and the view at the top, ScrollRichViewToEnd still reaches the bottom,
    // drops the selection and puts the caret at the end.
    AddRichViewText(&pane, numberedLines(1, 100), Style::kNormalText);
    QTextCursor select(pane.document()->findBlockByNumber(3));
    select.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    pane.setTextCursor(select);
    scrollToTop();
    ScrollRichViewToEnd(&pane);
    EXPECT_TRUE(pane.showsBottom());
    EXPECT_FALSE(pane.textCursor().hasSelection());
    EXPECT_EQ(pane.textCursor().position(), pane.document()->characterCount() - 1);
}

TEST(RichView, TheWrappingRadioPaneKeepsItsLastScreenLines)
{
    // The radio's bytes come as hex without line breaks: one long wrapped text.
    RichView pane("rvTrxData");
    pane.resize(150, 200);
    pane.show();
    // Each frame is 18 characters, so 600 writes make 10800 characters with no \r: one block whose
    // screen lines are trimmed to the limit.
    const QString frame = QStringLiteral("FE FE 94 E0 03 FD ");
    constexpr int kFrames = 600;
    for (int i = 0; i < kFrames; ++i)
        AddRichViewText(&pane, frame, i % 2 ? Style::kRxText : Style::kTxText);
    EXPECT_EQ(pane.document()->blockCount(), 1);
    EXPECT_EQ(pane.lineCount(), RichView::kLineLimit);
    EXPECT_LT(pane.document()->characterCount(), kFrames * frame.size());
    EXPECT_TRUE(pane.showsBottom());
    // Lines go whole: the text begins where a screen line began, at a byte.
    const QString text = lines(pane).first();
    // A first space at index 2 means the text starts with a whole two-digit byte, not partway
    // through one.
    EXPECT_EQ(text.indexOf(QLatin1Char(' ')), 2) << text.left(20).toStdString();
}
