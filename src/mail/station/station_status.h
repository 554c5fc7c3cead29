#pragma once

#include "binary_transfer.h"
#include "hf_session.h"
#include "link_status.h"
#include "mailbox_totals.h"
#include "run_control.h"

#include <QByteArray>
#include <QMetaType>
#include <QtGlobal>

#include <optional>

// What the station's status area shows, as one value: the link, RUN/STOP, the
// session, the binary transfer, the mailboxes and the radio. The station
// composes it from its parts and sends it whenever it changes; the windows
// only draw it.
struct StationStatus
{
    LinkStatus link;
    RunStatus run;

    // --- the session ---
    TProStep step = psIdle;
    bool serverRole = false;
    qint32 bytesSent = 0;     // echoed by the modem (intTxIst)
    qint32 bytesQueued = 0;   // handed to the modem (intTxMax)
    qint32 bytesReceived = 0; // intRxIst
    QByteArray myCall;        // the session's own call (strMyCall)
    QByteArray hisCall;       // the peer's call without its path (strHisCallOnly)

    // --- the binary transfer: the block on its way (or the last one) and the counts ---
    TransferStatus transfer;
    BinaryProgress progress;

    // --- the mailboxes of the local servers ---
    using Mailboxes = MailboxTotals;
    Mailboxes mailboxes;

    // --- the radio ---
    struct Radio
    {
        // Whether the scanner may change the frequency now, as far as known.
        enum class Hold : quint8 { Unknown, MayChange, Held };

        bool controlRuns = false; // bolTrxRun
        int access = 0;           // [TRX] Access: 0 OFF, 1 through the modem, 2 own serial port
        int port = -1;            // COM number of the radio's own port
        qint32 baud = 0;
        // The frequency last tuned or read (KDX kinds); none before the first
        // and once the link is shown stopped.
        std::optional<double> frequencyMhz;
        Hold hold = Hold::Unknown;
        bool operator==(const Radio &) const = default;
    } radio;

    // --- settings the area goes by ---
    bool expert = false;
    QByteArray packetModeText; // the mode box of the packet-radio kind in use

    // --- the modem's last answers, for the debug labels ---
    QByteArray modemStatus;    // the status bytes last decoded
    QByteArray linkStatusLine; // the link-status line last read

    bool operator==(const StationStatus &) const = default;
};
Q_DECLARE_METATYPE(StationStatus)
