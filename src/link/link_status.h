#pragma once

#include "kdx_status.h"
#include "link_types.h"

#include "modem_kinds.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// What the link's status display shows, as one value: the modem, its last
// status, how the host-mode link goes and what waits to be written.
struct LinkStatus
{
    // The row of the modem kind: what the windows show of the kind is read there.
    const ModemKind *kind = &DefaultModemKind();
    QByteArray modemKindName; // astrModemTyp: "KDX", "KDX PR" or "TNC"
    // How the modem is reached: its serial port and baud, or its LAN host and port.
    TComLan comLan = clCom;
    QString comPort;
    quint32 baud = 0;
    QByteArray lanHost;
    int lanPort = 0;
    // The modem answered and was identified, until the link is shown stopped or closed.
    bool identified = false;
    QByteArray modelName;    // astrKdxTyp
    bool level4 = false;     // a level-4 model
    // The top protocol level the set-up gave this station ("MYL"); 0 for a
    // kind that sets none, or while no modem is identified.
    int ownLevel = 0;
    bool audioSamples = false; // the modem sends its audio samples when asked (level 4, setting on)
    QByteArray astrMyCall;
    TKdxStatusInfo kdxStatus;
    TDataMode dataMode = dmNone;
    bool pollFast = false;
    int repeatRequestsFromModem = 0;
    int repeatRequestsFromPc = 0;
    int watchdogEvents = 0; // intWd
    qsizetype commandCount = 0;
    qsizetype dataCount = 0;
    int radioPortItems = 0; // intCntTrxChnDat

    bool operator==(const LinkStatus &) const = default;
};
