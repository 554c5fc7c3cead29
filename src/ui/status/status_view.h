#pragma once

#include "glow_state.h"
#include "kdx_status.h"
#include "link_types.h"
#include "modem_kinds.h"
#include "hf_session.h"

#include <QByteArray>
#include <QColor>
#include <QString>
#include <QtGlobal>

#include <optional>

class Station;

// Everything the status area shows, read from the station in one go.
struct StatusInputs
{
    const ModemKind *kind = &DefaultModemKind();
    QByteArray modemKindName; // the kind's name as the link holds it
    QByteArray astrMyCall;
    TKdxStatusInfo KdxStatus;
    TProStep mainProStep = psIdle;
    bool linkRunning = false; // the RUN button is down
    bool serverRole = false;
    bool expert = false;
    bool pollFast = false;
    int intReqKdx = 0;
    int intReqPc = 0;
    int intWd = 0;
    qint32 intTxIst = 0;
    qint32 intTxMax = 0;
    qint32 intRxIst = 0;
    qsizetype commandCount = 0;
    qsizetype dataCount = 0;
    int intCntTrxChnDat = 0;
    bool trxRun = false;
    int trxAccess = 0; // 0 OFF, 1 through the modem, 2 own serial port
    int trxPort = -1;  // COM number of the radio's own port
    qint32 trxBaud = 0;
    bool newQrg = false;
    double extQrgLastRead = 0;
    TDataMode dmMain = dmNone;
    qint64 intBinTxIst = 0;
    qint64 intBinTxMax = 0;
    qint64 intBinRxIst = 0;
    qint64 intBinRxMax = 0;
    int intAllMsgOutCnt = 0;
    qint64 intAllMsgOutSize = 0;
    int intAllMsgInCnt = 0;
    qint64 intAllMsgInSize = 0;
    QByteArray packetModeText; // the mode box of the packet-radio kind in use

    static StatusInputs fromStation(Station &station, bool linkRunning);
};

// Caption and colour state of one own panel.
struct PanelLook
{
    QString caption;
    TGlowState glow = gsWhiteOff;
    bool operator==(const PanelLook &) const = default;
};

// The frequency-offset panel and its two bars (negative and positive side).
struct OffsetLook
{
    bool panelVisible = false;
    bool minusVisible = false;
    bool plusVisible = false;
    int position = 0;             // both bars, the offset's absolute value
    TGlowState panelGlow = gsGreen; // only while the panel shows
    bool operator==(const OffsetLook &) const = default;
};

struct MailboxLine
{
    QString text;
    QColor color;
    bool bold = false;
    bool operator==(const MailboxLine &) const = default;
};

// What one refresh sets. An empty optional leaves that part as it was.
struct StatusUpdate
{
    std::optional<PanelLook> traffic;       // mpnlTraffic
    std::optional<PanelLook> direction;     // mpnlSend
    std::optional<PanelLook> protocolLevel; // mpnlPL
    std::optional<PanelLook> speedLevel;    // mpnlSL
    std::optional<OffsetLook> offset;       // mpnlQrgOffset, mpbarQrgOffsettM/P
    std::optional<PanelLook> qrg;           // mpnlQrg, when the radio read a new frequency
    QColor changeoverColor;                 // mbtnChov
    PanelLook kdxReq, pcReq, pcWd;          // watchdog counters
    QString byteTxCount, byteRxCount;
    int txBufPosition = 0;                  // mpbKdxTxBuf
    QString cmdCount, dataChnCount;
    std::optional<QString> statusPictureHint; // while the link is stopped
    TGlowState kdxInfo = gsWhiteOff;
    TGlowState kdxFP = gsWhiteOff;
    std::optional<QString> qrgHint;         // the radio line
    std::optional<qint64> mainProgressPosition;
    std::optional<QString> percentLine;     // lblPercent
    MailboxLine msgOut, msgIn;
    QString myCall;
};

// One refresh of the status area from the inputs. extBinDone (percent of the
// binary transfer) is kept across refreshes: outside a transfer, or with a
// total of 0, it keeps its last value.
StatusUpdate ComputeStatus(const StatusInputs &in, double &extBinDone);
