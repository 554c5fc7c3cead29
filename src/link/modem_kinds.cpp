/*
 * Holds the three modem-kind rows in one table built on first use, and answers lookups against it.
 * The lookups scan the rows by type or by own-call setting, and fall back to the first row, KDX,
 * when nothing matches. ChosenModemKind returns null while the settings name no type.
 * DefaultModemKind takes the type that a default TDeviceData carries.
 */
#include "modem_kinds.h"

#include "settings_snapshot.h"

#include <array>

namespace {

using Id = SettingId;

const std::array<ModemKind, 3> &kinds()
{
    // The rows are positional aggregate initialisers, so their values must follow the field order
    // of ModemKind. For example, the KDX row ends with "VARNIK level", hfStatePanels true,
    // callFieldLength 8 and status pictures 2 and 4. Adding a field means editing every row.
    static const std::array<ModemKind, 3> table = {{
        {mtKdx, "KDX",
         Id::mfcbxKdxPort, Id::mfcbxKdxBaud, Id::aedtKdxMyCall, 8, true, 4, true, true,
         true,
         {"TERM 0", "TNC 0", "FR MO 0", "REM 0", "BOX 0", "RLE 1", "ST 2", "L 0", "KDX 4", "CHOB 0", "CMSG 0",
          "LIN 128", "PD 0", "UML 0", "MO 2", "AD 0", "ARX 0", "BC 0", "MA 0", "CWID", "KDXC 0"},
         ModemKind::Identification::Kdx, true, {}, {}, true,
         ModemKind::HostInit::Kdx, {}, Id::mfcbxKdxPrMode, Id::asedtKdxPrTxd, Id::asedtKdxPrLevelXA,
         Id::asedtKdxPrLevelXR, Id::asedtKdxPrLevelXF, false,
         "c %", false, true, false, true, true, {"%C", "D"}, {"%C", "#DD"}, true, true, true,
         "VARNIK level", true, 8, 2, 4},
        {mtKdxPr, "KDX PR",
         Id::mfcbxKdxPrPort, Id::mfcbxKdxPrBaud, Id::aedtKdxPrMyCall, 9, true, 1, true, true,
         false, {"Q", "Q", "VN"}, ModemKind::Identification::Kdx, false, {"PAC"}, {"Q", "Q", "VN"}, false,
         ModemKind::HostInit::PacketRadio,
         {"F 5000", "O 2", "P 64", "W 100", "X 1", "@D 0", "@F 0", "@I 60", "@T2 500", "@T3 300000", "U0",
          "M IUSC", "Y 1"},
         Id::mfcbxKdxPrMode, Id::asedtKdxPrTxd, Id::asedtKdxPrLevelXA, Id::asedtKdxPrLevelXR,
         Id::asedtKdxPrLevelXF, true,
         "c", true, false, true, false, false, {"D"}, {"D"}, false, true, false,
         "Baudrate", false, 72, 3, 3},
        {mtTnc, "TNC",
         Id::mfcbxSnlPort, Id::mfcbxSnlBaud, Id::aedtSnlMyCall, 9, false, 1, false, false,
         false, {}, ModemKind::Identification::Tnc, false, {}, {}, false,
         ModemKind::HostInit::PacketRadio,
         {"F 500", "O 2", "P 32", "W 10", "X 1", "@D 0", "@F 0", "@I 60", "@T2 150", "@T3 18000", "U0", "M IUSC",
          "Y 1"},
         Id::mfcbxSnlMode, Id::asedtSnlTxd, Id::asedtSnlLevelXA, Id::asedtSnlLevelXR, Id::asedtSnlLevelXF, false,
         "c", true, false, true, false, false, {"D"}, {"D"}, false, false, false,
         "Baudrate", false, 72, 5, 5},
    }};
    // A function-local static is built once, so the references and pointers handed out stay valid
    // for the whole program run.
    return table;
}

} // namespace

const ModemKind &ModemKindOf(TModemTyp typ)
{
    for (const ModemKind &kind : kinds()) {
        if (kind.typ == typ)
            return kind;
    }
    // The first row is KDX, which is the documented fallback.
    return kinds().front();
}

const ModemKind *ChosenModemKind(const SettingsSnapshot &values)
{
    const std::optional<TModemTyp> typ = values.modemTyp();
    // The pointer refers into the static table; null means the settings choose no kind.
    return typ ? &ModemKindOf(*typ) : nullptr;
}

const ModemKind &ModemKindOfCallSetting(SettingId callSetting)
{
    for (const ModemKind &kind : kinds()) {
        // Each row has its own call setting; any other setting falls through to KDX.
        if (kind.callSetting == callSetting)
            return kind;
    }
    return kinds().front();
}

const ModemKind &DefaultModemKind()
{
    return ModemKindOf(TDeviceData().ModemTyp);
}
