/*
 * A read-only terminal pane built on QPlainTextEdit. appendTerminalText reads the text one UTF-16
 * unit at a time: line feeds and bells are dropped, a backspace erases from the unwritten buffer
 * or from the document's last item, and a carriage return writes the buffer and starts a new
 * block. m_hasItems, m_lastItemStyle and m_lastItemLength describe the last run of text in one
 * style, so a backspace stops at its start. After each append the view may scroll to the end. The
 * pane is then trimmed to the line limit, or failing that to the hard limit, and the user's
 * selection is moved back by the number of characters removed.
 */
#include "rich_view.h"

#include "rich_view_style.h"
#include "window_identity.h"

#include <QPlainTextDocumentLayout>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>
#include <cstring>

namespace {

// The control characters the append interprets, by their ASCII codes.
constexpr char16_t kBell = 7;
constexpr char16_t kBackspace = 8;
constexpr char16_t kLineFeed = 10;
constexpr char16_t kCarriageReturn = 13;

// Compares names by content, not by pointer; a name that is not in kPanes gets no wrapping.
bool wrapsWords(const char *paneName)
{
    for (const RichView::PaneKind &pane : RichView::kPanes) {
        if (std::strcmp(pane.name, paneName) == 0)
            return pane.wordWrap;
    }
    return false;
}

// Removes a surrogate pair whole, so a backspace never leaves half a character: "a" followed by a
// two-unit emoji becomes "a".
void chopLastCharacter(QString &text)
{
    const qsizetype size = text.size();
    const bool pair = size >= 2 && text.at(size - 1).isLowSurrogate() && text.at(size - 2).isHighSurrogate();
    text.chop(pair ? 2 : 1);
}

} // namespace

RichView::RichView(const char *paneName, QWidget *parent)
    : QPlainTextEdit(parent)
{
    setWindowIdentity(*this, paneName, "TRichView");
    setReadOnly(true);
    // The pane runs for years: nothing may pile up behind the line limit.
    setUndoRedoEnabled(false);
    setLineWrapMode(wrapsWords(paneName) ? WidgetWidth : NoWrap);
    // Text inserted without an explicit format uses the font of style 0.
    document()->setDefaultFont(RichViewStyle::charFormat(RichViewStyle::kNormalText).font());
}

bool RichView::showsBottom() const
{
    const QScrollBar *bar = verticalScrollBar();
    // Also true when there is nothing to scroll, since value and maximum are then both 0.
    return bar->value() == bar->maximum();
}

void RichView::appendTerminalText(const QString &text, int style)
{
    // An unknown style number becomes style 0 before it is stored in m_lastItemStyle.
    style = RichViewStyle::validStyle(style);
    // The first append after construction or clearItems starts from an empty item in normal text.
    if (!m_hasItems) {
        m_hasItems = true;
        m_lastItemStyle = RichViewStyle::kNormalText;
        m_lastItemLength = 0;
    }
    // One repaint for the whole append, however many lines it carries.
    setUpdatesEnabled(false);
    // The guard turns updates back on for every way out of this function.
    const auto redraw = qScopeGuard([this] { setUpdatesEnabled(true); });

    // The selection is taken before any edit, and the follow decision is made before the edit too;
    // once the text grows, the bar would no longer be at its maximum.
    const Selection selection = currentSelection();
    m_scrollToEnd = showsBottom() && !selection.exists;

    // Writing uses a cursor of its own at the end of the document, not the user's caret.
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    // All the inserts and deletions of this append form one document edit.
    end.beginEditBlock();
    // Characters are gathered here and inserted in one piece. This lets a backspace erase a
    // character that was never written.
    QString pending;
    for (const QChar c : text) {
        switch (c.unicode()) {
        case kLineFeed:
        case kBell:
            break;
        // A backspace first erases what this call has not written yet; only when that is empty
        // does it reach into the document's last item.
        case kBackspace:
            if (!pending.isEmpty())
                chopLastCharacter(pending);
            else
                eraseLastItemChar(end);
            break;
        // For example, "ab\rc" writes "ab", starts a new block, and leaves "c" pending for the new
        // line.
        case kCarriageReturn:
            writePending(end, pending, style);
            pending.clear();
            startLine(end, style);
            break;
        default:
            pending += c;
        }
    }
    if (!pending.isEmpty())
        writePending(end, pending, style);
    end.endEditBlock();

    // The scroll happens before the trim, so trimToLineLimit sees the bottom shown.
    if (m_scrollToEnd)
        scrollToEnd();
    // The hard limit is tried only when the line-limit trim removed nothing, for example because
    // the user has scrolled up.
    int removed = trimToLineLimit();
    if (removed == 0)
        removed = trimToHardLimit();
    // The selection is shifted by the characters removed from the top.
    restoreSelection(selection, removed);
}

// The same style lengthens the last item; a new style starts a new item at the pending length,
// even if that length is 0. For example, "ab" in style 0 followed by "c" in style 3 leaves an item
// of length 1, so two backspaces erase only "c".
void RichView::writePending(QTextCursor &end, const QString &pending, int style)
{
    if (m_lastItemStyle == style) {
        m_lastItemLength += pending.size();
    } else {
        m_lastItemStyle = style;
        m_lastItemLength = pending.size();
    }
    if (!pending.isEmpty())
        end.insertText(pending, RichViewStyle::charFormat(style));
}

// The new line's item is empty, so a backspace at the start of a line never joins it to the line
// above.
void RichView::startLine(QTextCursor &end, int style)
{
    end.insertBlock(QTextBlockFormat(), RichViewStyle::charFormat(style));
    m_lastItemStyle = style;
    m_lastItemLength = 0;
}

// The length falls by the positions actually deleted, which can be more than one. The max keeps it
// from going below 0.
void RichView::eraseLastItemChar(QTextCursor &end)
{
    // An empty last item stays empty: a backspace never reaches the items
    // before it, nor the line above.
    if (m_lastItemLength == 0)
        return;
    const int before = end.position();
    end.deletePreviousChar();
    m_lastItemLength = std::max(0, m_lastItemLength - (before - end.position()));
}

// After this, the next append starts as it does on a fresh pane.
void RichView::clearItems()
{
    clear();
    m_hasItems = false;
    m_lastItemStyle = RichViewStyle::kNormalText;
    m_lastItemLength = 0;
}

// Moving the caret to the end drops any selection. The bar is set explicitly after the caret
// moves.
void RichView::scrollToEnd()
{
    QScrollBar *bar = verticalScrollBar();
    if (bar->maximum() == bar->minimum())
        return;
    QTextCursor caret(document());
    caret.movePosition(QTextCursor::End);
    setTextCursor(caret);
    bar->setValue(bar->maximum());
}

void RichView::resizeEvent(QResizeEvent *event)
{
    // A pane that follows its end keeps following when its view changes size
    // (a long line brings the horizontal scroll bar after the scroll to the
    // end, a panel above it comes or goes): the last line stays in sight.
    const bool follow = showsBottom() && !textCursor().hasSelection();
    // follow was computed before the base resize, because the resize changes the bar's maximum.
    QPlainTextEdit::resizeEvent(event);
    if (follow)
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

// This applies only the line limit, not the hard limit, and it keeps the selection as an append
// does.
void RichView::limitLines()
{
    const Selection selection = currentSelection();
    restoreSelection(selection, trimToLineLimit());
}

// Empty blocks, and blocks whose layout reports no lines, still count as one line.
int RichView::blockLineCount(const QTextBlock &block) const
{
    if (lineWrapMode() == NoWrap)
        return 1;
    // Blocks outside the view are laid out only on demand.
    if (auto *layout = qobject_cast<QPlainTextDocumentLayout *>(document()->documentLayout()))
        layout->ensureBlockLayout(block);
    return std::max(1, block.layout()->lineCount());
}

// In wrap mode this walks and lays out every block, so its cost grows with the length of the
// document.
int RichView::lineCount() const
{
    if (lineWrapMode() == NoWrap)
        return document()->blockCount();
    int lines = 0;
    for (QTextBlock block = document()->firstBlock(); block.isValid(); block = block.next())
        lines += blockLineCount(block);
    return lines;
}

// With the bottom not shown this removes nothing; the view the user is reading stays as it is.
int RichView::trimToLineLimit()
{
    if (!showsBottom())
        return 0;
    const int lines = lineCount();
    if (lines <= kLineLimit)
        return 0;
    // Everything before the first of the last kLineLimit lines goes.
    int dropLines = lines - kLineLimit;
    int cut = 0;
    // Example with wrapping: 305 lines, so 5 must go. The first block has 3 lines, leaving 2. The
    // second block has 4 lines, so the cut falls at the start of its third screen line, inside the
    // block. Without wrapping, the cut lands on the start of block number lines - 300.
    for (QTextBlock block = document()->firstBlock(); block.isValid(); block = block.next()) {
        const int blockLines = blockLineCount(block);
        if (dropLines < blockLines) {
            cut = block.position() + (dropLines > 0 ? block.layout()->lineAt(dropLines).textStart() : 0);
            break;
        }
        dropLines -= blockLines;
    }
    if (cut <= 0)
        return 0;
    // The cursor starts at 0, so the selection is [0, cut) and cut is also the count of characters
    // removed.
    QTextCursor head(document());
    head.setPosition(cut, QTextCursor::KeepAnchor);
    head.removeSelectedText();
    // The bottom was shown before the trim and stays shown.
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    return cut;
}

// Counts blocks, not screen lines. For example, 3005 blocks gives 5 to remove, and the cut is the
// position of the sixth block.
int RichView::trimToHardLimit()
{
    const int excess = document()->blockCount() - kHardLineLimit;
    if (excess <= 0)
        return 0;
    int removedLines = 0;
    QTextBlock block = document()->firstBlock();
    for (int i = 0; i < excess && block.isValid(); ++i) {
        // The removed blocks' screen lines are added up so the bar can move back by the same
        // amount.
        removedLines += lineWrapMode() == NoWrap ? 1 : std::max(1, block.lineCount());
        block = block.next();
    }
    // If the walk runs past the last block, cut is 0 and nothing is removed.
    const int cut = block.isValid() ? block.position() : 0;
    if (cut <= 0)
        return 0;
    QScrollBar *bar = verticalScrollBar();
    const int shown = bar->value();
    QTextCursor head(document());
    head.setPosition(cut, QTextCursor::KeepAnchor);
    head.removeSelectedText();
    // Lowers the bar value by the removed lines so the same text stays in view. For example, at
    // 100 with 5 unwrapped lines removed, the value becomes 95.
    bar->setValue(std::max(0, shown - removedLines));
    return cut;
}

RichView::Selection RichView::currentSelection() const
{
    const QTextCursor cursor = textCursor();
    return {cursor.hasSelection(), cursor.anchor(), cursor.position()};
}

// Without a selection nothing is restored and the caret is left where it is.
void RichView::restoreSelection(const Selection &selection, int removedChars)
{
    if (!selection.exists)
        return;
    // characterCount includes the final paragraph separator, so last is the highest caret
    // position.
    const int last = document()->characterCount() - 1;
    QTextCursor cursor(document());
    if (std::min(selection.anchor, selection.position) < removedChars) {
        // The selection began in the lines that were trimmed: it is dropped.
        cursor.setPosition(std::clamp(selection.position - removedChars, 0, last));
    } else {
        // Both ends are shifted by the same count. For example, with 120 characters removed, a
        // selection of 150..180 becomes 30..60.
        cursor.setPosition(selection.anchor - removedChars);
        cursor.setPosition(selection.position - removedChars, QTextCursor::KeepAnchor);
    }
    setCursorKeepingView(cursor);
}

// Both scroll positions are saved before setTextCursor and put back after it.
void RichView::setCursorKeepingView(const QTextCursor &cursor)
{
    // Setting the cursor would scroll it into view; the user's view stays.
    const int vertical = verticalScrollBar()->value();
    const int horizontal = horizontalScrollBar()->value();
    setTextCursor(cursor);
    verticalScrollBar()->setValue(vertical);
    horizontalScrollBar()->setValue(horizontal);
}
