#pragma once

#include <QByteArray>
#include <QtGlobal>

// Records and enumerations of the modem link that the settings and the link share.

enum TModemTyp : quint8 { mtKdx, mtKdxPr, mtTnc };
enum TComLan : quint8 { clNil, clCom, clLan };
enum TDataMode : quint8 { dmNone, dmTerminal, dmNormal, dmBinTx, dmBinRx };

// The modem and link facts of the running link. Starts from the KDX values:
// all zeros would make channel 0 the data channel.
struct TDeviceData
{
    TModemTyp ModemTyp = mtKdx;
    quint8 bytDatChn = 4;
    quint8 bytKdxTyp = 0;
    QByteArray astrMyCall;
    QByteArray astrKdxTyp = "unknown";
    QByteArray astrModemTyp = "KDX";
    QByteArray astrKdxFirmVer = "unknown";
    QByteArray astrKdxBiosVer = "unknown";
    QByteArray astrKdxSerNr;
    QByteArray astrLanIP;
    QByteArray astrKdxFirmAttr = "-";
    bool bolCrcHost = true;
    qint32 intScanDWell = 0;
    qint32 intScanART = 0;
    TComLan ComLan = clCom;
    qint32 intLanPort = 0;
};
