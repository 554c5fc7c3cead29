#include "status_view.h"

#include "settings.h"
#include "modem_kinds.h"
#include "station.h"

#include <cstdlib>

namespace {

PanelLook look(const QString &caption, TGlowState glow) { return {caption, glow}; }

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

void ShowKdxStatePanels(const StatusInputs &in, StatusUpdate &u)
{
    const TKdxStatusInfo &s = in.KdxStatus;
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
    if (in.newQrg)
        u.qrg = look(QString::asprintf("%2.5f MHz", in.extQrgLastRead), gsLightBlue);
}

void ShowPacketStatePanels(const StatusInputs &in, StatusUpdate &u)
{
    const bool connected = in.mainProStep != psIdle;
    const TGlowState glow = connected ? gsGreen : gsWhiteOff;
    u.protocolLevel = look(QString::fromLatin1(in.packetModeText), glow);
    u.traffic = look(connected ? QStringLiteral("CONNECT") : QStringLiteral("STBY"), glow);
}

PanelLook counterLook(int count) { return look(QString::number(count), count > 0 ? gsRed : gsWhiteOff); }

std::optional<QString> radioLine(const StatusInputs &in)
{
    if (!in.trxRun)
        return QStringLiteral("TRX: disonnected");
    switch (in.trxAccess) {
    case 0:
        return QStringLiteral("TRX: Control is deactivated!");
    case 1:
        return QStringLiteral("TRX: Control via the KDX controller.");
    case 2: {
        const QString port = in.trxPort >= 0 ? QStringLiteral("COM%1").arg(in.trxPort) : QString();
        return QStringLiteral("TRX: Control via port: ") + port + QStringLiteral(" / Baud: ")
               + QString::number(in.trxBaud);
    }
    default:
        return std::nullopt;
    }
}

void binaryProgress(const StatusInputs &in, StatusUpdate &u, double &extBinDone)
{
    qint64 done = 0;
    qint64 total = 0;
    QString prefix;
    if (in.dmMain == dmBinTx) {
        done = in.intBinTxIst;
        total = in.intBinTxMax;
        prefix = QStringLiteral("TX: ");
    } else if (in.dmMain == dmBinRx) {
        done = in.intBinRxIst;
        total = in.intBinRxMax;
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

MailboxLine mailboxLine(const char *format, int count, qint64 size, const QColor &busyColor)
{
    MailboxLine line;
    line.text = QString::asprintf(format, count, size);
    line.bold = count > 0;
    line.color = count > 0 ? busyColor : QColor(0x80, 0x80, 0x80);
    return line;
}

} // namespace

StatusUpdate ComputeStatus(const StatusInputs &in, double &extBinDone)
{
    StatusUpdate u;
    if (in.kind->statusChannel)
        ShowKdxStatePanels(in, u);
    else
        ShowPacketStatePanels(in, u);

    if (in.mainProStep == psIdle)
        u.changeoverColor = QColor(0xEA, 0xEA, 0xEA);
    else
        u.changeoverColor = in.KdxStatus.Dir == sdISS ? QColor(0xFF, 0x80, 0x80) : QColor(0xA6, 0xFF, 0x80);

    u.kdxReq = counterLook(in.intReqKdx);
    u.pcReq = counterLook(in.intReqPc);
    u.pcWd = counterLook(in.intWd);

    u.byteTxCount = QStringLiteral("TX: %1/%2").arg(in.intTxIst).arg(in.intTxMax);
    u.txBufPosition = in.intTxMax - in.intTxIst;
    u.byteRxCount = QStringLiteral("RX: %1").arg(in.intRxIst);
    u.cmdCount = QString::number(in.commandCount);
    u.dataChnCount = QStringLiteral("%1 (TRX:%2)").arg(in.dataCount).arg(in.intCntTrxChnDat);

    if (!in.linkRunning) {
        u.statusPictureHint = QStringLiteral("%1 not connected").arg(QString::fromLatin1(in.modemKindName));
        u.kdxInfo = gsWhiteOff;
        u.kdxFP = gsWhiteOff;
    } else {
        u.kdxInfo = in.serverRole ? gsLightBlue : gsLightGreen;
        u.kdxFP = in.pollFast ? gsGreen : gsWhiteOn;
    }

    u.qrgHint = radioLine(in);
    binaryProgress(in, u, extBinDone);
    u.msgOut = mailboxLine("OUTBOX: %d msg with %lld bytes", in.intAllMsgOutCnt, in.intAllMsgOutSize,
                           QColor(0x80, 0x00, 0x00));
    u.msgIn = mailboxLine("INBOX: %d msg with %lld bytes", in.intAllMsgInCnt, in.intAllMsgInSize,
                          QColor(0x00, 0x80, 0x00));
    u.myCall = in.linkRunning ? QString::fromLatin1(in.astrMyCall) : QString();
    return u;
}

StatusInputs StatusInputs::fromStation(Station &station, bool linkRunning)
{
    StatusInputs in;
    const LinkStatus link = station.link().status();
    const auto settings = station.settings().snapshot();
    in.kind = link.kind;
    in.modemKindName = link.modemKindName;
    in.astrMyCall = link.astrMyCall;
    in.KdxStatus = link.kdxStatus;
    in.mainProStep = station.engine().mainProStep();
    in.linkRunning = linkRunning;
    in.serverRole = settings->flag(SettingId::mbtnServer);
    in.expert = settings->flag(SettingId::mbtnExpert);
    in.pollFast = link.pollFast;
    in.intReqKdx = link.repeatRequestsFromModem;
    in.intReqPc = link.repeatRequestsFromPc;
    in.intWd = link.watchdogEvents;
    in.intTxIst = station.session().hf().con().intTxIst;
    in.intTxMax = station.session().hf().con().intTxMax;
    in.intRxIst = station.session().hf().con().intRxIst;
    in.commandCount = link.commandCount;
    in.dataCount = link.dataCount;
    in.intCntTrxChnDat = link.radioPortItems;
    const TTrxSettings &trx = station.trxSettings();
    in.trxRun = trx.bolTrxRun;
    in.trxAccess = settings->number(SettingId::mfcbxTrxAccess);
    in.trxPort = settings->number(SettingId::mfcbxTrxPort);
    in.trxBaud = trx.intBaud;
    in.newQrg = trx.bolNewQrg;
    in.extQrgLastRead = trx.extQrgLastRead;
    in.dmMain = link.dataMode;
    const BinaryTransfer &binary = station.protocol().binary();
    const BinaryProgress progress = binary.progress();
    in.intBinTxIst = progress.txDone;
    in.intBinTxMax = progress.txTotal;
    in.intBinRxIst = progress.rxDone;
    in.intBinRxMax = progress.rxTotal;
    const MessageCounts &counts = station.counts();
    in.intAllMsgOutCnt = counts.intAllMsgOutCnt();
    in.intAllMsgOutSize = counts.intAllMsgOutSize();
    in.intAllMsgInCnt = counts.intAllMsgInCnt();
    in.intAllMsgInSize = counts.intAllMsgInSize();
    const ModemKind &kind = *in.kind;
    if (kind.hostInit == ModemKind::HostInit::PacketRadio)
        in.packetModeText = settings->choiceText(kind.prMode);
    return in;
}
