/*
 * Builds, at compile time, the one table that describes each setting: its section, key, kind,
 * default, range, item texts and who writes it. Small constexpr builders each start from row's
 * neutral base and fill only the fields their kind uses, and exitValue and readOnly wrap a
 * finished row to change its access. kTable holds one row per SettingId, and a static_assert
 * proves that row i carries id i. That is what lets settingDef find a row by indexing the array
 * with the id, with no search.
 */
#include "settings_table.h"

namespace {

using Items = std::span<const char *const>;

// Item lists of the choice rows. A stored Index is a position in its list, so reordering or
// inserting entries changes which text an existing file selects. The last valid index is
// items.size() - 1: the six KDX baud rates give a maximum of 5, and their default of 2 selects
// "38400".
constexpr const char *kKdxBauds[] = {"9600", "19200", "38400", "57600", "115200", "230400"};
constexpr const char *kKdxPrBauds[] = {"9600", "19200", "38400", "57600", "115200"};
constexpr const char *kSnlBauds[] = {"38400", "115200"};
constexpr const char *kPrModes[] = {"300", "R300", "R600", "1200", "9600", "19200"};
constexpr const char *kTlsModes[] = {"OFF", "SSL/TLS", "STARTTLS"};
constexpr const char *kMailOrders[] = {"POP3 => SMTP (default)", "SMTP => POP3", "POP3 only", "SMTP only"};
constexpr const char *kTrxAccesses[] = {"OFF", "KDX", "COM"};
constexpr const char *kTrxBauds[] = {"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"};
constexpr const char *kTrxLevels[] = {"none", "TTL", "V24"};
constexpr const char *kTrxVccs[] = {"none", "DTR", "RTS", "BOTH"};
constexpr const char *kModems[] = {"KDX", "KDX PR", "Sentrel"};
constexpr const char *kComLans[] = {"COM/USB/BT", "LAN"};

// The placeholder host of a networked modem.
constexpr const char *kDefaultKdxHost = "kdx-modem";

// Pairs an id with its spelled-out name, so that shownAs and id come from the same token and
// cannot drift apart.
struct Name
{
    SettingId id;
    const char *text;
};
// TOV_NAME(mbtnServer) gives Name{SettingId::mbtnServer, "mbtnServer"}. The macro is undefined
// after the table so it stays local to it.
#define TOV_NAME(id) Name{SettingId::id, #id}

// The fields are listed in SettingDef's declaration order. The base row has Setup access, default
// 0 and empty default text, a range of 0 to 0, no clamping, no first-item fallback and no items.
constexpr SettingDef row(Name n, const char *section, const char *key, SettingKind kind)
{
    return SettingDef{n.id, n.text, section, key, kind, SettingAccess::Setup, 0, "", 0, 0, false, false, {}};
}

// A spin box: loaded numbers outside the range are clamped to it.
constexpr SettingDef spin(Name n, const char *section, const char *key, int def, int min, int max)
{
    // The default is not checked against the range: the KDXPR TXD row keeps 250 over a maximum of
    // 127.
    SettingDef d = row(n, section, key, SettingKind::Integer);
    d.defaultNumber = def;
    d.minimum = min;
    d.maximum = max;
    d.clamped = true;
    return d;
}

// An Integer row with no range and clamping off, so a loaded number is taken as it stands. In this
// table only read-only rows use it.
constexpr SettingDef number(Name n, const char *section, const char *key, int def)
{
    SettingDef d = row(n, section, key, SettingKind::Integer);
    d.defaultNumber = def;
    return d;
}

constexpr SettingDef choice(Name n, const char *section, const char *key, int def, Items items,
                            bool firstItemFallback = false)
{
    // The minimum stays at 0 from row, so an Index row's range always starts at the first item.
    SettingDef d = row(n, section, key, SettingKind::Index);
    d.defaultNumber = def;
    d.maximum = static_cast<int>(items.size()) - 1;
    d.items = items;
    d.firstItemFallback = firstItemFallback;
    return d;
}

constexpr SettingDef flag(Name n, const char *section, const char *key, bool def)
{
    SettingDef d = row(n, section, key, SettingKind::Flag);
    // Stored as 0 or 1, with the range 0 to 1 matching those two values.
    d.defaultNumber = def ? 1 : 0;
    d.maximum = 1;
    return d;
}

constexpr SettingDef text(Name n, const char *section, const char *key, const char *def = "")
{
    SettingDef d = row(n, section, key, SettingKind::Text);
    // The default text is left empty unless given, as for the server and user-name rows of
    // [LOGIN].
    d.defaultText = def;
    return d;
}

constexpr SettingDef coded(Name n, const char *section, const char *key)
{
    // The row holds the coded form, and its default text stays empty.
    return row(n, section, key, SettingKind::CodedText);
}

constexpr SettingDef port(Name n, const char *section, const char *key)
{
    SettingDef d = row(n, section, key, SettingKind::ComPort);
    // The default of -1 means an unset port reads as no port.
    d.defaultNumber = -1;
    return d;
}

constexpr SettingDef position(Name n, const char *section, const char *key)
{
    // Keeps row's default of 0.
    return row(n, section, key, SettingKind::Position);
}

constexpr SettingDef exitValue(SettingDef d)
{
    // Takes a finished row by value and changes only its access, so it can wrap any builder.
    d.access = SettingAccess::Exit;
    return d;
}

constexpr SettingDef readOnly(SettingDef d)
{
    d.access = SettingAccess::ReadOnly;
    return d;
}

// The rows must follow SettingId exactly. If a row is missing, std::array zero-fills the tail with
// id 0, and a moved row puts the wrong id at its index. The check below rejects both, and an extra
// row does not compile.
constexpr std::array<SettingDef, kSettingCount> kTable = {
    // [PRG], the keys of SaveSetup in its order, then the exit values and the read-only keys.
    text(TOV_NAME(mfcbxSPK), "PRG", "Spk", "english.spk"),
    choice(TOV_NAME(mfcbxModem), "PRG", "Modem", 0, kModems),
    choice(TOV_NAME(mfcbxComLan), "PRG", "Aceess", 0, kComLans), // the key is spelled so
    flag(TOV_NAME(mbtnServer), "PRG", "Server", false),
    spin(TOV_NAME(asedtMaxMsgSize), "PRG", "MaxMsgSize", 500, 0, 3000),
    flag(TOV_NAME(mbtnScanOn), "PRG", "ScanOn", true),
    flag(TOV_NAME(mbtnKdxOn), "PRG", "KdxOn", false),
    flag(TOV_NAME(mbtnMiniOnClose), "PRG", "MiniOnly", true),
    flag(TOV_NAME(mbtnCode), "PRG", "Enc", true),
    flag(TOV_NAME(mbtnAutoCon), "PRG", "AutoCon", false),
    flag(TOV_NAME(mbtnMailOver), "PRG", "MailOver", false),
    flag(TOV_NAME(mbtnExpert), "PRG", "Exp", false),
    flag(TOV_NAME(mbtnAutoCap), "PRG", "AutoCap", false),
    flag(TOV_NAME(mbtnAutoLog), "PRG", "AutoLog", true),
    exitValue(position(TOV_NAME(MainLeft), "PRG", "MainLeft")),
    exitValue(position(TOV_NAME(MainTop), "PRG", "MainTop")),
    exitValue(text(TOV_NAME(aedtHisCall), "PRG", "HisCall")),
    exitValue(flag(TOV_NAME(bolLoadInTray), "PRG", "Tray", false)),
    readOnly(flag(TOV_NAME(bolAdvLogOn), "PRG", "AdvLog", false)),
    readOnly(flag(TOV_NAME(bolDebugMsgOn), "PRG", "DbgMsg", false)),
    readOnly(flag(TOV_NAME(bolDebugOn), "PRG", "Dbg", false)),
    readOnly(flag(TOV_NAME(bolPrgAnsOn), "PRG", "PrgAns", false)),
    readOnly(flag(TOV_NAME(bolReadAdw), "PRG", "ReadAdw", false)),
    readOnly(number(TOV_NAME(intScanDWell), "PRG", "DWELL", 5)),
    readOnly(number(TOV_NAME(intScanART), "PRG", "ART", 0)),

    // [KDX]
    port(TOV_NAME(mfcbxKdxPort), "KDX", "KdxPort"),
    choice(TOV_NAME(mfcbxKdxBaud), "KDX", "Baud", 2, kKdxBauds, true),
    text(TOV_NAME(aedtKdxIp), "KDX", "IP", kDefaultKdxHost),
    spin(TOV_NAME(asedtKdxIpPort), "KDX", "IPPort", 3000, 0, 65535),
    text(TOV_NAME(aedtKdxMyCall), "KDX", "MyCall", "TOVKDX"),
    spin(TOV_NAME(asedtPska), "KDX", "PSKA", 140, 30, 3000),
    spin(TOV_NAME(asedtFska), "KDX", "FSKA", 60, 30, 3000),
    spin(TOV_NAME(asedtKdxTxd), "KDX", "TXD", 4, 1, 31),
    spin(TOV_NAME(asedtCsd), "KDX", "CSD", 5, 1, 255),
    flag(TOV_NAME(mbtnShowKdxTermAns), "KDX", "KdxAns", false),

    // [KDXPR]
    port(TOV_NAME(mfcbxKdxPrPort), "KDXPR", "Port"),
    choice(TOV_NAME(mfcbxKdxPrBaud), "KDXPR", "Baud", 0, kKdxPrBauds, true),
    text(TOV_NAME(aedtKdxPrMyCall), "KDXPR", "MyCall", "TOVKDX"),
    choice(TOV_NAME(mfcbxKdxPrMode), "KDXPR", "Mode", 2, kPrModes),
    spin(TOV_NAME(asedtKdxPrMPort), "KDXPR", "MPort", 1, 1, 2),
    // The default lies above the box's range: it shows, and is saved, as 127.
    spin(TOV_NAME(asedtKdxPrTxd), "KDXPR", "TXD", 250, 0, 127),
    spin(TOV_NAME(asedtKdxPrLevelXA), "KDXPR", "XA", 300, 30, 3000),
    spin(TOV_NAME(asedtKdxPrLevelXF), "KDXPR", "XF", 600, 30, 3000),
    spin(TOV_NAME(asedtKdxPrLevelXR), "KDXPR", "XR", 200, 30, 3000),

    // [SNL]
    port(TOV_NAME(mfcbxSnlPort), "SNL", "SnlPort"),
    choice(TOV_NAME(mfcbxSnlBaud), "SNL", "Baud", 0, kSnlBauds, true),
    text(TOV_NAME(aedtSnlMyCall), "SNL", "MyCall", "KORTEX"),
    choice(TOV_NAME(mfcbxSnlMode), "SNL", "Mode", 2, kPrModes),
    spin(TOV_NAME(asedtSnlTxd), "SNL", "TXD", 25, 0, 127),
    spin(TOV_NAME(asedtSnlLevelXA), "SNL", "XA", 300, 30, 3000),
    spin(TOV_NAME(asedtSnlLevelXF), "SNL", "XF", 600, 30, 3000),
    spin(TOV_NAME(asedtSnlLevelXR), "SNL", "XR", 200, 30, 3000),

    // [LOGIN]
    text(TOV_NAME(aedtPopServer), "LOGIN", "PopServer"),
    text(TOV_NAME(aedtPopUserName), "LOGIN", "PopUserName"),
    coded(TOV_NAME(aedtPopPw), "LOGIN", "PopPw"),
    spin(TOV_NAME(asedtLocalPop3Port), "LOGIN", "PopPoL", 110, 0, 65535),
    spin(TOV_NAME(asedtAccountPop3Port), "LOGIN", "PopPoA", 110, 0, 65535),
    choice(TOV_NAME(mfcbxPop3Ssl), "LOGIN", "PopSsl", 0, kTlsModes),
    text(TOV_NAME(aedtSmtpServer), "LOGIN", "SmtpServer"),
    text(TOV_NAME(aedtSmtpUserName), "LOGIN", "SmtpUserName"),
    coded(TOV_NAME(aedtSmtpPw), "LOGIN", "SmtpPw"),
    spin(TOV_NAME(asedtLocalSmtpPort), "LOGIN", "SmtpPoL", 25, 0, 65535),
    spin(TOV_NAME(asedtAccountSmtpPort), "LOGIN", "SmtpPoA", 25, 0, 65535),
    choice(TOV_NAME(mfcbxSmtpSsl), "LOGIN", "SmtpSsl", 0, kTlsModes),
    choice(TOV_NAME(mfcbxMailOrder), "LOGIN", "MO", 0, kMailOrders, true),

    // [TRX]
    [] {
        // The radio model list has no item texts here. Its range, 0 to 52, comes from
        // kTrxModelCount, and its default is row's 0.
        SettingDef d = row(TOV_NAME(mfcbxTrxTyp), "TRX", "Typ", SettingKind::Index);
        d.maximum = kTrxModelCount - 1;
        return d;
    }(),
    choice(TOV_NAME(mfcbxTrxAccess), "TRX", "Access", 0, kTrxAccesses),
    choice(TOV_NAME(mfcbxTrxBaud), "TRX", "Baud", 0, kTrxBauds),
    choice(TOV_NAME(mfcbxTrxLevel), "TRX", "Level", 0, kTrxLevels),
    port(TOV_NAME(mfcbxTrxPort), "TRX", "Port"),
    choice(TOV_NAME(mfcbxTrxVcc), "TRX", "Vcc", 0, kTrxVccs),
    // Loaded as it stands: an unset address stays 0.
    [] {
        // Built as a spin so that minimum and maximum still record 1 to 255; only clamping is
        // turned off. The default of 0 lies below that range.
        SettingDef d = spin(TOV_NAME(asedtIcomAdr_), "TRX", "Civ", 0, 1, 255);
        d.clamped = false;
        return d;
    }(),
    flag(TOV_NAME(mbtnTrxIni), "TRX", "TrxIni", true),
    flag(TOV_NAME(mbtnShowTrxData), "TRX", "TrxData", false),

    // [ANT]
    readOnly(number(TOV_NAME(bytAntPort), "ANT", "Port", 0)),
};

#undef TOV_NAME

// Runs at compile time and compares each row's id with its index.
constexpr bool tableFollowsIds()
{
    for (int i = 0; i < kSettingCount; ++i) {
        if (static_cast<int>(kTable[i].id) != i)
            return false;
    }
    return true;
}
static_assert(tableFollowsIds(), "the settings table must list the ids in their order");

} // namespace

const std::array<SettingDef, kSettingCount> &settingTable()
{
    // A reference to the constexpr array, valid for the whole run.
    return kTable;
}

const SettingDef &settingDef(SettingId id)
{
    // The id must be below SettingId::Count, since the array is indexed without a bound check.
    return kTable[static_cast<std::size_t>(id)];
}
