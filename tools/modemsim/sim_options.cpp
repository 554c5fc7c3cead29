/*
 * Maps setting names to small parsers that write into SimIdentity or SimKnobs. Each table entry
 * pairs a help text with an apply function. text(), flag() and count() build that function from a
 * member pointer, and the apply* functions handle values that carry names, "none", "auto" or
 * ranges. ApplySimSetting finds the name case-insensitively after trimming and reports an unknown
 * name or a rejected value. SimSettingHelp lists the entries in the map's sorted name order.
 */
#include "sim_options.h"

#include <functional>
#include <map>

namespace {

// One table entry: a help line and a function that parses the value into identity or knobs,
// returning false when the value does not fit.
struct Setting
{
    const char *help;
    std::function<bool(SimIdentity &, SimKnobs &, const QString &)> apply;
};

bool toBool(const QString &value, bool &out)
{
    // An empty value counts as true, so a flag given without a value turns on; any other word is
    // refused and out is left unchanged.
    const QString v = value.trimmed().toLower();
    if (v.isEmpty() || v == QLatin1String("1") || v == QLatin1String("on") || v == QLatin1String("true")
        || v == QLatin1String("yes")) {
        out = true;
        return true;
    }
    if (v == QLatin1String("0") || v == QLatin1String("off") || v == QLatin1String("false")
        || v == QLatin1String("no")) {
        out = false;
        return true;
    }
    return false;
}

bool toInt(const QString &value, int &out, int minimum)
{
    bool ok = false;
    // Text that is not a whole int, or a number below minimum, is refused with nothing written:
    // "-1" passes with minimum -1 and fails with minimum 0.
    const int n = value.trimmed().toInt(&ok);
    if (!ok || n < minimum)
        return false;
    out = n;
    return true;
}

Setting text(const char *help, QByteArray SimIdentity::*field)
{
    // The lambda captures the member pointer, so one builder serves every text field; the value is
    // stored untrimmed, spaces included.
    return {help, [field](SimIdentity &id, SimKnobs &, const QString &v) {
                id.*field = v.toLatin1();
                return true;
            }};
}

Setting flag(const char *help, bool SimKnobs::*field)
{
    return {help, [field](SimIdentity &, SimKnobs &k, const QString &v) { return toBool(v, k.*field); }};
}

Setting count(const char *help, int SimKnobs::*field, int minimum)
{
    return {help, [field, minimum](SimIdentity &, SimKnobs &k, const QString &v) {
                return toInt(v, k.*field, minimum);
            }};
}

// Sets out to the value named by the text; false for a name not in the list.
template<typename T>
bool pickNamed(const QString &text, std::initializer_list<std::pair<const char *, T>> names, T &out)
{
    // Comparison is case-insensitive after trimming; the first name in list order that matches
    // wins.
    const QString wanted = text.trimmed().toLower();
    for (const auto &[name, value] : names) {
        if (wanted == QLatin1String(name)) {
            out = value;
            return true;
        }
    }
    return false;
}

// "auto" gives the value back to the link; otherwise a number in range.
bool applyOverride(std::optional<int> &field, const QString &v, const QStringList &names, int maximum)
{
    const QString value = v.trimmed().toLower();
    if (value == QLatin1String("auto")) {
        field.reset();
        return true;
    }
    // A name's place in the list is its number: for direction "irs" gives 0 and "iss" gives 1. The
    // lookup uses the lowered value, so the listed names must be lower case.
    const int named = int(names.indexOf(value));
    if (named >= 0) {
        field = named;
        return true;
    }
    int n = 0;
    // Numbers run from 0 to maximum: for state, "7" is kept and "8" refused.
    if (!toInt(value, n, 0) || n > maximum)
        return false;
    field = n;
    return true;
}

bool applyKind(SimIdentity &id, SimKnobs &, const QString &v)
{
    return pickNamed(v, {{"kdx", SimKind::KdxHf}, {"kdxpr", SimKind::KdxPr}, {"tnc", SimKind::Tnc}}, id.kind);
}

bool applySerial(SimIdentity &id, SimKnobs &, const QString &v)
{
    // "none" empties the optional; any other text is stored as given, untrimmed.
    if (v.trimmed().toLower() == QLatin1String("none"))
        id.serialNumber.reset();
    else
        id.serialNumber = v.toLatin1();
    return true;
}

bool applyCall(SimIdentity &id, SimKnobs &, const QString &v)
{
    // The call is trimmed and upper-cased, so " dl1abc " becomes "DL1ABC".
    id.call = v.trimmed().toUpper().toLatin1();
    return true;
}

bool applyChunking(SimIdentity &, SimKnobs &k, const QString &v)
{
    return pickNamed(v, {{"whole", Chunking::Whole}, {"bytes", Chunking::ByteByByte}, {"random", Chunking::Random}},
                     k.chunking);
}

bool applySeed(SimIdentity &, SimKnobs &k, const QString &v)
{
    bool ok = false;
    // Decimal only; a negative number or other text is refused and the old seed stays.
    const uint n = v.trimmed().toUInt(&ok);
    if (ok)
        k.chunkSeed = n;
    return ok;
}

bool applyGarbage(SimIdentity &, SimKnobs &k, const QString &v)
{
    // fromHex skips characters that are not hex digits, so this never fails: "c0 ff" gives two
    // bytes, and an empty value clears the bytes.
    k.garbageBeforeNextAnswer = QByteArray::fromHex(v.toLatin1());
    return true;
}

bool applyDirection(SimIdentity &, SimKnobs &k, const QString &v)
{
    return applyOverride(k.statusDirection, v, {QStringLiteral("irs"), QStringLiteral("iss")}, 1);
}

bool applyState(SimIdentity &, SimKnobs &k, const QString &v)
{
    // With an empty name list only "auto" or a number 0..7 is taken.
    return applyOverride(k.statusState, v, {}, 7);
}

bool applyStatusMode(SimIdentity &, SimKnobs &k, const QString &v)
{
    // "busy" is a shortcut for mode 7; "standby" is index 0 of the list and sets mode 0.
    if (v.trimmed().toLower() == QLatin1String("busy")) {
        k.statusMode = 7;
        return true;
    }
    return applyOverride(k.statusMode, v, {QStringLiteral("standby")}, 7);
}

bool applyOffset(SimIdentity &, SimKnobs &k, const QString &v)
{
    int n = 0;
    // The range is that of a signed byte; the help text gives -128 as the "no value" mark.
    if (!toInt(v, n, -128) || n > 127)
        return false;
    k.frequencyOffset = n;
    return true;
}

const std::map<QString, Setting> &settings()
{
    using K = SimKnobs;
    using I = SimIdentity;
    // Built once on first use. std::map keeps the keys sorted, which orders the help lines. Keys
    // must be lower case, because the lookup lowers the name.
    static const std::map<QString, Setting> table = {
        {"kind", {"kdx | kdxpr | tnc: what the simulator plays", applyKind}},
        {"model", text("model letter of the VER # answer (A-F, H, I, L, T, X)", &I::modelLetter)},
        {"firmware", text("firmware version of the VER # answer", &I::firmware)},
        {"bios", text("BIOS version of the VER # answer", &I::bios)},
        {"attributes", text("attribute text of the VER # answer", &I::attributes)},
        {"serial", {"serial number of the SYS SERN answer; none: no answer", applySerial}},
        {"tnc-firmware", text("firmware of the Sentrel %V answer", &I::tncFirmware)},
        {"call", {"own call on the ether", applyCall}},
        {"kiss", flag("start in KISS mode, waiting for $C0 $FF $C0", &K::startInKiss)},
        {"silent-terminal", flag("answer no terminal command", &K::silentTerminal)},
        {"truncate-ver", count("cut the VER # answer line to N characters (-1: whole)", &K::truncateVerAnswer, -1)},
        {"chunking", {"whole | bytes | random: pieces in which answers are written", applyChunking}},
        {"seed", {"seed of the random pieces", applySeed}},
        {"chunk-gap", count("milliseconds between pieces", &K::chunkGapMs, 0)},
        {"silence", flag("host mode: answer nothing at all", &K::silence)},
        {"drop-next", flag("host mode: execute the next frame, write no answer", &K::dropNextAnswer)},
        {"corrupt-next-crc", flag("CRC host mode: the next answer has a wrong CRC", &K::corruptNextCrc)},
        {"garbage-next", {"hex bytes written before the next answer", applyGarbage}},
        {"free-frames", count("frames free in the L answer (-1: from the sending buffer)", &K::freeFrames, -1)},
        {"repeats", count("frames repeated on the air: the fifth number of the L answer", &K::repeats, 0)},
        {"status-mode", {"auto | standby | busy | 0..7: mode bits of the status (7: channel busy)", applyStatusMode}},
        {"direction", {"auto | irs | iss: direction bit of the status", applyDirection}},
        {"state", {"auto | 0..7: state bits of the status", applyState}},
        {"offset", {"-128..127: frequency offset in the status (-128: none)", applyOffset}},
        {"scan-stop", flag("answer %W0 with 0 (scan stop) instead of 1", &K::scanStop)},
        {"byte-rate", count("bytes per second on the air (0: as fast as possible)", &K::airBytesPerSecond, 0)},
        {"connect-delay", count("milliseconds from the connect command to the report", &K::connectDelayMs, 0)},
        {"lost-disconnect", flag("\"D\" never reaches the peer: the link stays until the peer ends it", &K::lostDisconnect)},
    };
    return table;
}

} // namespace

bool ApplySimSetting(SimIdentity &identity, SimKnobs &knobs, const QString &name, const QString &value,
                     QString *error)
{
    // Trimming and lowering let "Chunking" or " chunking " find "chunking".
    const auto it = settings().find(name.trimmed().toLower());
    if (it == settings().end()) {
        if (error)
            *error = QStringLiteral("unknown setting: %1").arg(name);
        return false;
    }
    // error may be null. The message quotes name and value as the caller gave them, before
    // trimming.
    if (!it->second.apply(identity, knobs, value)) {
        if (error)
            *error = QStringLiteral("bad value for %1: %2").arg(name, value);
        return false;
    }
    return true;
}

QStringList SimSettingHelp()
{
    QStringList lines;
    for (const auto &[name, setting] : settings())
        lines.append(QStringLiteral("%1: %2").arg(name, QLatin1String(setting.help)));
    return lines;
}
