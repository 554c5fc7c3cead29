/*
 * Maps LineKind values and style numbers onto a fixed table of five looks. Each style's
 * QTextCharFormat is built only once. Every format carries its style number in a user property,
 * which styleOf(format) reads back. Style numbers outside the table fall back to style 0
 * throughout.
 */
#include "rich_view_style.h"

#include <QFont>

#include <array>

namespace {

// Offset from QTextFormat::UserProperty so the key stays clear of Qt's own format properties.
constexpr int kStyleNumberProperty = QTextFormat::UserProperty + 1;

// Courier New where it is installed, else the system's fixed-pitch font.
constexpr RichViewStyle::TextStyle kTextStyles[RichViewStyle::kTextStyleCount] = {
    {"normal text", "Courier New", 0xFF0000FF, 8},
    {"debug text", "Courier New", 0xFFFF00FF, 10},
    {"link status", "Courier New", 0xFFFF0000, 8},
    {"tx text", "Courier New", 0xFF800000, 8},
    {"rx text", "Courier New", 0xFF008000, 8},
};

} // namespace

int RichViewStyle::styleOf(LineKind kind)
{
    switch (kind) {
    case LineKind::Normal: return kNormalText;
    case LineKind::ProgramNote: return kDebugText;
    case LineKind::LinkReport: return kLinkStatus;
    case LineKind::Sent: return kTxText;
    case LineKind::Received: return kRxText;
    }
    // Reached by a value that matches no enumerator; such a value shows as normal text.
    return kNormalText;
}

int RichViewStyle::validStyle(int style)
{
    // For example, 3 stays 3, while 5 and -1 both become 0.
    return style >= 0 && style < kTextStyleCount ? style : kNormalText;
}

const RichViewStyle::TextStyle &RichViewStyle::textStyle(int style)
{
    return kTextStyles[validStyle(style)];
}

QTextCharFormat RichViewStyle::charFormat(int style)
{
    // Made once: the monitors write a line for every frame.
    static const std::array<QTextCharFormat, kTextStyleCount> formats = [] {
        std::array<QTextCharFormat, kTextStyleCount> made;
        for (int i = 0; i < kTextStyleCount; ++i)
            made[i] = makeCharFormat(i);
        return made;
    }();
    return formats[validStyle(style)];
}

QTextCharFormat RichViewStyle::makeCharFormat(int style)
{
    const TextStyle &s = textStyle(style);
    QTextCharFormat format;
    format.setFontFamilies({QString::fromLatin1(s.fontName)});
    // The hint and fixed pitch let Qt pick a fixed-pitch font when the named family is missing.
    format.setFontStyleHint(QFont::TypeWriter);
    format.setFontFixedPitch(true);
    format.setFontPointSize(s.pointSize);
    format.setForeground(QColor::fromRgb(s.color));
    format.setProperty(kStyleNumberProperty, style);
    return format;
}

int RichViewStyle::styleOf(const QTextFormat &format)
{
    // A format made by makeCharFormat returns its number here; any other format returns -1.
    return format.hasProperty(kStyleNumberProperty) ? format.intProperty(kStyleNumberProperty) : -1;
}
