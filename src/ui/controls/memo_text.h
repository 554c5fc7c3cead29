#pragma once

#include <QString>

class QPlainTextEdit;

// The mail windows' memos show a message's text. A message may be many
// megabytes; the memo shows its beginning, so that showing one never costs
// the main thread more than a bounded number of lines.
constexpr int kMemoLineLimit = 1000;
constexpr int kMemoCharLimit = 100 * 1000;

// The text as a memo shows it: at most kMemoLineLimit lines and about
// kMemoCharLimit characters, ended by a line "..." when cut.
QString MemoText(const QString &text);
void ShowMemoText(QPlainTextEdit &memo, const QString &text);
