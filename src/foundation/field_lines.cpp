#include "field_lines.h"

#include "text_utils.h"

#include <optional>

namespace {

constexpr QChar kQuote = QLatin1Char('"');
constexpr QChar kSemicolon = QLatin1Char(';');

// Where a field's content lies within the (trimmed) line.
struct FieldSpan
{
    qsizetype begin = 0; // first content character
    qsizetype end = 0;   // one past the last content character
};

// The first character of the field, or -1 when the line has no such field.
qsizetype fieldStart(QStringView line, int field)
{
    if (field < 0 || line.isEmpty())
        return -1;
    int current = 0;
    qsizetype currentStart = 0;
    bool inQuotes = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (current == field)
            return i;
        const QChar c = line[i];
        if (c == kQuote) {
            // Past a field's opening quote, a quote right before ";" always
            // closes: a value that ends in a quote (stored single) must not
            // hide the fields after it.
            if (i != currentStart && i + 1 < line.size() && line[i + 1] == kSemicolon)
                inQuotes = false;
            else
                inQuotes = !inQuotes;
        } else if (c == kSemicolon && !inQuotes) {
            ++current;
            currentStart = i + 1;
        }
    }
    return -1;
}

std::optional<FieldSpan> locateField(QStringView line, int field)
{
    const qsizetype start = fieldStart(line, field);
    if (start < 0)
        return std::nullopt;
    const qsizetype size = line.size();
    if (line[start] != kQuote) {
        qsizetype end = start;
        while (end < size && line[end] != kSemicolon)
            ++end;
        return FieldSpan{start, end};
    }
    const qsizetype begin = start + 1;
    for (qsizetype i = begin; i + 1 < size; ++i) {
        if (line[i] == kQuote && line[i + 1] == kSemicolon)
            return FieldSpan{begin, i};
    }
    // Runs to the end of the line, where a final quote closes the field.
    const qsizetype end = (size > begin && line[size - 1] == kQuote) ? size - 1 : size;
    return FieldSpan{begin, end};
}

} // namespace

QString CsvEscapeQuotes(const QString &text)
{
    if (text.size() < 2 || !text.contains(kQuote))
        return text;
    QString escaped = text;
    // The last character is never doubled: it may be the value's closing quote.
    for (qsizetype i = 0; i < escaped.size() - 1;) {
        if (escaped[i] == kQuote) {
            escaped.insert(i, kQuote);
            i += 2;
        } else {
            ++i;
        }
    }
    return escaped;
}

QString CsvUnescapeQuotes(const QString &text)
{
    if (text.size() < 3 || !text.contains(QLatin1String("\"\"")))
        return text;
    QString plain = text;
    // The pair ending in the last position is left: the writer never doubles there.
    for (qsizetype i = 1; i < plain.size() - 1; ++i) {
        if (plain[i - 1] == kQuote && plain[i] == kQuote)
            plain.remove(i, 1);
    }
    return plain;
}

QString GetCsvField(int field, QStringView line)
{
    const QString trimmed = TrimBlanksAndControls(line);
    const std::optional<FieldSpan> span = locateField(trimmed, field);
    if (!span)
        return {};
    return CsvUnescapeQuotes(trimmed.sliced(span->begin, span->end - span->begin));
}

void SetCsvField(int field, const QString &value, QString &line)
{
    line = TrimBlanksAndControls(line);
    const std::optional<FieldSpan> span = locateField(line, field);
    if (span)
        line.replace(span->begin, span->end - span->begin, CsvEscapeQuotes(value));
}

void AddCsvField(const QString &value, QString &line)
{
    const QString quoted = kQuote + CsvEscapeQuotes(TrimBlanksAndControls(value)) + kQuote;
    if (line.isEmpty())
        line = quoted;
    else
        line += kSemicolon + quoted;
}

CsvKeyRange FindCsvKeyRange(const QString &key, const QStringList &lines)
{
    CsvKeyRange range;
    if (lines.isEmpty())
        return range;
    const auto upperAscii = [](QString text) {
        for (QChar &c : text) {
            if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
                c = QChar(c.unicode() - 'a' + 'A');
        }
        return text;
    };
    const QString wanted = TrimBlanksAndControls(upperAscii(key));
    const auto keyOf = [&](qsizetype i) { return upperAscii(GetCsvField(0, lines[i])); };

    qsizetype low = 0;
    qsizetype high = lines.size() - 1;
    qsizetype hit = -1;
    while (low <= high) {
        const qsizetype probe = low + (high - low) / 2;
        const int order = QString::compare(keyOf(probe), wanted, Qt::CaseSensitive);
        if (order == 0) {
            hit = probe;
            break;
        }
        if (order > 0)
            high = probe - 1;
        else
            low = probe + 1;
    }
    if (hit < 0)
        return range;
    range.first = hit;
    while (range.first > 0 && keyOf(range.first - 1) == wanted)
        --range.first;
    range.last = hit;
    while (range.last + 1 < lines.size() && keyOf(range.last + 1) == wanted)
        ++range.last;
    return range;
}
