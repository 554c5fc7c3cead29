#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

// An INI file held as its lines, so that a save keeps what we don't own: line
// order, comments, blank lines, unknown keys and keys the user sets by hand.
// Section and key names compare case-insensitively (Windows-1252 letters
// included); the first section of a name and its first key of a name count.
// Reads CRLF or LF, writes CRLF. Values are 8-bit text, trimmed when read and
// written as they stand.
class IniFile
{
public:
    IniFile() = default;

    static IniFile fromBytes(const QByteArray &content);
    QByteArray toBytes() const;

    // An absent file reads as an empty one; a file that exists but can't be read
    // gives nothing (and the reason), so that no save replaces it.
    static std::optional<IniFile> read(const QString &path, QString *error = nullptr);
    // Replaces the file whole and durably, or leaves it as it was (false, with
    // the system's words); the file is readable by its owner only, since it
    // may hold coded passwords.
    bool write(const QString &path, QString *error = nullptr) const;

    std::optional<QByteArray> value(QByteArrayView section, QByteArrayView key) const;
    // Adds the key (and its section) where missing; a key that already holds this
    // value keeps its line untouched. Line breaks in the value are dropped: they
    // would start new lines, and so new keys, in the file.
    void setValue(QByteArrayView section, QByteArrayView key, const QByteArray &value);

    struct NumberedLine
    {
        int number = 0; // 1 for the first line
        QByteArray text;
    };
    // The lines that are none of a [section], key=value, a comment or blank:
    // nothing reads them (a file of other bytes than INI text has many).
    QList<NumberedLine> unparsedLines() const;

    // Whether setValue changed any line since the file was read.
    bool isModified() const { return m_modified; }

    // A number as the settings read one: blanks around it, an optional sign, then
    // decimal digits or hex digits after "$" or "0x"; it must fit 32 bits (hex
    // up to FFFFFFFF, taken as its 32-bit pattern). Anything else is no number.
    static std::optional<int> parseInteger(QByteArrayView text);

private:
    enum class Kind : quint8 { Other, Section, Entry };

    struct Line
    {
        QByteArray raw;
        Kind kind = Kind::Other;
        QString foldedName;
        QByteArray value;
    };

    static Line parseLine(const QByteArray &raw);
    static QString fold(QByteArrayView name);
    static QByteArray entryLine(QByteArrayView key, const QByteArray &value);

    int findSection(const QString &foldedSection) const;
    int findEntry(int sectionLine, const QString &foldedKey) const;
    int insertionPoint(int sectionLine) const;
    void appendSection(QByteArrayView section, QByteArrayView key, const QByteArray &value);

    std::vector<Line> m_lines;
    bool m_modified = false;
};
