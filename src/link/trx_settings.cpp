/*
 * Keeps the radio control record in step with the selected model and the stored [TRX] settings,
 * and reads ICOM CI-V frequency reports that arrive in pieces. ReadTrxCivAnswer collects bytes up
 * to each $FD end byte. takeCivReport then checks length, sender and command, and civBcdToHz turns
 * the five BCD bytes into Hz. SetTrxType sets model, family and letter first and clears the
 * address last, so ApplyTrxSettings and any other caller get the same rule.
 */
#include "trx_settings.h"

#include "hex_forms.h"
#include "settings_snapshot.h"

namespace {

constexpr char kCivEnd = char(0xFD);
constexpr quint8 kCivFrequencyReport = 0x00;
// $FE $FE, to, from, command; then the data.
constexpr qsizetype kCivHeaderBytes = 5;
constexpr qsizetype kCivFrequencyBytes = 5;
constexpr qsizetype kCivSenderAt = 3;
constexpr qsizetype kCivCommandAt = 4;

// The frequency in Hz of five BCD bytes, lowest digit pair first; nothing when
// a half-byte is no decimal digit.
std::optional<qint64> civBcdToHz(QByteArrayView data)
{
    qint64 hz = 0;
    for (qsizetype i = data.size() - 1; i >= 0; --i) {
        const auto byte = static_cast<quint8>(data[i]);
        const int high = byte >> 4;
        const int low = byte & 0x0F;
        if (high > 9 || low > 9)
            return std::nullopt;
        // Example: bytes 00 00 45 14 00 are read from the last: 0, 14, 1445, 144500, 14450000 Hz,
        // stored as 14.45 MHz.
        hz = hz * 100 + high * 10 + low;
    }
    return hz;
}

void takeCivReport(TTrxSettings &s, QByteArrayView report)
{
    // The buffer holds no end byte, so a frequency report is exactly ten bytes.
    if (report.size() != kCivHeaderBytes + kCivFrequencyBytes)
        return;
    const auto sender = static_cast<quint8>(report[kCivSenderAt]);
    const auto command = static_cast<quint8>(report[kCivCommandAt]);
    if (sender != s.bytCivAddr || command != kCivFrequencyReport)
        return;
    const std::optional<qint64> hz = civBcdToHz(report.sliced(kCivHeaderBytes));
    if (!hz)
        return;
    s.extQrgLastRead = double(*hz) / 1e6;
    s.bolNewQrg = true;
}

} // namespace

std::optional<RadioFamily> TTrxSettings::family() const
{
    if (bytRcTyp >= kTrxFamilyCount)
        return std::nullopt;
    return static_cast<RadioFamily>(bytRcTyp);
}

QByteArray TrxCivAddrText(quint8 civAddr)
{
    return AnsiToHexStr(QByteArray(1, static_cast<char>(civAddr)));
}

void SetTrxType(TTrxSettings &s, quint8 modelIndex, quint8 civAddr, bool loadDefaults)
{
    s.bytTrxTyp = modelIndex;
    s.bytCivAddr = civAddr;
    if (const TrxModelDef *model = trxModel(modelIndex)) {
        s.bytRcTyp = static_cast<quint8>(model->family);
        s.bytKdxCtrlTyp = static_cast<quint8>(model->letter);
        if (loadDefaults) {
            s.intBaud = model->defaultBaud;
            if (model->defaultCivAddr)
                s.bytCivAddr = *model->defaultCivAddr;
        }
    }
    // Checked after the model's family is set, so an address loaded from defaults is cleared too
    // when the family is not ICOM.
    const std::optional<RadioFamily> family = s.family();
    if (!family || !isIcomFamily(*family))
        s.bytCivAddr = 0;
}

void ApplyTrxSettings(TTrxSettings &s, const SettingsSnapshot &settings)
{
    // No selection (-1) is a byte that names no model, as the list's index would be.
    const auto modelIndex = static_cast<quint8>(settings.number(SettingId::mfcbxTrxTyp));
    const int storedAddr = settings.number(SettingId::asedtIcomAdr_);
    // For example, a stored 300 becomes 0, not the 0x2C that a plain cast would give.
    const quint8 civAddr = storedAddr >= 0 && storedAddr <= 0xFF ? static_cast<quint8>(storedAddr) : 0;
    SetTrxType(s, modelIndex, civAddr, false);
    if (const std::optional<qint32> baud = trxBaudOfIndex(settings.number(SettingId::mfcbxTrxBaud)))
        s.intBaud = *baud;
}

void ReadTrxCivAnswer(TTrxSettings &s, QByteArrayView bytes)
{
    if (!s.bolTrxRun || s.family() != RadioFamily::IcomCiv)
        return;
    for (const char byte : bytes) {
        if (byte != kCivEnd) {
            // Longer reports are dropped at their end byte anyway, so
            // nothing more needs keeping.
            if (s.astrTrxRxSavData.size() < kCivReportMaxBytes)
                s.astrTrxRxSavData.append(byte);
            continue;
        }
        // Each end byte checks the buffer and then empties it, whether the report was taken or
        // not, so one call can complete several reports.
        takeCivReport(s, s.astrTrxRxSavData);
        s.astrTrxRxSavData.clear();
    }
}
