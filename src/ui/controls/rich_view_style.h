#pragma once

#include "line_kind.h"

#include <QRgb>
#include <QTextCharFormat>

// The one style sheet of all terminal panes (RVStyleMain). Writers pass a
// style number; the numbers and their looks are fixed, so every pane colours
// a text the same way.
class RichViewStyle
{
public:
    enum TextStyleNumber : int {
        kNormalText = 0,
        kDebugText = 1,
        kLinkStatus = 2,
        kTxText = 3,
        kRxText = 4,
    };
    static constexpr int kTextStyleCount = 5;

    struct TextStyle
    {
        const char *name;
        const char *fontName;
        QRgb color;
        int pointSize;
    };

    // The style every pane shows a kind of line in.
    static int styleOf(LineKind kind);
    // A number outside the table reads as style 0, so a wrong number still shows its text.
    static int validStyle(int style);
    static const TextStyle &textStyle(int style);
    // The character format of a style; it carries its number (styleOf()).
    static QTextCharFormat charFormat(int style);
    // The style number a format was made for; -1 for a format of no style.
    static int styleOf(const QTextFormat &format);

private:
    static QTextCharFormat makeCharFormat(int style);
};
