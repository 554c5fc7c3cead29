#pragma once

#include <QString>

// The program's HTML texts (notices, the about box) give font sizes in
// points, as size="16", and mean paragraphs without extra space; Qt's rich
// text reads that attribute as an HTML size step (1 to 7) and sets a
// paragraph off by a margin and a break at its end by an empty line. The text
// as Qt shows it as meant: every <FONT size="n"> a style of n points, every
// <P> without margins, no break just before a </P>.
QString ProgramHtmlForQt(const QString &html);
