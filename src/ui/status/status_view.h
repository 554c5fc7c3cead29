#pragma once

#include "glow_state.h"
#include "station_status.h"

#include <QByteArray>
#include <QColor>
#include <QString>
#include <QtGlobal>

#include <optional>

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
    PanelLook qrg;                          // mpnlQrg: the frequency shown, lit while it may change
    QColor changeoverColor;                 // mbtnChov
    PanelLook kdxReq, pcReq, pcWd;          // watchdog counters
    QString byteTxCount, byteRxCount;
    int txBufPosition = 0;                  // mpbKdxTxBuf
    QString cmdCount, dataChnCount;
    QString statusPictureHint;              // the link while running, "… not connected" when stopped
    TGlowState kdxInfo = gsWhiteOff;
    TGlowState kdxFP = gsWhiteOff;
    std::optional<QString> qrgHint;         // the radio line
    std::optional<qint64> mainProgressPosition;
    std::optional<QString> percentLine;     // lblPercent
    MailboxLine msgOut, msgIn;
    QString myCall;
};

// One refresh of the status area from the station's status. extBinDone
// (percent of the binary transfer) is kept across refreshes: outside a
// transfer, or with a total of 0, it keeps its last value.
StatusUpdate ComputeStatus(const StationStatus &in, double &extBinDone);
