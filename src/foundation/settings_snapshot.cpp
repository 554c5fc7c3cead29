/*
 * Turns the setting table's definitions into values, each setting held as a Value with a number, a
 * text and a present flag, and normalised on every way in. fromIni() reads each defined key, falls
 * back to defaults and collects a note for each value it had to change. writeTo() puts back only
 * the keys of one access kind. The typed getters map numbers to the link's enums and units.
 */
#include "settings_snapshot.h"

#include "ini_file.h"

#include <limits>

#include <cmath>

namespace {

// The scanner counts its dwell in ticks of its 1000 ms timer.
constexpr qint64 kScannerTickMs = 1000;

// Every kind but the two text kinds is stored as a number.
bool isNumeric(SettingKind kind)
{
    return kind != SettingKind::Text && kind != SettingKind::CodedText;
}

// Text of the file in a log line: printable ASCII as it stands, every other
// byte as \xHH, cut after a few dozen characters.
QString shown(const QByteArray &bytes)
{
    constexpr qsizetype kMostShown = 40;
    QString text;
    for (const char c : bytes.left(kMostShown)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F)
            text += QLatin1Char(c);
        else
            text += QStringLiteral("\\x") + QString::number(byte, 16).rightJustified(2, QLatin1Char('0')).toUpper();
    }
    if (bytes.size() > kMostShown)
        text += QStringLiteral("...");
    return text;
}

QString keyOf(const SettingDef &def, const QByteArray &value)
{
    // Gives the start of a note, e.g. "[S] k=abc" for key k of section S holding abc.
    return QStringLiteral("[%1] %2=%3").arg(QLatin1String(def.section), QLatin1String(def.key), shown(value));
}

// The lines that are neither a section, a key=value line, a comment nor blank.
QString unparsedLinesNote(const IniFile &ini, bool anyKeyKnown)
{
    const QList<IniFile::NumberedLine> lines = ini.unparsedLines();
    if (lines.isEmpty())
        return {};
    const IniFile::NumberedLine &first = lines.first();
    // A single bad line is quoted; for several, only the count and the first line are given, so
    // the note stays one sentence.
    QString note = lines.size() == 1
        ? QStringLiteral("line %1 \"%2\" is neither a [section] nor a key=value line; it is skipped")
              .arg(first.number)
              .arg(shown(first.text))
        : QStringLiteral("%1 lines are neither a [section] nor a key=value line (the first: line %2 \"%3\"); "
                         "they are skipped")
              .arg(lines.size())
              .arg(first.number)
              .arg(shown(first.text));
    if (!anyKeyKnown)
        note += QStringLiteral(", and as no line sets a setting, every setting has its default");
    return note + QLatin1Char('.');
}

} // namespace

SettingsSnapshot::Value SettingsSnapshot::normalised(const SettingDef &def, int number)
{
    Value v;
    switch (def.kind) {
    case SettingKind::Integer:
        // Integer: with minimum 1 and maximum 10, a value of 15 becomes 10; without clamped, the
        // number passes as it is.
        v.number = def.clamped ? qBound(def.minimum, number, def.maximum) : number;
        break;
    case SettingKind::Index:
        // Index: with maximum 3, a value of 5 becomes -1, or 0 when firstItemFallback is set; for
        // Flag, 7 becomes 1.
        if (number >= 0 && number <= def.maximum)
            v.number = number;
        else
            v.number = def.firstItemFallback ? 0 : -1;
        break;
    case SettingKind::Flag:
        v.number = number != 0 ? 1 : 0;
        break;
    case SettingKind::ComPort:
    case SettingKind::Position:
    case SettingKind::Text:
    case SettingKind::CodedText:
        // These kinds keep any number unchanged.
        v.number = number;
        break;
    }
    return v;
}

SettingsSnapshot::Value SettingsSnapshot::defaultOf(const SettingDef &def)
{
    // A position has no default value: it is absent, and an absent position means the window is
    // centred.
    if (def.kind == SettingKind::Position) {
        Value v;
        v.present = false;
        return v;
    }
    if (!isNumeric(def.kind)) {
        Value v;
        v.text = def.defaultText;
        return v;
    }
    return normalised(def, def.defaultNumber);
}

SettingsSnapshot::Value SettingsSnapshot::fromText(const SettingDef &def, const std::optional<QByteArray> &stored,
                                                   QStringList *notes)
{
    // A missing key takes the default without any note.
    if (!stored)
        return defaultOf(def);
    if (!isNumeric(def.kind)) {
        Value v;
        v.text = *stored;
        return v;
    }
    const std::optional<int> number = IniFile::parseInteger(*stored);
    if (!number) {
        const Value v = defaultOf(def);
        if (notes)
            *notes << keyOf(def, *stored) + QStringLiteral(" is no number: ") + usedText(def, v);
        return v;
    }
    const Value v = normalised(def, *number);
    // A note is needed only when normalising changed the number; e.g. a stored 15 with maximum 10
    // gives a note ending "10 is used instead."
    if (!notes || v.number == *number)
        return v;
    if (def.kind == SettingKind::Integer)
        *notes << keyOf(def, *stored)
                + QStringLiteral(" is outside %1 to %2: ").arg(def.minimum).arg(def.maximum) + usedText(def, v);
    // -1 is how a choice without a selection is saved.
    else if (def.kind == SettingKind::Index && (*number != -1 || def.firstItemFallback))
        *notes << keyOf(def, *stored) + QStringLiteral(" selects no item of the list: ") + usedText(def, v);
    return v;
}

// What stands for a value that was not understood, as the end of a note.
QString SettingsSnapshot::usedText(const SettingDef &def, const Value &value)
{
    if (def.kind == SettingKind::Position && !value.present)
        return QStringLiteral("the window is centred instead.");
    // A negative index means no selection, and an index past the item names is shown by its number
    // alone.
    if (def.kind == SettingKind::Index) {
        if (value.number < 0)
            return QStringLiteral("nothing is selected instead.");
        if (value.number < static_cast<int>(def.items.size()))
            return QStringLiteral("%1 (%2) is used instead.")
                .arg(value.number)
                .arg(QLatin1String(def.items[static_cast<std::size_t>(value.number)]));
    }
    return QStringLiteral("%1 is used instead.").arg(value.number);
}

std::optional<QByteArray> SettingsSnapshot::fileText(const SettingDef &def, const Value &value)
{
    // Text kinds are written even when empty. An absent position gives nothing, so its line in the
    // file is left as it was.
    if (!isNumeric(def.kind))
        return value.text;
    if (!value.present)
        return std::nullopt;
    return QByteArray::number(value.number);
}

SettingsSnapshot SettingsSnapshot::defaults()
{
    SettingsSnapshot s;
    for (const SettingDef &def : settingTable())
        s.at(def.id) = defaultOf(def);
    return s;
}

SettingsSnapshot SettingsSnapshot::fromIni(const IniFile &ini, QStringList *notes)
{
    SettingsSnapshot s;
    bool anyKeyKnown = false;
    for (const SettingDef &def : settingTable()) {
        const std::optional<QByteArray> stored = ini.value(def.section, def.key);
        // Records whether any defined key was found, which decides the last clause of the
        // unparsed-lines note.
        anyKeyKnown = anyKeyKnown || stored.has_value();
        s.at(def.id) = fromText(def, stored, notes);
    }
    if (notes) {
        const QString unparsed = unparsedLinesNote(ini, anyKeyKnown);
        if (!unparsed.isEmpty())
            notes->prepend(unparsed);
    }
    return s;
}

void SettingsSnapshot::writeTo(IniFile &ini, SettingAccess access) const
{
    // ReadOnly settings are never written.
    if (access == SettingAccess::ReadOnly)
        return;
    for (const SettingDef &def : settingTable()) {
        // Only the keys of the requested access are set; every other key keeps what the file
        // holds.
        if (def.access != access)
            continue;
        if (const std::optional<QByteArray> text = fileText(def, at(def.id)))
            ini.setValue(def.section, def.key, *text);
    }
}

int SettingsSnapshot::number(SettingId id) const
{
    return at(id).number;
}

QByteArray SettingsSnapshot::choiceText(SettingId id) const
{
    const auto &items = settingDef(id).items;
    const int index = number(id);
    // An index of -1 or one past the list gives an empty text.
    if (index < 0 || index >= static_cast<int>(items.size()))
        return {};
    return items[static_cast<std::size_t>(index)];
}

bool SettingsSnapshot::flag(SettingId id) const
{
    return at(id).number != 0;
}

QByteArray SettingsSnapshot::text(SettingId id) const
{
    return at(id).text;
}

std::optional<int> SettingsSnapshot::position(SettingId id) const
{
    const Value &v = at(id);
    // An absent position reads as nullopt, whatever number is stored.
    return v.present ? std::optional<int>(v.number) : std::nullopt;
}

void SettingsSnapshot::setNumber(SettingId id, int value)
{
    // Edits go through the same normalising as values read from the file, so an edit keeps the
    // same ranges that a load does.
    at(id) = normalised(settingDef(id), value);
}

void SettingsSnapshot::setFlag(SettingId id, bool on)
{
    at(id) = normalised(settingDef(id), on ? 1 : 0);
}

void SettingsSnapshot::setText(SettingId id, const QByteArray &value)
{
    Value v;
    v.text = value;
    at(id) = v;
}

void SettingsSnapshot::setPosition(SettingId id, std::optional<int> value)
{
    Value v;
    v.present = value.has_value();
    // Absent is kept as present false with number 0.
    v.number = value.value_or(0);
    at(id) = v;
}

std::optional<TModemTyp> SettingsSnapshot::modemTyp() const
{
    // The list's index order maps to the kinds. -1 or any other index gives nullopt, and
    // copyLinkSettingsTo then leaves the device's kind as it was.
    switch (number(SettingId::mfcbxModem)) {
    case 0: return mtKdx;
    case 1: return mtKdxPr;
    case 2: return mtTnc;
    default: return std::nullopt;
    }
}

std::optional<TComLan> SettingsSnapshot::comLan() const
{
    switch (number(SettingId::mfcbxComLan)) {
    case 0: return clCom;
    case 1: return clLan;
    default: return std::nullopt;
    }
}

quint8 SettingsSnapshot::antPort() const
{
    const int port = number(SettingId::bytAntPort);
    // A number outside 0 to 255 reads as port 0.
    return port >= 0 && port <= 255 ? static_cast<quint8>(port) : 0;
}

void SettingsSnapshot::copyLinkSettingsTo(TDeviceData &device) const
{
    if (const std::optional<TModemTyp> modem = modemTyp()) {
        device.ModemTyp = *modem; // the link takes the kind's data channel and framing from its table
    }
    if (const std::optional<TComLan> link = comLan())
        device.ComLan = *link;
    // The setting is taken as seconds: times 1000 gives milliseconds, then divided into scanner
    // ticks, so 5 gives 5000 ms and 5 ticks. The double keeps the product from overflowing int,
    // and the clamp keeps the cast in range.
    const double ticks = std::round(number(SettingId::intScanDWell) * 1000.0 / kScannerTickMs);
    device.intScanDWell = static_cast<qint32>(qBound<double>(std::numeric_limits<qint32>::min(), ticks,
                                                             std::numeric_limits<qint32>::max()));
    // intScanART is copied as it is, without conversion.
    device.intScanART = number(SettingId::intScanART);
}
