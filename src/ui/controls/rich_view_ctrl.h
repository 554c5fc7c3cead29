#pragma once

#include "line_kind.h"

#include <QString>

class RichView;

// The writers' interface to the terminal panes. Each takes the pane first and
// does nothing when it is absent (null).

// Appends text as terminal output in a style of RichViewStyle: line feeds and
// bells are dropped, a carriage return starts a new line, a backspace erases
// the character before it. The view follows the end only while the user
// watches it and selects nothing; then the pane keeps its last 300 lines.
void AddRichViewText(RichView *pane, const QString &text, int style);
// The same in the style of the kind of line.
void AddRichViewText(RichView *pane, const QString &text, LineKind kind);
// Deletes every item.
void ClearRichView(RichView *pane);
// With anything to scroll: shows the bottom and puts the caret after the last character.
void ScrollRichViewToEnd(RichView *pane);
// Trims the pane to its last 300 lines, when it shows its bottom.
void LimitRichViewLines(RichView *pane);
