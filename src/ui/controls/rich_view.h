#pragma once

#include <QPlainTextEdit>

// A read-only terminal pane: text items in the styles of RichViewStyle, lines
// broken only at carriage returns, a backspace that erases, and a limit of
// 300 lines that holds while the user watches the end (and one of 3000 that
// always holds, so a pane read further up for long still costs nothing more). The routines of
// rich_view_ctrl.h are the way to write to it.
class RichView : public QPlainTextEdit
{
    Q_OBJECT

public:
    static constexpr int kLineLimit = 300;
    // While the user reads further up the pane grows past kLineLimit, but
    // never past this: beyond it the oldest lines go all the same.
    static constexpr int kHardLineLimit = 3000;

    // The panes of the main window and the chat. Only the radio data pane
    // wraps, as its bytes come without line breaks.
    struct PaneKind
    {
        const char *name;
        bool wordWrap;
    };
    static constexpr PaneKind kPanes[] = {
        {"rvKdx", false},     {"rvMon", false},       {"rvLog", false},
        {"rvTrxData", true}, {"rvChatTxOut", false}, {"rvChatRxIn", false},
    };

    // paneName is one of kPanes; it sets the object name and the word wrap.
    explicit RichView(const char *paneName, QWidget *parent = nullptr);

    // The operations behind AddRichViewText, ClearRichView,
    // ScrollRichViewToEnd and LimitRichViewLines.
    void appendTerminalText(const QString &text, int style);
    void clearItems();
    void scrollToEnd();
    void limitLines();

    // The scroll-to-end option as the last append set it: the view followed
    // the end because the bottom was shown and nothing was selected.
    bool followsEnd() const { return m_scrollToEnd; }
    bool showsBottom() const;
    // Formatted lines, counted from 1 at the top; a wrapped text line counts
    // once per line it takes on screen.
    int lineCount() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Selection
    {
        bool exists = false;
        int anchor = 0;
        int position = 0;
    };

    Selection currentSelection() const;
    void restoreSelection(const Selection &selection, int removedChars);
    void setCursorKeepingView(const QTextCursor &cursor);
    void writePending(QTextCursor &end, const QString &pending, int style);
    void startLine(QTextCursor &end, int style);
    void eraseLastItemChar(QTextCursor &end);
    int blockLineCount(const QTextBlock &block) const;
    // Deletes the text above the last kLineLimit lines when the bottom is
    // shown; returns the number of characters removed.
    int trimToLineLimit();
    // Deletes the oldest lines beyond kHardLineLimit, keeping the user's view
    // on the same text; returns the number of characters removed.
    int trimToHardLimit();

    // The pane's last item, where text is appended: whether there is one,
    // its style, and its length (a backspace never erases beyond it).
    bool m_hasItems = false;
    int m_lastItemStyle = 0;
    int m_lastItemLength = 0;
    bool m_scrollToEnd = true;
};
