#pragma once

#include <QtGlobal>

#include <array>
#include <span>

// Every key of settings.ini, in one table: section, key, kind, default, range,
// and who writes it. The ids carry the names of the dialog's controls that
// show the values, which is how the rest of the program names them.

enum class SettingKind : quint8 {
    Integer,   // a number; a spin box's range clamps it when the row says so
    Index,     // item index of a choice list; -1 is no selection
    Flag,      // Boolean: written 1 or 0, any number but 0 reads as true
    Text,      // 8-bit text as it stands
    CodedText, // a password in its stored (coded) form
    ComPort,   // COM port number; -1 is none
    Position,  // a window coordinate; when absent the window is centred
};

enum class SettingAccess : quint8 {
    Setup,    // written by SaveSetup
    Exit,     // written by SaveSetupExit (window position, last call, tray)
    ReadOnly, // set by hand in the file; the program never writes it
};

// Table order is the order SaveSetup writes: [PRG] first, then the link
// sections. Keep SettingId and the table in the same order.
enum class SettingId : quint8 {
    // [PRG]
    mfcbxSPK,
    mfcbxModem,
    mfcbxComLan,
    mbtnServer,
    asedtMaxMsgSize,
    mbtnScanOn,
    mbtnKdxOn,
    mbtnMiniOnClose,
    mbtnCode,
    mbtnAutoCon,
    mbtnMailOver,
    mbtnExpert,
    mbtnAutoCap,
    mbtnAutoLog,
    MainLeft,
    MainTop,
    aedtHisCall,
    bolLoadInTray,
    bolAdvLogOn,
    bolDebugMsgOn,
    bolDebugOn,
    bolPrgAnsOn,
    bolReadAdw,
    intScanDWell, // [PRG] DWELL in seconds
    intScanART,   // [PRG] ART in milliseconds
    // [KDX]
    mfcbxKdxPort, // the saved port intComKdx
    mfcbxKdxBaud,
    aedtKdxIp,
    asedtKdxIpPort,
    aedtKdxMyCall,
    asedtPska,
    asedtFska,
    asedtKdxTxd,
    asedtCsd,
    mbtnShowKdxTermAns,
    // [KDXPR]
    mfcbxKdxPrPort, // intComKdxPr
    mfcbxKdxPrBaud,
    aedtKdxPrMyCall,
    mfcbxKdxPrMode,
    asedtKdxPrMPort,
    asedtKdxPrTxd,
    asedtKdxPrLevelXA,
    asedtKdxPrLevelXF,
    asedtKdxPrLevelXR,
    // [SNL]
    mfcbxSnlPort, // intComSnl
    mfcbxSnlBaud,
    aedtSnlMyCall,
    mfcbxSnlMode,
    asedtSnlTxd,
    asedtSnlLevelXA,
    asedtSnlLevelXF,
    asedtSnlLevelXR,
    // [LOGIN]
    aedtPopServer,
    aedtPopUserName,
    aedtPopPw,
    asedtLocalPop3Port,
    asedtAccountPop3Port,
    mfcbxPop3Ssl,
    aedtSmtpServer,
    aedtSmtpUserName,
    aedtSmtpPw,
    asedtLocalSmtpPort,
    asedtAccountSmtpPort,
    mfcbxSmtpSsl,
    mfcbxMailOrder,
    // [TRX]
    mfcbxTrxTyp,
    mfcbxTrxAccess,
    mfcbxTrxBaud,
    mfcbxTrxLevel,
    mfcbxTrxPort, // intComTrx
    mfcbxTrxVcc,
    asedtIcomAdr_,
    mbtnTrxIni,
    mbtnShowTrxData,
    // [ANT]
    bytAntPort,

    Count
};

inline constexpr int kSettingCount = static_cast<int>(SettingId::Count);

struct SettingDef
{
    SettingId id;
    const char *shownAs; // the id's name: the objectName of the control that shows it
    const char *section;
    const char *key;
    SettingKind kind;
    SettingAccess access;
    int defaultNumber;
    const char *defaultText;
    // Integer: the spin box's range; Index: 0 to item count - 1.
    int minimum;
    int maximum;
    // Integer: a loaded number outside the range is clamped to it.
    bool clamped;
    // Index: an index that selects nothing selects the first item instead of none.
    bool firstItemFallback;
    // Index: the list's texts (empty for the radio models, which the radio table names).
    std::span<const char *const> items;
};

const std::array<SettingDef, kSettingCount> &settingTable();
const SettingDef &settingDef(SettingId id);

// The number of radio models of the "Radio set" list.
inline constexpr int kTrxModelCount = 53;
