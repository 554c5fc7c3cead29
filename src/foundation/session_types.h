#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QtGlobal>

// The HF session's records and the protocol step, shared by the link (which
// reports connects and counts bytes) and the mail protocol (which owns them).

enum TConType : quint8 { ctNil, ctOut, ctIn };

enum TProStep : quint8 {
    psIdle,
    psCalling,
    psConnectMsg,
    psConnect,
    psLogin,
    psCTST,
    psCCHT1,
    psCCHT2,
    psMTC1,
    psMTC2,
    psMTCD1,
    psMTCD2,
    psMTC_E,
    psMLTC1,
    psMLTC2,
    psMLTC3,
    psMLTC4,
    psMTCL1,
    psMTCL2,
    psMTCLD,
    psMTS1,
    psMTS2,
    psMTSD,
    psMTS_E,
    psDisc,
    psDiscMsg,
};

// The state of one HF session.
struct TConData
{
    quint8 bytRxHeaderCnt = 0;
    QByteArray astrRxHeader;
    quint8 bytTxHeaderCnt = 0;
    QByteArray astrTxHeader;
    TConType ctDir = ctNil;
    bool bolConnected = false;
    bool bolServer = false;
    bool bolSamePrg = false;
    bool bolChatEncodeRun = false;
    QByteArray strVer;
    QByteArray strHisCallPath;
    QByteArray strHisCallOnly;
    QByteArray strMyCall;
    qint64 int64Hash = 0;
    qint32 intRxIst = 0;
    qint32 intTxMax = 0;
    qint32 intTxIst = 0;
    quint8 bytDiscTry = 0;
    quint8 bytBinDefMode = 0;
    qint32 intMsgNewOut = 0;
    qint32 intMsgNewIn = 0;
    QDateTime timGo;
    QDateTime timEnd;
    bool bolMarkDelete = false;
};
