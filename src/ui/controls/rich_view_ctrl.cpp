/*
 * Null-checked free functions that forward to the pane's own operations. The LineKind overload
 * turns the kind into its style number and then uses the int overload.
 */
#include "rich_view_ctrl.h"

#include "rich_view.h"
#include "rich_view_style.h"

void AddRichViewText(RichView *pane, const QString &text, int style)
{
    if (pane)
        pane->appendTerminalText(text, style);
}

void AddRichViewText(RichView *pane, const QString &text, LineKind kind)
{
    AddRichViewText(pane, text, RichViewStyle::styleOf(kind));
}

void ClearRichView(RichView *pane)
{
    if (pane)
        pane->clearItems();
}

void ScrollRichViewToEnd(RichView *pane)
{
    if (pane)
        pane->scrollToEnd();
}

void LimitRichViewLines(RichView *pane)
{
    if (pane)
        pane->limitLines();
}
