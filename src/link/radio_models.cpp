#include "radio_models.h"

#include <algorithm>

namespace {

using F = RadioFamily;
using L = TrxCtrlLetter;
using V = TrxModelVariant;

// Empty braces take the struct's defaults: 8 data bits, no parity, one stop bit, no handshake.
constexpr TrxLineSettings k8N1{};
constexpr TrxLineSettings k8N1Soft{8, ptNONE, sbONE, hmSOFT};
constexpr TrxLineSettings k8N1Hard{8, ptNONE, sbONE, hmHARD};
constexpr TrxLineSettings k7E2{7, ptEVEN, sbTWO, hmOFF};
constexpr TrxLineSettings k7E1{7, ptEVEN, sbONE, hmOFF};
constexpr TrxLineSettings k8O1{8, ptODD, sbONE, hmOFF};
constexpr TrxLineSettings k8N2{8, ptNONE, sbTWO, hmOFF};

// Rows must stand in RadioFamily order, because trxFamily indexes by the enum's value:
// RadioFamily::IcomCiv (3) picks the fourth row, "ICOM CI-V".
constexpr std::array<TrxFamilyDef, kTrxFamilyCount> kFamilies = {{
    {"BARRETT", k8N1Soft, TrxRelease::Never},
    {"CODAN", k8N1, TrxRelease::Never},
    {"FURUNO", k7E2, TrxRelease::Never},
    {"ICOM CI-V", k8N1, TrxRelease::Never},
    {"ICOM CI-V MAR", k8N1, TrxRelease::WithInitialize},
    {"ICOM NMEA", k8N1, TrxRelease::Always},
    {"JRC", k7E1, TrxRelease::Never},
    {"KENWOOD", k8N1, TrxRelease::Never},
    {"THRANE", k8O1, TrxRelease::Never},
    {"YAESU 5B1", k8N2, TrxRelease::Never},
    {"YAESU 5B2", k8N2, TrxRelease::Never},
    {"YAESU A", k8N1Hard, TrxRelease::Never},
}};

constexpr TrxModelDef icom(const char *name, quint8 addr)
{
    return {name, F::IcomCiv, L::I, 4800, addr, V::Standard};
}
constexpr TrxModelDef nmea(const char *name, quint8 addr)
{
    return {name, F::IcomNmea, L::I, 4800, addr, V::Standard};
}
// YAESU models carry no address and use letter Y at 4800 baud; the variant defaults to Standard.
constexpr TrxModelDef yaesu(const char *name, F family, V variant = V::Standard)
{
    return {name, family, L::Y, 4800, std::nullopt, variant};
}

// The row index is the model index of the settings' list, so inserting a row shifts every later
// model a saved setting points to.
constexpr std::array<TrxModelDef, kTrxModelCount> kModels = {{
    {"BARRETT 2050", F::Barrett, L::K, 9600, std::nullopt, V::Standard},
    {"CODAN ENVOY X2", F::Codan, L::K, 9600, std::nullopt, V::Standard},
    {"FURUNO", F::Furuno, L::K, 4800, std::nullopt, V::Standard},
    icom("ICOM IC-703", 0x68),
    icom("ICOM IC-706", 0x48),
    icom("ICOM IC-706MKII", 0x4E),
    icom("ICOM IC-706MKIIG", 0x58),
    icom("ICOM IC-746", 0x56),
    icom("ICOM IC-746PRO", 0x66),
    icom("ICOM IC-756", 0x50),
    icom("ICOM IC-756PRO", 0x5C),
    icom("ICOM IC-756PRO-II", 0x64),
    icom("ICOM IC-756PRO-III", 0x6E),
    icom("ICOM IC-7000", 0x70),
    icom("ICOM IC-7100", 0x80),
    icom("ICOM IC-7200", 0x76),
    icom("ICOM IC-7300", 0x94),
    icom("ICOM IC-7400", 0x66), // the same address as the IC-746PRO
    icom("ICOM IC-7600", 0x7A),
    icom("ICOM IC-7610", 0x98),
    icom("ICOM IC-7700", 0x74),
    icom("ICOM IC-7800", 0x6A),
    {"ICOM IC-F8101", F::IcomCivMar, L::I, 4800, quint8(0x8A), V::Standard},
    nmea("ICOM IC-M710", 0x01),
    nmea("ICOM-IC M710RT", 0x03),
    nmea("ICOM IC-M802", 0x08),
    nmea("ICOM-IC M700PRO", 0x02),
    {"JRC JSB-196", F::Jrc, L::K, 9600, std::nullopt, V::Standard},
    {"JRC JSB-196GM", F::Jrc, L::K, 9600, std::nullopt, V::Standard},
    {"JRC JSB-906", F::Jrc, L::K, 9600, std::nullopt, V::Standard},
    {"KENWOOD", F::Kenwood, L::K, 4800, std::nullopt, V::Standard},
    {"THRANE Sailor System 4000", F::Thrane, L::K, 2400, std::nullopt, V::Standard},
    {"THRANE Sailor System 5000", F::Thrane, L::K, 2400, std::nullopt, V::Standard},
    yaesu("YAESU FT-100", F::Yaesu5B2),
    yaesu("YAESU FT-450", F::YaesuA, V::Ft450),
    yaesu("YAESU FT-747", F::Yaesu5B2),
    yaesu("YAESU FT-817", F::Yaesu5B1),
    yaesu("YAESU FT-847", F::Yaesu5B1, V::Ft847),
    yaesu("YAESU FT-857", F::Yaesu5B1),
    yaesu("YAESU FT-890", F::Yaesu5B2),
    yaesu("YAESU FT-897", F::Yaesu5B1),
    yaesu("YAESU FT-900", F::Yaesu5B2),
    yaesu("YAESU FT-920", F::Yaesu5B2),
    yaesu("YAESU FT-950", F::YaesuA, V::Ft950),
    yaesu("YAESU FT-990", F::Yaesu5B2),
    yaesu("YAESU FT-1000", F::Yaesu5B2),
    yaesu("YAESU FT-1000MP", F::Yaesu5B2),
    yaesu("YAESU MARK-V FT-1000MP", F::Yaesu5B2),
    yaesu("YAESU MARK-V FT-1000MP Field", F::Yaesu5B2),
    yaesu("YAESU FT-2000", F::YaesuA, V::Ft950),
    yaesu("YAESU FT-9000", F::YaesuA), // sends no start frames
    yaesu("YAESU VX-1700", F::Yaesu5B2),
    yaesu("YAESU VX-1700(8x7)", F::Yaesu5B1),
}};

// A model's address is what its family's frames carry; no other family has one.
constexpr bool addressesFollowFamilies()
{
    // Three facts must agree for every row: ICOM family, address present, letter I. For IC-F8101
    // all three hold (IcomCivMar, 0x8A, I); a KENWOOD row with an address would fail.
    for (const TrxModelDef &m : kModels) {
        const bool icomFamily = isIcomFamily(m.family);
        if (icomFamily != m.defaultCivAddr.has_value() || icomFamily != (m.letter == L::I))
            return false;
    }
    return true;
}
// Evaluated at compile time, so a row that breaks the rule stops the build.
static_assert(addressesFollowFamilies());

} // namespace

const std::array<TrxFamilyDef, kTrxFamilyCount> &trxFamilies()
{
    return kFamilies;
}

const TrxFamilyDef &trxFamily(RadioFamily family)
{
    // at() throws std::out_of_range for an enum value past the table, unlike the index lookups
    // below, which return nothing.
    return kFamilies.at(static_cast<std::size_t>(family));
}

const std::array<TrxModelDef, kTrxModelCount> &trxModels()
{
    return kModels;
}

// Range check before indexing; callers must test the pointer for null.
const TrxModelDef *trxModel(int index)
{
    if (index < 0 || index >= kTrxModelCount)
        return nullptr;
    return &kModels[static_cast<std::size_t>(index)];
}

QByteArrayList TrxFamilyNames()
{
    QByteArrayList names;
    for (const TrxFamilyDef &f : kFamilies)
        names.append(f.name);
    return names;
}

QByteArrayList TrxModelNames()
{
    QByteArrayList names;
    for (const TrxModelDef &m : kModels)
        names.append(m.name);
    return names;
}

QByteArray trxFamilyName(int index)
{
    if (index < 0 || index >= kTrxFamilyCount)
        return {};
    return kFamilies[static_cast<std::size_t>(index)].name;
}

QByteArray trxModelName(int index)
{
    const TrxModelDef *model = trxModel(index);
    return model ? QByteArray(model->name) : QByteArray();
}

char trxCtrlLetterChar(TrxCtrlLetter letter)
{
    switch (letter) {
    case TrxCtrlLetter::K:
        return 'K';
    case TrxCtrlLetter::Y:
        return 'Y';
    case TrxCtrlLetter::I:
        return 'I';
    }
    // Reached only for a value outside the enum's three letters; it falls back to K.
    return 'K';
}

// Maps a list index to its rate: index 3 gives 9600, index 8 or -1 gives nothing.
std::optional<qint32> trxBaudOfIndex(int index)
{
    if (index < 0 || index >= static_cast<int>(kTrxBaudRates.size()))
        return std::nullopt;
    return kTrxBaudRates[static_cast<std::size_t>(index)];
}

// The inverse lookup: 9600 gives 3, while a rate not in the list, such as 14400, gives nothing.
std::optional<int> trxBaudIndex(qint32 baud)
{
    const auto it = std::find(kTrxBaudRates.begin(), kTrxBaudRates.end(), baud);
    if (it == kTrxBaudRates.end())
        return std::nullopt;
    return static_cast<int>(it - kTrxBaudRates.begin());
}
