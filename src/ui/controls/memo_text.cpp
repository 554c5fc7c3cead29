/*
 * Cuts a message to at most kMemoLineLimit lines, taken from its first kMemoCharLimit characters,
 * before it goes into a memo.
 */
#include "memo_text.h"

#include <QPlainTextEdit>

#include <algorithm>

QString MemoText(const QString &text)
{
    const QStringView head = QStringView(text).first(std::min<qsizetype>(text.size(), kMemoCharLimit));
    // The end of the last line that may be shown.
    qsizetype cut = head.size();
    qsizetype position = 0;
    for (int line = 0; line < kMemoLineLimit; ++line) {
        const qsizetype newline = head.indexOf(QLatin1Char('\n'), position);
        if (newline < 0)
            break;
        position = newline + 1;
        // Only the newline that ends line kMemoLineLimit moves the cut; with fewer newlines the
        // cut stays at the character limit.
        if (line == kMemoLineLimit - 1)
            cut = position;
    }
    // A text under both limits is shown unchanged, with no "..." line.
    if (cut >= text.size())
        return text;
    QString shown = text.left(cut);
    if (!shown.endsWith(QLatin1Char('\n')))
        shown += QLatin1Char('\n');
    return shown + QStringLiteral("...");
}

void ShowMemoText(QPlainTextEdit &memo, const QString &text)
{
    memo.setPlainText(MemoText(text));
}
