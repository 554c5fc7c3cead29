#pragma once

#include "com_port.h"
#include "settings_table.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QtGlobal>

#include <array>
#include <optional>

// What the program knows about transceivers: the twelve radio families with
// their serial line settings, and the table of supported models. Frames are
// built per family (cat_frames.h); a model only picks its family, its type
// letter, its defaults and, for a few YAESU models, a variant of the family's
// frames.

// Radio family, the value of TTrxSettings::bytRcTyp.
enum class RadioFamily : quint8 {
    Barrett,
    Codan,
    Furuno,
    IcomCiv,
    IcomCivMar,
    IcomNmea,
    Jrc,
    Kenwood,
    Thrane,
    Yaesu5B1,
    Yaesu5B2,
    YaesuA,
};
inline constexpr int kTrxFamilyCount = 12;

// The radio type letter given to the modem's radio port, the value of
// TTrxSettings::bytKdxCtrlTyp.
enum class TrxCtrlLetter : quint8 { K, Y, I };

// The few models whose frames differ from the rest of their family.
enum class TrxModelVariant : quint8 {
    Standard,
    Ft847, // YAESU 5B1: its own start frames, tuning wrapped in CAT on / CAT off
    Ft450, // YAESU A: start frames ending in "FT0;"
    Ft950, // YAESU A: start frames ending in "FR0;" "FT2;"
};

// When a family's release frames are sent as radio control stops.
enum class TrxRelease : quint8 {
    Never,
    WithInitialize, // only while "Initialize radio" is on
    Always,
};

// The radio's own serial line; through the modem's radio port the modem's line holds.
struct TrxLineSettings
{
    quint8 dataBits = 8;
    TParity parity = ptNONE;
    TStopBit stopBits = sbONE;
    THandshakeMode handshake = hmOFF;
    bool operator==(const TrxLineSettings &) const = default;
};

struct TrxFamilyDef
{
    const char *name; // entry of TrxFamilyNames
    TrxLineSettings line;
    TrxRelease release;
};

struct TrxModelDef
{
    const char *name; // entry of TrxModelNames
    RadioFamily family;
    TrxCtrlLetter letter;
    qint32 defaultBaud;
    std::optional<quint8> defaultCivAddr; // the ICOM families only
    TrxModelVariant variant;
};

const std::array<TrxFamilyDef, kTrxFamilyCount> &trxFamilies();
const TrxFamilyDef &trxFamily(RadioFamily family);
// kTrxModelCount (53) rows in the order of the settings' "Radio set" list.
const std::array<TrxModelDef, kTrxModelCount> &trxModels();
// The row of a model index; nothing for an index outside the table.
const TrxModelDef *trxModel(int index);

QByteArrayList TrxFamilyNames();
QByteArrayList TrxModelNames();
// The name of a family or model index; empty for an index outside the tables.
QByteArray trxFamilyName(int index);
QByteArray trxModelName(int index);

// "K", "Y" or "I".
char trxCtrlLetterChar(TrxCtrlLetter letter);

// The family's CI-V or NMEA frames carry the radio's address.
constexpr bool isIcomFamily(RadioFamily family)
{
    return family == RadioFamily::IcomCiv || family == RadioFamily::IcomCivMar || family == RadioFamily::IcomNmea;
}

// The radio baud rates of the settings' list, by item index.
inline constexpr std::array<qint32, 8> kTrxBaudRates = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
// The rate of a list index; nothing for an index that selects none.
std::optional<qint32> trxBaudOfIndex(int index);
// The list index of a rate; nothing for a rate that isn't listed.
std::optional<int> trxBaudIndex(qint32 baud);
