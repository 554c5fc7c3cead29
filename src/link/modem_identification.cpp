/*
 * Reads the modem's identification from captured terminal lines. ParseKdxInfo takes the serial
 * line and the "cmd: #0:" info line, strips the prompt and lets parseFields split the rest into
 * "#n:value" fields. applyField stores fields 0 to 3, mapping field 0's letter through the model
 * table. ParseTncInfo pulls the firmware text out of the KORTEX line, and the table also answers
 * the name and level-4 lookups.
 */
#include "modem_identification.h"

#include "text_utils.h"

#include <array>

namespace {

// One row of the model table, linking the letter the modem sends to a model code and its display
// name.
struct ModelEntry
{
    char letter;
    quint8 code;
    const char *name;
};

constexpr std::array<ModelEntry, 10> kModels{{
    {'A', 1, "KDX-M"},
    {'B', 2, "KDX-Mpro"},
    {'C', 3, "KDX-Me"},
    {'D', 4, "KDX-Mex"},
    {'E', 5, "KDX-Musb"},
    {'F', 6, "KDX-Mnet"},
    {'H', 7, "LX-3100"},
    {'I', 8, "LX-3200"},
    {'L', 9, "KDX-Nusb"},
    {'T', 10, "KDX-Mtrx"},
}};

constexpr QByteArrayView kSerialPrefix = "Serial number: ";
constexpr QByteArrayView kInfoPrefix = "cmd: #0:";
constexpr qsizetype kPromptLength = 5; // "cmd: "
constexpr QByteArrayView kTncPrefix = "* KORTEX";
constexpr QByteArrayView kTncFirmwareMarker = "* KORTEX Firmware";

// IndexOfPrefix gives a negative index when no line matches; the returned pointer is valid only as
// long as lines is.
const QByteArray *firstLineStartingWith(const QList<QByteArray> &lines, QByteArrayView prefix)
{
    const qsizetype index = IndexOfPrefix(prefix, lines);
    return index < 0 ? nullptr : &lines[index];
}

void applyField(KdxIdentification &id, char number, const QByteArray &value)
{
    switch (number) {
    case '0':
        // Example: "a" upper-cases to "A" and gives model 1, while "A " fails the one-character
        // check and stays unknown.
        id.model = KdxModelOfLetter(value.toUpper());
        // An unknown model keeps the default name "unknown".
        if (id.model != kModelUnknown)
            id.modelName = KdxModelName(id.model);
        break;
    case '1':
        id.firmware = value.trimmed();
        break;
    case '2':
        id.bios = value.trimmed();
        break;
    case '3':
        id.attributes = value.trimmed();
        break;
    default:
        break; // other numbers, and a number that is no digit, carry nothing we read
    }
}

// A run of fields "#" digit ":" value, each value running to the next "#".
// Every turn consumes one field, so a field without ":" or with a number that
// is no digit is skipped instead of stopping the reader.
void parseFields(KdxIdentification &id, QByteArray text)
{
    // Example: "#0:A#1:2.3" gives the fields "0:A" and "1:2.3", that is, model 1 with firmware
    // "2.3".
    qsizetype at = text.indexOf('#');
    while (at >= 0) {
        const qsizetype next = text.indexOf('#', at + 1);
        const QByteArray field = text.mid(at + 1, next < 0 ? -1 : next - at - 1);
        const qsizetype colon = field.indexOf(':');
        // A colon at 0 (no number) or missing (-1) skips the field; only the first character is
        // passed on as the number.
        if (colon >= 1)
            applyField(id, field.at(0), field.mid(colon + 1));
        at = next;
    }
}

} // namespace

quint8 KdxModelOfLetter(const QByteArray &letter)
{
    // Anything other than exactly one character, including an empty value, is unknown.
    if (letter.size() != 1)
        return kModelUnknown;
    for (const ModelEntry &entry : kModels)
        if (entry.letter == letter.at(0))
            return entry.code;
    return kModelUnknown;
}

QByteArray KdxModelName(quint8 model)
{
    // Code 20 has no letter row, so it is checked before the table.
    if (model == kModelSentrel)
        return kModelNameSentrel;
    for (const ModelEntry &entry : kModels)
        if (entry.code == model)
            return entry.name;
    return kModelNameUnknown;
}

bool IsLevel4Model(quint8 model)
{
    // Codes 7 and 8 are the LX-3100 and LX-3200 rows of the table.
    return model == 7 || model == 8;
}

KdxIdentification ParseKdxInfo(const QList<QByteArray> &lines)
{
    KdxIdentification id;
    if (const QByteArray *serial = firstLineStartingWith(lines, kSerialPrefix))
        id.serialNumber = CopyAfterNthChar(*serial, ' ', 2).trimmed();
    const QByteArray *info = firstLineStartingWith(lines, kInfoPrefix);
    if (!info)
        return id;
    // This is set once the line is there, even if none of its fields parse.
    id.infoLineFound = true;
    // Dropping the five-character prompt leaves the text starting at "#0:".
    parseFields(id, info->mid(kPromptLength).trimmed());
    return id;
}

TncIdentification ParseTncInfo(const QList<QByteArray> &lines)
{
    TncIdentification id;
    const QByteArray *line = firstLineStartingWith(lines, kTncPrefix);
    if (!line)
        return id;
    id.found = true;
    const qsizetype marker = line->indexOf(kTncFirmwareMarker);
    // With a KORTEX line but no marker, found is true and the firmware stays "unknown".
    if (marker < 0)
        return id;
    // Example: "* KORTEX Firmware 1.2, x" loses the marker, giving " 1.2, x", is cut at the comma
    // to " 1.2", and trims to "1.2".
    QByteArray version = *line;
    version.remove(marker, kTncFirmwareMarker.size());
    const qsizetype comma = version.indexOf(',');
    if (comma >= 0)
        version.truncate(comma);
    id.firmware = version.trimmed();
    return id;
}
