#include "mail_list_files.h"

#include "key_value_blocks.h"
#include "mail_address.h"
#include "private_files.h"
#include "text_lines.h"
#include "text_utils.h"

#include <QLocale>
#include <QStringDecoder>
#include <QStringEncoder>

namespace MailListFiles {

namespace {

constexpr char kByteOrderMark[] = {char(0xFF), char(0xFE)};
const QString kVersionKey = QStringLiteral("ve:");

// A value from the internet (a subject, a sender) must stay on its line: a
// line break in it would start lines of its own, shift the blocks and with
// them the numbers of the messages that the client marks for deletion.
QString oneLine(QString value)
{
    for (QChar &c : value) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            c = QLatin1Char(' ');
    }
    return value;
}

void appendBlockEnd(QStringList &lines)
{
    lines.append(QString::fromLatin1(kBlockEndLine));
}

QStringList versionBlock()
{
    QStringList lines{QStringLiteral("ve:1")};
    appendBlockEnd(lines);
    return lines;
}

// Loads the file and takes off its version block; the rest of the lines, or
// the status that ends the reading.
std::optional<QStringList> linesAfterVersion(const QString &path, ListFileStatus *status)
{
    std::optional<QStringList> lines = loadUtf16Lines(path);
    if (!lines) {
        *status = ListFileStatus::Unreadable;
        return std::nullopt;
    }
    QStringList header;
    MoveHeaderLines(*lines, header);
    if (GetHeaderInt(kVersionKey, header, 0) < 1) {
        *status = ListFileStatus::VersionError;
        return std::nullopt;
    }
    *status = ListFileStatus::Loaded;
    return lines;
}

// One item of each block after the version block, in file order.
template <typename Item, typename Parse>
QList<Item> readBlocks(const QString &path, ListFileStatus *status, Parse parse)
{
    QList<Item> items;
    std::optional<QStringList> lines = linesAfterVersion(path, status);
    if (!lines)
        return items;
    QStringList block;
    while (!lines->isEmpty()) {
        MoveHeaderLines(*lines, block);
        items.append(parse(block));
    }
    return items;
}

} // namespace

QString mailListDate(const QDateTime &date)
{
    static const QDateTime dayZero(QDate(1899, 12, 30), QTime(0, 0));
    return QLocale::c().toString(date.isValid() ? date : dayZero, QStringLiteral("dd MMM yyyy hh:mm:ss"));
}

QStringList mailListLines(const QList<MailListEntry> &entries)
{
    QStringList lines = versionBlock();
    for (const MailListEntry &entry : entries) {
        lines.append(QStringLiteral("mn:") + QString::number(entry.number));
        lines.append(QStringLiteral("fm:") + oneLine(entry.from));
        lines.append(QStringLiteral("su:") + oneLine(entry.subject));
        lines.append(QStringLiteral("da:") + mailListDate(entry.date));
        lines.append(QStringLiteral("sz:") + QString::number(entry.size));
        appendBlockEnd(lines);
    }
    return lines;
}

QStringList actionListLines(const QList<MailListItem> &rows, bool *markDelete)
{
    if (markDelete)
        *markDelete = false;
    QStringList lines = versionBlock();
    for (qsizetype r = 0; r < rows.size(); ++r) {
        // The list cycles 0, 1, 2; anything else leaves the message alone.
        const int action = StrToInt32(rows.at(r).action).value_or(kMailActionIgnore);
        if (action == kMailActionDelete && markDelete)
            *markDelete = true;
        lines.append(QStringLiteral("mn:") + QString::number(r + 1));
        lines.append(QStringLiteral("ma:") + QString::number(action));
        appendBlockEnd(lines);
    }
    return lines;
}

MailListLoad readMailList(const QString &path)
{
    MailListLoad result;
    result.rows = readBlocks<MailListItem>(path, &result.status, [](const QStringList &block) {
        MailListItem row;
        row.number = FindHeaderValue(QStringLiteral("mn:"), block);
        row.sender = MailAddressDisplayName(FindHeaderValue(QStringLiteral("fm:"), block));
        row.subject = FindHeaderValue(QStringLiteral("su:"), block);
        row.size = QString::number(GetHeaderInt(QStringLiteral("sz:"), block, 0));
        row.action = QString::number(kMailActionIgnore);
        return row;
    });
    return result;
}

ActionListLoad readActionList(const QString &path)
{
    ActionListLoad result;
    result.actions = readBlocks<MailAction>(path, &result.status, [](const QStringList &block) {
        return MailAction{GetHeaderInt(QStringLiteral("mn:"), block, 0), GetHeaderInt(QStringLiteral("ma:"), block, 0)};
    });
    return result;
}

QByteArray utf16FileBytes(const QStringList &lines)
{
    QStringEncoder encoder(QStringConverter::Utf16LE);
    QByteArray bytes(kByteOrderMark, sizeof kByteOrderMark);
    for (const QString &line : lines) {
        bytes += encoder.encode(line);
        bytes += encoder.encode(u"\r\n");
    }
    return bytes;
}

bool saveUtf16Lines(const QString &path, const QStringList &lines, QString *errorText)
{
    return PrivateFiles::writeFile(path, utf16FileBytes(lines), errorText);
}

std::optional<QStringList> loadUtf16Lines(const QString &path, QString *errorText)
{
    std::optional<QByteArray> bytes = PrivateFiles::readFile(path, errorText);
    if (!bytes)
        return std::nullopt;
    // A last odd byte is no character.
    bytes->truncate(bytes->size() & ~qsizetype(1));
    // The decoder drops the byte-order mark by default.
    QStringDecoder decoder(QStringConverter::Utf16LE);
    const QString text = decoder.decode(*bytes);
    return TextLines::split<QStringView, QStringList>(text);
}

} // namespace MailListFiles
