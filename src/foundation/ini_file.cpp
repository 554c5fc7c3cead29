/*
 * Holds an INI file as a vector of parsed lines, each with its raw bytes, kind, case-folded name
 * and trimmed value. fromBytes splits the content and parseLine classifies each line. toBytes
 * writes every raw line back with CRLF, so untouched lines come back byte for byte apart from the
 * line ending. A lookup finds the first matching section, then the first matching entry before the
 * next header. setValue rewrites one line's raw text or inserts a new line, and marks the file
 * modified.
 */
#include "ini_file.h"

#include "ansi_codec.h"
#include "whole_file.h"

#include <QFile>
#include <QFileInfo>

#include <limits>

namespace {

bool isCommentStart(char c)
{
    return c == ';' || c == '#';
}

QByteArray withoutLineBreaks(const QByteArray &value)
{
    QByteArray clean = value;
    // Also removes NUL bytes; the value is not trimmed here, so setValue trims when it compares
    // and stores.
    clean.replace('\r', QByteArray()).replace('\n', QByteArray()).replace('\0', QByteArray());
    return clean;
}

std::optional<quint32> parseDigits(QByteArrayView digits, int base)
{
    if (digits.isEmpty())
        return std::nullopt;
    quint64 value = 0;
    for (const char c : digits) {
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            return std::nullopt;
        // Any value that passed the check is at most 0xFFFFFFFF, so value * 16 + 15 still fits 64
        // bits and the test after each digit is exact.
        value = value * base + digit;
        if (value > 0xFFFFFFFFull)
            return std::nullopt;
    }
    return static_cast<quint32>(value);
}

} // namespace

std::optional<int> IniFile::parseInteger(QByteArrayView text)
{
    // Example: " -$FF " is trimmed, the sign is taken, then "$" selects base 16, giving -255; "0x"
    // after a sign works the same way.
    QByteArrayView rest = text.trimmed();
    bool negative = false;
    if (!rest.isEmpty() && (rest.front() == '-' || rest.front() == '+')) {
        negative = rest.front() == '-';
        rest = rest.sliced(1);
    }
    int base = 10;
    if (rest.startsWith('$')) {
        base = 16;
        rest = rest.sliced(1);
    } else if (rest.startsWith("0x") || rest.startsWith("0X")) {
        base = 16;
        rest = rest.sliced(2);
    }
    const std::optional<quint32> magnitude = parseDigits(rest, base);
    if (!magnitude)
        return std::nullopt;
    if (base == 16) {
        // Hex is a bit pattern: $FFFFFFFF is -1.
        const auto pattern = static_cast<qint32>(*magnitude);
        // Example: $80000000 becomes the smallest qint32 and $FFFFFFFF becomes -1, with no range
        // error.
        return negative ? -pattern : pattern;
    }
    const qint64 value = negative ? -static_cast<qint64>(*magnitude) : static_cast<qint64>(*magnitude);
    if (value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return static_cast<int>(value);
}

QString IniFile::fold(QByteArrayView name)
{
    // Decoding through the 8-bit codec first lets case folding match letters beyond ASCII.
    return AnsiCodec::toUnicode(name).toCaseFolded();
}

QByteArray IniFile::entryLine(QByteArrayView key, const QByteArray &value)
{
    return key.toByteArray() + '=' + value;
}

IniFile::Line IniFile::parseLine(const QByteArray &raw)
{
    Line line;
    line.raw = raw;
    const QByteArray text = raw.trimmed();
    if (text.isEmpty() || isCommentStart(text.front()))
        return line;
    if (text.front() == '[') {
        const qsizetype close = text.indexOf(']');
        // A header without ']' takes the rest of the line as its name; any text after ']' is
        // ignored.
        const QByteArray name = text.mid(1, close < 0 ? -1 : close - 1).trimmed();
        line.kind = Kind::Section;
        line.foldedName = fold(name);
        return line;
    }
    const qsizetype eq = text.indexOf('=');
    if (eq <= 0)
        return line;
    const QByteArray key = text.left(eq).trimmed();
    if (key.isEmpty())
        return line;
    line.kind = Kind::Entry;
    line.foldedName = fold(key);
    // The value comes from the trimmed line, and only the first '=' splits it, so "x=a=b" gives
    // the value "a=b".
    line.value = text.mid(eq + 1).trimmed();
    return line;
}

IniFile IniFile::fromBytes(const QByteArray &content)
{
    IniFile ini;
    if (content.isEmpty())
        return ini;
    QList<QByteArray> lines = content.split('\n');
    // A final line break ends the last line; it doesn't start an empty one.
    if (content.endsWith('\n'))
        lines.removeLast();
    ini.m_lines.reserve(lines.size());
    for (QByteArray &raw : lines) {
        // Only a CR at the end is stripped; a CR inside a line stays part of it.
        if (raw.endsWith('\r'))
            raw.chop(1);
        ini.m_lines.push_back(parseLine(raw));
    }
    return ini;
}

QByteArray IniFile::toBytes() const
{
    QByteArray out;
    // An empty file gives no bytes; every other line, the last one included, ends in CRLF.
    for (const Line &line : m_lines)
        out += line.raw + "\r\n";
    return out;
}

std::optional<IniFile> IniFile::read(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.exists())
        return IniFile();
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    const QByteArray content = file.readAll();
    // readAll returns whatever it got even after a read error, so the error is checked to keep
    // partial content from being parsed.
    if (file.error() != QFileDevice::NoError) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    return fromBytes(content);
}

bool IniFile::write(const QString &path, QString *error) const
{
    // Synced: a station stopped or powered off right after a save comes back
    // with its role, call and passwords. A file the user keeps elsewhere
    // behind a link stays there. A save its folder's sync failed is in place
    // but may be undone by a power loss: the user hears why, as of a failed one.
    QString reason;
    if (WholeFile::write(path, toBytes(), {WholeFile::kOwnerOnly, true, true}, &reason).durable())
        return true;
    if (error)
        *error = WholeFile::systemWords(reason);
    return false;
}

QList<IniFile::NumberedLine> IniFile::unparsedLines() const
{
    QList<NumberedLine> lines;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const Line &line = m_lines[i];
        const QByteArray text = line.raw.trimmed();
        // Comments and blank lines are also of kind Other, so the raw text is checked again to
        // leave them out.
        if (line.kind == Kind::Other && !text.isEmpty() && !isCommentStart(text.front()))
            lines.append({static_cast<int>(i) + 1, line.raw});
    }
    return lines;
}

int IniFile::findSection(const QString &foldedSection) const
{
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        if (m_lines[i].kind == Kind::Section && m_lines[i].foldedName == foldedSection)
            return static_cast<int>(i);
    }
    return -1;
}

int IniFile::findEntry(int sectionLine, const QString &foldedKey) const
{
    // Starting after the header and stopping at the next one puts a key in a later section of the
    // same name out of reach.
    for (std::size_t i = sectionLine + 1; i < m_lines.size(); ++i) {
        const Line &line = m_lines[i];
        if (line.kind == Kind::Section)
            break;
        if (line.kind == Kind::Entry && line.foldedName == foldedKey)
            return static_cast<int>(i);
    }
    return -1;
}

// After the section's last entry, so comments and blank lines that close the
// section stay below the keys.
int IniFile::insertionPoint(int sectionLine) const
{
    // Example: a header at 2, entries at 3 and 4 and a comment at 5 put the new key in at 5, above
    // the comment.
    int last = sectionLine;
    for (std::size_t i = sectionLine + 1; i < m_lines.size(); ++i) {
        if (m_lines[i].kind == Kind::Section)
            break;
        if (m_lines[i].kind == Kind::Entry)
            last = static_cast<int>(i);
    }
    return last + 1;
}

std::optional<QByteArray> IniFile::value(QByteArrayView section, QByteArrayView key) const
{
    const int sectionLine = findSection(fold(section));
    if (sectionLine < 0)
        return std::nullopt;
    const int entry = findEntry(sectionLine, fold(key));
    if (entry < 0)
        return std::nullopt;
    return m_lines[entry].value;
}

void IniFile::setValue(QByteArrayView section, QByteArrayView key, const QByteArray &value)
{
    const QByteArray clean = withoutLineBreaks(value);
    const int sectionLine = findSection(fold(section));
    if (sectionLine < 0) {
        appendSection(section, key, clean);
        return;
    }
    const int entry = findEntry(sectionLine, fold(key));
    if (entry >= 0) {
        // The stored value was trimmed when parsed, so the new one is trimmed to compare; setting
        // " 5" over "x=5" changes nothing.
        Line &line = m_lines[entry];
        // A value that reads back the same keeps the user's line as it is.
        if (line.value == clean.trimmed())
            return;
        // Keep the key's spelling as the file has it.
        const QByteArray text = line.raw.trimmed();
        // Blanks around '=' in the old line are lost, and the new value is written as given,
        // leading blanks included.
        line.raw = entryLine(text.left(text.indexOf('=')).trimmed(), clean);
        line.value = clean.trimmed();
        m_modified = true;
        return;
    }
    m_lines.insert(m_lines.begin() + insertionPoint(sectionLine), parseLine(entryLine(key, clean)));
    m_modified = true;
}

void IniFile::appendSection(QByteArrayView section, QByteArrayView key, const QByteArray &value)
{
    // A blank line separates the new section unless the file is empty or already ends in a blank
    // line.
    if (!m_lines.empty() && !m_lines.back().raw.trimmed().isEmpty())
        m_lines.push_back(Line());
    m_lines.push_back(parseLine('[' + section.toByteArray() + ']'));
    m_lines.push_back(parseLine(entryLine(key, value)));
    m_modified = true;
}
