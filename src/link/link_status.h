#pragma once

#include "kdx_status.h"
#include "link_types.h"

#include <QByteArray>
#include <QtGlobal>

// What the link's status display shows, as one value: the modem, its last
// status, how the host-mode link goes and what waits to be written.
struct LinkStatus
{
    TModemTyp modemTyp = mtKdx;
    QByteArray astrModemTyp; // "KDX", "KDX PR" or "TNC"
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
};
