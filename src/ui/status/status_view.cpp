/*
 * Turns one StationStatus snapshot into a StatusUpdate of captions, glow states, texts and
 * progress values, without touching any widget. ComputeStatus picks the KDX or the packet state
 * panels by whether the modem kind has a status channel, then fills the frequency panel,
 * changeover colour, counters, byte counts, the hint and glows that depend on running, the radio
 * line, binary progress and the mailbox lines. The only state carried between calls is the
 * caller's extBinDone, which binaryProgress overwrites only while both done and total are
 * positive.
 */
#include "status_view.h"

#include "kdx_status.h"
#include "modem_kinds.h"

#include <cstdlib>

namespace {

PanelLook look(const QString &caption, TGlowState glow) { return {caption, glow}; }

// Error and request show red, traffic green, ignore a bare "---" lit white, and any other status
// yellow with its own text.
PanelLook trafficLook(TKdxS1Status status)
{
    switch (status) {
    case stError:
    case stRequest:
        return look(S1StatusToStr(status), gsRed);
    case stTraffic:
        return look(S1StatusToStr(status), gsGreen);
    case stIgnore:
        return look(QStringLiteral("---"), gsWhiteOn);
    default:
        return look(S1StatusToStr(status), gsYellow);
    }
}

// Example: offset -3 with expert on shows the panel red and only the minus bar at position 3;
// offset 0 shows the panel green with both bars hidden.
OffsetLook offsetLook(qint8 offset, bool expert)
{
    OffsetLook o;
    if (offset == -128 || !expert)
        return o; // no value, or not for this user: all hidden
    o.panelVisible = true;
    o.minusVisible = offset < 0;
    o.plusVisible = offset > 0;
    o.position = std::abs(int(offset));
    o.panelGlow = offset != 0 ? gsRed : gsGreen;
    return o;
}

void standbyPanels(StatusUpdate &u)
{
    u.protocolLevel = look(QStringLiteral("PL"), gsWhiteOff);
    u.speedLevel = look(QStringLiteral("SL"), gsWhiteOff);
    u.direction = look(QStringLiteral("DIR"), gsWhiteOff);
}

void ShowKdxStatePanels(const StationStatus &in, StatusUpdate &u)
{
    const TKdxStatusInfo &s = in.link.kdxStatus;
    // A busy channel shows the mode text red and greys the three level panels, but leaves the
    // offset optional empty so the offset panel keeps its last look; standby also resets the
    // offset to all hidden.
    if (s.Mode == smChnBusy) {
        u.traffic = look(S1ModeToStr(s.Mode), gsRed);
        standbyPanels(u);
    } else if (s.Mode == smStandby) {
        // Only "STANDBY" is ever seen in standby; the link phases show elsewhere.
        u.traffic = look(QStringLiteral("STANDBY"), gsWhiteOff);
        standbyPanels(u);
        u.offset = OffsetLook{};
    } else {
        u.traffic = trafficLook(s.Status);
        u.protocolLevel = look(QString::number(s.bytS2), gsGreen);
        u.speedLevel = look(QString::number(s.bytS3 + 1), gsGreen);
        u.direction = s.Dir == sdISS ? look(QStringLiteral("ISS"), gsRed) : look(QStringLiteral("IRS"), gsGreen);
        u.offset = offsetLook(s.FreqOffset, in.expert);
    }
}

void ShowPacketStatePanels(const StationStatus &in, StatusUpdate &u)
{
    // Only the level and traffic panels are set; direction, speed level and offset stay empty, so
    // those panels keep whatever they showed.
    const bool connected = in.step != psIdle;
    const TGlowState glow = connected ? gsGreen : gsWhiteOff;
    u.protocolLevel = look(QString::fromLatin1(in.packetModeText), glow);
    u.traffic = look(connected ? QStringLiteral("CONNECT") : QStringLiteral("STBY"), glow);
}

// Zero is greyed; any positive count turns the panel red.
PanelLook counterLook(int count) { return look(QString::number(count), count > 0 ? gsRed : gsWhiteOff); }

// An access value other than 0, 1 or 2 returns nothing and the radio line keeps its text. Example:
// port 3 at 9600 gives "TRX: Control via port: COM3 / Baud: 9600"; a negative port leaves the port
// name empty.
std::optional<QString> radioLine(const StationStatus::Radio &in)
{
    if (!in.controlRuns)
        return QStringLiteral("TRX: disonnected");
    switch (in.access) {
    case 0:
        return QStringLiteral("TRX: Control is deactivated!");
    case 1:
        return QStringLiteral("TRX: Control via the KDX controller.");
    case 2: {
        const QString port = in.port >= 0 ? QStringLiteral("COM%1").arg(in.port) : QString();
        return QStringLiteral("TRX: Control via port: ") + port + QStringLiteral(" / Baud: ")
               + QString::number(in.baud);
    }
    default:
        return std::nullopt;
    }
}

// The frequency panel: the frequency, or "not set"; light blue while the
// scanner may change it, green while it must stay.
PanelLook frequencyLook(const StationStatus::Radio &radio)
{
    using Hold = StationStatus::Radio::Hold;
    // A set frequency is shown with five decimals, e.g. 14.10750 MHz.
    const QString caption =
        radio.frequencyMhz ? QString::asprintf("%2.5f MHz", *radio.frequencyMhz) : QStringLiteral("not set");
    switch (radio.hold) {
    case Hold::MayChange: return look(caption, gsLightBlue);
    case Hold::Held: return look(caption, gsGreen);
    case Hold::Unknown: break;
    }
    // An unknown hold falls through to the greyed look.
    return look(caption, gsWhiteOff);
}

// Outside a binary send or receive it returns at once, leaving mainProgressPosition and
// percentLine empty. Example: 512 of 2048 bytes sent sets extBinDone to 25 and the line "TX:
// 512/2048 (25.00%)"; with 0 done the line repeats the previous percent.
void binaryProgress(const StationStatus &in, StatusUpdate &u, double &extBinDone)
{
    qint64 done = 0;
    qint64 total = 0;
    QString prefix;
    if (in.link.dataMode == dmBinTx) {
        done = in.progress.txDone;
        total = in.progress.txTotal;
        prefix = QStringLiteral("TX: ");
    } else if (in.link.dataMode == dmBinRx) {
        done = in.progress.rxDone;
        total = in.progress.rxTotal;
        prefix = QStringLiteral("RX: ");
    } else {
        return;
    }
    u.mainProgressPosition = done;
    if (done > 0 && total > 0)
        extBinDone = 100.0 / double(total) * double(done);
    u.percentLine = prefix + QString::number(done) + '/' + QString::number(total) + QStringLiteral(" (")
                    + QString::number(extBinDone, 'f', 2) + QStringLiteral("%)");
}

// The format takes an int count and a long long size; a positive count makes the line bold in
// busyColor, otherwise it is plain grey.
MailboxLine mailboxLine(const char *format, int count, qint64 size, const QColor &busyColor)
{
    MailboxLine line;
    line.text = QString::asprintf(format, count, size);
    line.bold = count > 0;
    line.color = count > 0 ? busyColor : QColor(0x80, 0x80, 0x80);
    return line;
}

} // namespace

StatusUpdate ComputeStatus(const StationStatus &in, double &extBinDone)
{
    const LinkStatus &link = in.link;
    StatusUpdate u;
    if (link.kind->statusChannel)
        ShowKdxStatePanels(in, u);
    else
        ShowPacketStatePanels(in, u);
    u.qrg = frequencyLook(in.radio);

    // Idle is light grey; during a session the colour follows the KDX direction, red for ISS and
    // green otherwise, whatever the modem kind.
    if (in.step == psIdle)
        u.changeoverColor = QColor(0xEA, 0xEA, 0xEA);
    else
        u.changeoverColor = link.kdxStatus.Dir == sdISS ? QColor(0xFF, 0x80, 0x80) : QColor(0xA6, 0xFF, 0x80);

    u.kdxReq = counterLook(link.repeatRequestsFromModem);
    u.pcReq = counterLook(link.repeatRequestsFromPc);
    u.pcWd = counterLook(link.watchdogEvents);

    u.byteTxCount = QStringLiteral("TX: %1/%2").arg(in.bytesSent).arg(in.bytesQueued);
    // The bytes queued but not yet sent fill the transmit-buffer bar.
    u.txBufPosition = in.bytesQueued - in.bytesSent;
    u.byteRxCount = QStringLiteral("RX: %1").arg(in.bytesReceived);
    u.cmdCount = QString::number(link.commandCount);
    u.dataChnCount = QStringLiteral("%1 (TRX:%2)").arg(link.dataCount).arg(link.radioPortItems);

    const bool running = in.run.running;
    // Stopped: the hint names the modem kind and both panels are greyed. Running: the info panel
    // is light blue in the server role, light green otherwise, and fast poll lights green.
    if (!running) {
        u.statusPictureHint = QStringLiteral("%1 not connected").arg(QString::fromLatin1(link.modemKindName));
        u.kdxInfo = gsWhiteOff;
        u.kdxFP = gsWhiteOff;
    } else {
        u.statusPictureHint = in.run.statusHint;
        u.kdxInfo = in.serverRole ? gsLightBlue : gsLightGreen;
        u.kdxFP = link.pollFast ? gsGreen : gsWhiteOn;
    }

    u.qrgHint = radioLine(in.radio);
    binaryProgress(in, u, extBinDone);
    const StationStatus::Mailboxes &boxes = in.mailboxes;
    u.msgOut = mailboxLine("OUTBOX: %d msg with %lld bytes", boxes.outCount, boxes.outSize, QColor(0x80, 0x00, 0x00));
    u.msgIn = mailboxLine("INBOX: %d msg with %lld bytes", boxes.inCount, boxes.inSize, QColor(0x00, 0x80, 0x00));
    // The own call shows only while running.
    u.myCall = running ? QString::fromLatin1(link.astrMyCall) : QString();
    return u;
}
