#pragma once

#include "link_types.h"
#include "settings_table.h"

#include <QByteArray>
#include <QList>

class SettingsSnapshot;

// What tells the modem kinds apart, one row per kind (TModemTyp): every
// question the link and the mail layer ask about a kind is a field here, so a
// new kind is one more row.
struct ModemKind
{
    TModemTyp typ;
    const char *name; // astrModemTyp: "KDX", "KDX PR", "TNC"

    // --- set-up: the settings the kind reads, its link ---
    SettingId portSetting;
    SettingId baudSetting;
    SettingId callSetting;
    int myCallLength;        // characters the own call may have
    bool refusesFactoryCall; // the factory call must be changed before a RUN
    quint8 dataChannel;      // bytDatChn
    bool crcHost;            // host mode with CRC framing
    bool hostExitFrame;      // "JHOST0" as a frame leaves a host mode still running

    // --- terminal mode ---
    enum class Identification { Kdx, Tnc };
    bool startupFile;                  // term_startup.ini's commands go first
    QList<QByteArray> setupCommands;   // the terminal set-up before the identification
    Identification identification;     // what the modem is asked and how its answer reads
    bool kdxTail;                      // level, FSK/PSK amplitudes and delays after it (KDX HF)
    QList<QByteArray> afterIdentCommands;
    QList<QByteArray> deinitCommands;  // after the two empty lines that leave host mode
    bool offlineTextForServer;         // a server's modem tells callers the server is down

    // --- host mode ---
    enum class HostInit { Kdx, PacketRadio };
    HostInit hostInit;
    QList<QByteArray> packetRadioCommands; // the fixed part of a packet-radio initialisation
    SettingId prMode;                      // the packet-radio settings of the kind
    SettingId prTxd;
    SettingId prLevelXA;
    SettingId prLevelXR;
    SettingId prLevelXF;
    bool multiPortModels;                  // models 1 and 2 take the modem port first ("%P")

    // --- the link ---
    const char *connectCommand;  // + the peer's call and path
    bool echoFromMonitor;        // no echo channel: the echo is derived from the monitor
    bool echoesConnectLine;      // at an outgoing connect the modem echoes a line of its own first
    bool ownCallAfterLink;       // the own call is set anew around each link (packet radio)
    bool statusChannel;          // the modem reports its status (KdxStatus) on channel 254
    bool changeover;             // this station asks for the changeover ("%O")
    QList<QByteArray> disconnectNow;  // the commands of DISCONNECT
    QList<QByteArray> disconnectHard; // ... of its fourth press
    bool scanAsksModem;          // the scanner asks the modem before a frequency change
    bool radioPort;              // the modem carries CAT bytes to the radio
    bool trxAccessOffered;       // the settings may choose radio control through the modem

    // --- what the main window shows of the kind ---
    const char *levelPanelHint;  // the hint of the level panel (mpnlPL)
    bool hfStatePanels;          // the direction and speed-level panels (mpnlSend, mpnlSL)
    int callFieldLength;         // characters the call field takes: a call, or a call with its path
    // The status picture of an identified modem of the kind, and of a level-4 model.
    int statusPicture;
    int statusPictureLevel4;

    int statusPictureOf(bool level4) const { return level4 ? statusPictureLevel4 : statusPicture; }
};

// The row of a kind; KDX for a value outside the table.
const ModemKind &ModemKindOf(TModemTyp typ);
// The row of the kind a link has until the settings choose one (KDX).
const ModemKind &DefaultModemKind();
// The row of the kind the settings choose; null while they choose none.
const ModemKind *ChosenModemKind(const SettingsSnapshot &values);
// The row of the kind whose own call the setting holds; KDX for another setting.
const ModemKind &ModemKindOfCallSetting(SettingId callSetting);
