#include "html_font_sizes.h"

#include <QRegularExpression>

QString ProgramHtmlForQt(const QString &html)
{
    static const QRegularExpression fontSize(QStringLiteral("(<FONT\\b[^>]*?)\\bsize=\"(\\d+)\""),
                                             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression paragraph(QStringLiteral("<P\\b"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression lastBreak(QStringLiteral("<BR>(\\s*</P>)"), QRegularExpression::CaseInsensitiveOption);
    QString result = html;
    // A break that ends a paragraph ends its last line; Qt would add an empty one.
    result.replace(lastBreak, QStringLiteral("\\1"));
    result.replace(fontSize, QStringLiteral("\\1style=\"font-size:\\2pt\""));
    result.replace(paragraph, QStringLiteral("<P style=\"margin-top:0; margin-bottom:0\""));
    return result;
}
