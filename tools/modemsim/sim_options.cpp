#include "sim_options.h"

#include <functional>
#include <map>

namespace {

struct Setting
{
    const char *help;
    std::function<bool(SimIdentity &, SimKnobs &, const QString &)> apply;
};

bool toBool(const QString &value, bool &out)
{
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
    const int n = value.trimmed().toInt(&ok);
    if (!ok || n < minimum)
        return false;
    out = n;
    return true;
}

Setting text(const char *help, QByteArray SimIdentity::*field)
{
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

bool applyKind(SimIdentity &id, const QString &v)
{
    const QString kind = v.trimmed().toLower();
    if (kind == QLatin1String("kdx"))
        id.kind = SimKind::KdxHf;
    else if (kind == QLatin1String("kdxpr"))
        id.kind = SimKind::KdxPr;
    else if (kind == QLatin1String("tnc"))
        id.kind = SimKind::Tnc;
    else
        return false;
    return true;
}

bool applyChunking(SimKnobs &k, const QString &v)
{
    const QString mode = v.trimmed().toLower();
    if (mode == QLatin1String("whole"))
        k.chunking = Chunking::Whole;
    else if (mode == QLatin1String("bytes"))
        k.chunking = Chunking::ByteByByte;
    else if (mode == QLatin1String("random"))
        k.chunking = Chunking::Random;
    else
        return false;
    return true;
}

// "auto" gives the value back to the link; otherwise a number in range.
bool applyOverride(std::optional<int> &field, const QString &v, const QStringList &names, int maximum)
{
    const QString value = v.trimmed().toLower();
    if (value == QLatin1String("auto")) {
        field.reset();
        return true;
    }
    const int named = int(names.indexOf(value));
    if (named >= 0) {
        field = named;
        return true;
    }
    int n = 0;
    if (!toInt(value, n, 0) || n > maximum)
        return false;
    field = n;
    return true;
}

const std::map<QString, Setting> &settings()
{
    static const std::map<QString, Setting> table = {
        {QStringLiteral("kind"), {"kdx | kdxpr | tnc: what the simulator plays",
                                  [](SimIdentity &id, SimKnobs &, const QString &v) { return applyKind(id, v); }}},
        {QStringLiteral("model"), text("model letter of the VER # answer (A-F, H, I, L, T, X)", &SimIdentity::modelLetter)},
        {QStringLiteral("firmware"), text("firmware version of the VER # answer", &SimIdentity::firmware)},
        {QStringLiteral("bios"), text("BIOS version of the VER # answer", &SimIdentity::bios)},
        {QStringLiteral("attributes"), text("attribute text of the VER # answer", &SimIdentity::attributes)},
        {QStringLiteral("serial"), {"serial number of the SYS SERN answer; none: no answer",
                                    [](SimIdentity &id, SimKnobs &, const QString &v) {
                                        if (v.trimmed().toLower() == QLatin1String("none"))
                                            id.serialNumber.reset();
                                        else
                                            id.serialNumber = v.toLatin1();
                                        return true;
                                    }}},
        {QStringLiteral("tnc-firmware"), text("firmware of the Sentrel %V answer", &SimIdentity::tncFirmware)},
        {QStringLiteral("call"), {"own call on the ether",
                                  [](SimIdentity &id, SimKnobs &, const QString &v) {
                                      id.call = v.trimmed().toUpper().toLatin1();
                                      return true;
                                  }}},
        {QStringLiteral("kiss"), flag("start in KISS mode, waiting for $C0 $FF $C0", &SimKnobs::startInKiss)},
        {QStringLiteral("silent-terminal"), flag("answer no terminal command", &SimKnobs::silentTerminal)},
        {QStringLiteral("truncate-ver"), count("cut the VER # answer line to N characters (-1: whole)",
                                               &SimKnobs::truncateVerAnswer, -1)},
        {QStringLiteral("chunking"), {"whole | bytes | random: pieces in which answers are written",
                                      [](SimIdentity &, SimKnobs &k, const QString &v) { return applyChunking(k, v); }}},
        {QStringLiteral("seed"), {"seed of the random pieces",
                                  [](SimIdentity &, SimKnobs &k, const QString &v) {
                                      bool ok = false;
                                      const uint n = v.trimmed().toUInt(&ok);
                                      if (ok)
                                          k.chunkSeed = n;
                                      return ok;
                                  }}},
        {QStringLiteral("chunk-gap"), count("milliseconds between pieces", &SimKnobs::chunkGapMs, 0)},
        {QStringLiteral("silence"), flag("host mode: answer nothing at all", &SimKnobs::silence)},
        {QStringLiteral("drop-next"), flag("host mode: execute the next frame, write no answer", &SimKnobs::dropNextAnswer)},
        {QStringLiteral("corrupt-next-crc"), flag("CRC host mode: the next answer has a wrong CRC", &SimKnobs::corruptNextCrc)},
        {QStringLiteral("garbage-next"), {"hex bytes written before the next answer",
                                          [](SimIdentity &, SimKnobs &k, const QString &v) {
                                              k.garbageBeforeNextAnswer = QByteArray::fromHex(v.toLatin1());
                                              return true;
                                          }}},
        {QStringLiteral("free-frames"), count("frames free in the L answer (-1: from the sending buffer)",
                                              &SimKnobs::freeFrames, -1)},
        {QStringLiteral("direction"), {"auto | irs | iss: direction bit of the status",
                                       [](SimIdentity &, SimKnobs &k, const QString &v) {
                                           return applyOverride(k.statusDirection, v, {QStringLiteral("irs"), QStringLiteral("iss")}, 1);
                                       }}},
        {QStringLiteral("state"), {"auto | 0..7: state bits of the status",
                                   [](SimIdentity &, SimKnobs &k, const QString &v) {
                                       return applyOverride(k.statusState, v, {}, 7);
                                   }}},
        {QStringLiteral("scan-stop"), flag("answer %W0 with 0 (scan stop) instead of 1", &SimKnobs::scanStop)},
        {QStringLiteral("byte-rate"), count("bytes per second on the air (0: as fast as possible)",
                                            &SimKnobs::airBytesPerSecond, 0)},
        {QStringLiteral("connect-delay"), count("milliseconds from the connect command to the report",
                                                &SimKnobs::connectDelayMs, 0)},
    };
    return table;
}

} // namespace

bool ApplySimSetting(SimIdentity &identity, SimKnobs &knobs, const QString &name, const QString &value,
                     QString *error)
{
    const auto it = settings().find(name.trimmed().toLower());
    if (it == settings().end()) {
        if (error)
            *error = QStringLiteral("unknown setting: %1").arg(name);
        return false;
    }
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
