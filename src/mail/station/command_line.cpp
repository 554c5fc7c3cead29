#include "command_line.h"

#include "hex_forms.h"
#include "keystream_coder.h"
#include "qrg_text.h"
#include "text_utils.h"

namespace {

// The host-mode log switch, coded under its own seed and framed; only the
// first seven characters of an argument are compared.
constexpr quint64 kHostModeSwitchSeed = 0x5A17C0DE9B3E4F21ULL;
constexpr const char *kHostModeSwitchFrame = "[1877379467CB851A]";
constexpr int kHostModeSwitchLength = 7;

QByteArray afterPrefix(const QByteArray &argument)
{
    return argument.mid(3);
}

void takeFrequency(const QByteArray &text, CommandLineEvaluation &result)
{
    // "." and "," both separate the decimals; anything that is no number is 0.
    const double mhz = StrToFloatSafe(text);
    // Two integer digits are all the frequency text form holds: 100 MHz and
    // more would come out as another frequency.
    const std::optional<QByteArray> digits = mhz > 0 ? QrgDigits(mhz, 2, 6) : std::nullopt;
    if (digits && digits->size() == 8) {
        result.data.astrCmdQrg = *digits;
        return;
    }
    result.errors << QStringLiteral("CMD line: set frequency format error! \"%1\"").arg(QString::fromLatin1(text));
    result.data.astrCmdQrg.clear();
}

} // namespace

bool IsHostModeLogSwitch(const QByteArray &argument)
{
    if (argument.size() < kHostModeSwitchLength)
        return false;
    KeystreamCoder coder(kHostModeSwitchSeed);
    const QString coded = coder.CipherStr(QString::fromLatin1(argument.left(kHostModeSwitchLength)));
    return StrToHexFrame(coded) == QLatin1String(kHostModeSwitchFrame);
}

CommandLineEvaluation EvaluateCommandLine(const QList<QByteArray> &arguments)
{
    CommandLineEvaluation result;
    for (const QByteArray &argument : arguments) {
        if (IsHostModeLogSwitch(argument))
            result.hostModeLog = true;
        if (argument.startsWith("-r"))
            result.data.bolCmdRun = true;
        if (argument.startsWith("-c:"))
            result.data.strCmdCall = afterPrefix(argument).toUpper();
        if (argument.startsWith("-f:"))
            takeFrequency(afterPrefix(argument), result);
    }
    return result;
}
