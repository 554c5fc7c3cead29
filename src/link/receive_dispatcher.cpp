#include "receive_dispatcher.h"

#include "ansi_codec.h"
#include "gpoll_channels.h"
#include "hex_forms.h"
#include "kdx_status.h"
#include "link_receiver.h"
#include "modem_kinds.h"
#include "program_log.h"
#include "user_notices.h"

#include <exception>
#include <utility>

namespace {

constexpr int kFreeFramesLevel4 = 24;
constexpr int kFreeFrames = 16;

// Answer codes as the dispatcher reads them.
constexpr quint8 kAck = 0;
constexpr quint8 kText = 1;
constexpr quint8 kLinkReport = 3;
constexpr quint8 kMonitorHeader = 4;
constexpr quint8 kMonitorHeaderWithData = 5;
constexpr quint8 kMonitorData = 6;
constexpr quint8 kData = 7;
constexpr quint8 kEcho = 8;

// Nobody above the link: received data go nowhere.
class NoReceiver final : public LinkReceiver
{
public:
    void hostModeStarting(const QByteArray &) override {}
    void linkConnected(const PeerCall &, LinkDirection) override {}
    void linkDisconnected(LinkEnd) override {}
    void dataReceived(const QByteArray &) override {}
    void dataEchoed(const QByteArray &) override {}
    void dataWritten(qsizetype) override {}
    void unsentDataDropped() override {}
    SessionFacts sessionFacts() const override { return {}; }
};

NoReceiver &noReceiver()
{
    static NoReceiver none;
    return none;
}

bool isAcknowledgedChannel(quint8 channel)
{
    return channel <= 4 || (channel >= HostChannel::kAudio && channel <= HostChannel::kRadioPort);
}

bool isDataChannel(quint8 channel)
{
    return channel == 1 || channel == 4;
}

QString dat(const QByteArray &text)
{
    return QStringLiteral("dat=\"%1\"").arg(QString::fromLatin1(text));
}

QString ansi(const QByteArray &text)
{
    return AnsiCodec::toUnicode(text);
}

// The end of a link that a link report tells, if it tells one.
std::optional<LinkEnd> LinkEndOfReport(const QByteArray &report)
{
    if (report.contains(" DISCONNECTED "))
        return LinkEnd::Disconnected;
    if (report.contains(" LINK FAILURE "))
        return LinkEnd::LinkFailure;
    if (report.contains(" BUSY "))
        return LinkEnd::Busy;
    return std::nullopt;
}

// Whatever happens in between, an accepted answer leaves the next code-1
// answer to be an ordinary one.
class AnswerTypeReset
{
public:
    explicit AnswerTypeReset(TAnsTyp &ansTyp)
        : m_ansTyp(ansTyp)
    {
    }
    ~AnswerTypeReset() { m_ansTyp = atNormal; }
    AnswerTypeReset(const AnswerTypeReset &) = delete;
    AnswerTypeReset &operator=(const AnswerTypeReset &) = delete;

private:
    TAnsTyp &m_ansTyp;
};

} // namespace

ReceiveDispatcher::ReceiveDispatcher(ReceiveLink &link, QObject *parent)
    : QObject(parent)
    , m_link(link)
    , m_log(link.log())
    , m_receiver(&noReceiver())
{
}

ReceiveDispatcher::~ReceiveDispatcher() = default;

void ReceiveDispatcher::setReceiver(LinkReceiver *receiver)
{
    m_receiver = receiver ? receiver : &noReceiver();
}

// --- the chunk ---

void ReceiveDispatcher::ProcessKdxRx(const QByteArray &chunk)
{
    // Nothing raised here may reach the port or socket that delivered the chunk.
    try {
        processChunk(chunk);
    } catch (const std::exception &e) {
        m_log.AddLogError(QStringLiteral("Receive error: %1 - rest of the received data dropped.")
                              .arg(QString::fromLocal8Bit(e.what())));
    } catch (...) {
        m_log.AddLogError(QStringLiteral("Receive error: unknown exception - rest of the received data dropped."));
    }
}

void ReceiveDispatcher::processChunk(const QByteArray &chunk)
{
    switch (m_link.dataMode()) {
    case dmNone:
        return;
    case dmTerminal:
        // The modem's own answers (identification, shown in the terminal
        // pane) are read by the link; the protocol gets every byte as well.
        m_link.readTerminalAnswers(chunk);
        m_receiver->dataReceived(chunk);
        return;
    case dmNormal:
    case dmBinTx:
    case dmBinRx:
        // Each accepted answer comes back through DispatchAnswer.
        m_link.ProcessHostModeChunk(chunk);
        return;
    }
}

void ReceiveDispatcher::DispatchAnswer(const QByteArray &answer)
{
    AnswerTypeReset resetAfterwards(m_ansTyp);
    const quint8 channel = m_link.hostMode().bytAnsChn;
    const quint8 code = m_link.hostMode().bytAnsCode;
    // An acknowledgement has no payload, whatever followed its code byte.
    const QByteArray payload = code == kAck ? QByteArray() : answer;

    logAnswer(channel, code, answer);
    if (code == kAck && isAcknowledgedChannel(channel))
        acknowledge(channel);
    if (code == kText && (channel <= 4 || channel == HostChannel::kRadioPort) && lastFrameWasCommand("%W0"))
        scanStopAnswer(payload);

    if (channel == HostChannel::kCommand)
        monitorAnswer(code, payload);
    else if (isDataChannel(channel))
        dataChannelAnswer(code, payload);
    else if (channel == HostChannel::kAudio && code == kData)
        audioAnswer(payload);
    else if (channel == HostChannel::kRadioPort)
        radioPortAnswer(code, payload);
    else if (channel == HostChannel::kStatus)
        ShowModemStatus(payload);
    else if (channel == HostChannel::kGeneralPoll)
        generalPollAnswer(payload);
}

void ReceiveDispatcher::logAnswer(quint8 channel, quint8 code, const QByteArray &answer)
{
    if (!m_log.hostModeLogOn())
        return;
    const int rawCode = m_link.hostMode().bytAnsCodeRaw;
    const int length = static_cast<int>(answer.size());
    if (code == kAck) {
        // Its length is that of the answer as kept: channel, code and, in CRC mode, the CRC.
        m_log.AddHmLogMainInfoIn(channel, rawCode, length, QStringLiteral("Short answer..."));
        return;
    }
    const bool audio = channel == HostChannel::kAudio;
    m_log.AddHmLogMainInfoIn(channel, rawCode, length, dat(audio ? QByteArray("hide data") : AnsiToHexStr(answer)));
    if (!audio && channel != HostChannel::kFax && channel != HostChannel::kStatus
        && channel != HostChannel::kGeneralPoll)
        m_log.AddHmLogSubInfoIn(dat(AnsiToDumpStr(answer)));
}

bool ReceiveDispatcher::lastFrameWasCommand(const char *command) const
{
    return m_link.hostMode().bolLoCmd && m_link.hostMode().astrLoData.toUpper() == command;
}

void ReceiveDispatcher::hostModeNote(const QString &text)
{
    m_log.AddHmLogSubInfoPrg(m_link.hostMode().bytAnsChn, text);
}

// A note on the answer just dispatched: to the host-mode log, and into the
// terminal pane while the program notes are shown there.
void ReceiveDispatcher::programNote(const QString &text)
{
    hostModeNote(text);
    m_link.OutPrgDbgInfo(text);
}

// --- acknowledgements and the scan stop ---

void ReceiveDispatcher::acknowledge(quint8 channel)
{
    if (lastFrameWasCommand("G")) {
        m_link.UpdateChnGpollRetry(channel, true);
        hostModeNote(QStringLiteral("Clear G-poll retry counter now."));
    } else if (lastFrameWasCommand("@S")) {
        timBench = m_link.clock().now();
    } else if (lastFrameWasCommand("%W1")) {
        programNote(QStringLiteral("Scan status: Acceptance released again."));
        m_link.setScanStop(false);
        emit callAcceptanceReleased();
    }
    if (channel == HostChannel::kRadioPort) {
        const int remaining = m_link.radioPortItemsQueued();
        programNote(QStringLiteral("TRX port: Ack! Remain records: %1").arg(remaining));
        if (m_link.hostMode().bolDoScanSetFinish && remaining == 0)
            emit scanTuningAcknowledged();
    }
}

void ReceiveDispatcher::scanStopAnswer(const QByteArray &payload)
{
    bool scanStop = payload == "0";
    if (m_simScanStop) {
        programNote(QStringLiteral("Scan status: Simulated SCAN STOP by programm.."));
        scanStop = true;
    }
    m_link.setScanStop(scanStop);
    programNote(QStringLiteral("Scan status: \"%1\"")
                             .arg(scanStop ? QStringLiteral("Scan-Stop - NO CHANGE!")
                                           : QStringLiteral("Change possible, acceptance blocked now!")));
    emit scanStopAnswered();
}

// --- channel 0: the monitor ---

void ReceiveDispatcher::monitorAnswer(quint8 code, const QByteArray &payload)
{
    if (m_link.kind().echoFromMonitor)
        simulateEchoFromMonitor(code, payload);
    if (code >= kMonitorHeader && code <= kMonitorData)
        monitorLine(code, payload);
}

void ReceiveDispatcher::simulateEchoFromMonitor(quint8 code, const QByteArray &payload)
{
    if (code == kMonitorHeader || code == kMonitorHeaderWithData) {
        const SessionFacts facts = m_receiver->sessionFacts();
        simEchoDir = MonitorDirection(payload, facts.myCall, facts.hisCallOnly);
        const QByteArray control = MonitorControlField(payload);
        if (simEchoDir == sedIN && control.size() >= 3) {
            if (const std::optional<quint8> ack = AcknowledgedNumber(control))
                bytSimPktAck = *ack;
            else
                m_link.notices().Beep(); // a control field we can't read
            if (code == kMonitorHeader)
                OutSimEcho();
            else
                bolSimEchoInDataChn = true;
        } else if (simEchoDir == sedOut && control.size() >= 3 && control.startsWith('I')) {
            // Out of range: the frame's data are not counted.
            bytSimPktOut = SendNumber(control).value_or(kSequenceNumbers);
        }
    } else if (code == kMonitorData && simEchoDir == sedOut && bytSimPktOut < kSequenceNumbers) {
        arySimEchoTxCnt[bytSimPktOut] = static_cast<int>(payload.size()) - 1;
    }
}

void ReceiveDispatcher::monitorLine(quint8 code, const QByteArray &payload)
{
    static const char *const kMarks[] = {"---: ", " IN: ", "OUT: "};
    static const LineKind kKinds[] = {LineKind::Normal, LineKind::Received, LineKind::Sent};
    const QString text = code == kMonitorData ? EscapeNonPrintable(QString::fromLatin1(payload), false) : ansi(payload);
    const QByteArray prefix = AnsiToHexStr(QByteArray(1, char(m_link.hostMode().bytAnsChn))) + ' '
                              + AnsiToHexStr(QByteArray(1, char(m_link.hostMode().bytAnsCodeRaw))) + ' ';
    emit monitorText(QLatin1Char('\r') + QString::fromLatin1(prefix + kMarks[simEchoDir]) + text,
                     kKinds[simEchoDir]);
}

void ReceiveDispatcher::OutSimEcho()
{
    quint8 &echoed = m_simPktEcho;
    echoed %= kSequenceNumbers;
    // The peer acknowledged up to bytSimPktAck - 1; at most seven frames are outstanding.
    const auto lastAcknowledged = static_cast<quint8>((bytSimPktAck + kSequenceNumbers - 1) % kSequenceNumbers);
    while (echoed != lastAcknowledged) {
        echoed = static_cast<quint8>((echoed + 1) % kSequenceNumbers);
        const qsizetype length = qMax(arySimEchoTxCnt[echoed] + 1, 0);
        const QByteArray bytes = m_link.takeUnechoedData(length);
        if (!bytes.isEmpty())
            m_receiver->dataEchoed(bytes);
    }
}

// --- the data channel ---

void ReceiveDispatcher::dataChannelAnswer(quint8 code, const QByteArray &payload)
{
    switch (code) {
    case kText:
        if (m_ansTyp == atLinkStatus)
            linkStatusAnswer(payload);
        break;
    case kLinkReport:
        linkReport(payload);
        break;
    case kData:
        if (!droppedFromBefore(payload))
            m_receiver->dataReceived(payload);
        if (bolSimEchoInDataChn) {
            OutSimEcho();
            bolSimEchoInDataChn = false;
        }
        break;
    case kEcho:
        if (!droppedFromBefore(payload))
            m_receiver->dataEchoed(payload);
        break;
    default:
        break;
    }
}

void ReceiveDispatcher::linkStatusAnswer(const QByteArray &payload)
{
    ShowLinkStatus(payload);
    if (m_staleLinkCheck != StaleLinkCheck::Off)
        checkStaleLink(payload);
    if (m_link.dataChannel() >= m_link.hostMode().chnMain.size())
        return;
    const int limit = m_link.IsLevel4Modem() ? kFreeFramesLevel4 : kFreeFrames;
    // A modem reporting more frames in use than its limit has no room: never below 0.
    m_link.setFreeDataPackets(static_cast<quint8>(qMax(limit - bytLS[2], 0)));
}

// --- what the modem holds from before the start ---

void ReceiveDispatcher::checkForStaleLink()
{
    m_staleLinkCheck = StaleLinkCheck::Pending;
    m_droppedFromBefore = 0;
}

void ReceiveDispatcher::checkStaleLink(const QByteArray &payload)
{
    TLinkStatusNumbers numbers{};
    // A waiting report tells more than the state: a connect of this run
    // settles the check, the end of the old link leaves the modem idle.
    if (!ParseLinkStatus(payload.trimmed(), numbers) || numbers[kReportsWaitingSlot] != 0)
        return;
    if (numbers[kLinkStateSlot] == 0) {
        // Frames still waiting are the old link's: dropped as they come.
        if (numbers[kReceivedWaitingSlot] == 0)
            settleStartCheck();
        return;
    }
    // A link with its connect fetched in this run would have settled the
    // check: this one is from before, unless it is this run's own call
    // under way (its report tells).
    if (m_staleLinkCheck == StaleLinkCheck::Pending && !m_calledOut)
        staleLink();
}

void ReceiveDispatcher::staleLink()
{
    m_staleLinkCheck = StaleLinkCheck::Ending;
    emit staleLinkFound();
}

void ReceiveDispatcher::settleStartCheck()
{
    if (m_staleLinkCheck == StaleLinkCheck::Off)
        return;
    m_staleLinkCheck = StaleLinkCheck::Off;
    if (m_droppedFromBefore > 0)
        m_log.AddLogInfo(QStringLiteral("%1 bytes the modem held from before the start were dropped.")
                             .arg(std::exchange(m_droppedFromBefore, 0)));
    emit startLinkSettled();
}

// Data of the data channel that arrive while the start check runs are the
// old link's: a session taking them would act on another run's exchange.
bool ReceiveDispatcher::droppedFromBefore(const QByteArray &payload)
{
    if (m_staleLinkCheck == StaleLinkCheck::Off)
        return false;
    if (m_droppedFromBefore == 0)
        m_log.AddLogInfo(QStringLiteral("Data the modem held from before the start are dropped."));
    m_droppedFromBefore += payload.size();
    return true;
}

// A link report while the start check runs. This run's own connect settles
// the check; a connect that no call of this run asked for, at a station that
// takes no callers, is of a call the killed run placed, and its link is
// ended. A link's end settles the check too (nothing of the old link follows
// it), and the end of a link found standing from before leaves a call of this
// run under way alone. True: the report is not this run's.
bool ReceiveDispatcher::reportFromBefore(bool connect, bool end)
{
    if (connect && !m_calledOut && !m_receiver->sessionFacts().takesCallers) {
        if (m_staleLinkCheck == StaleLinkCheck::Pending)
            staleLink();
        return true;
    }
    const bool oldLinksEnd = end && m_staleLinkCheck == StaleLinkCheck::Ending;
    if (connect || end)
        settleStartCheck();
    return oldLinksEnd && m_calledOut;
}

void ReceiveDispatcher::ShowLinkStatus(const QByteArray &line)
{
    const QByteArray text = line.trimmed();
    if (text == astrSavLS)
        return;
    astrSavLS = text;
    const bool complete = ParseLinkStatus(text, bytLS);
    if (!complete)
        m_log.AddAdvLogError(QStringLiteral("No linkstatus: ") + ansi(line));
    emit linkStatusShown(text, complete, bytLS);
}

void ReceiveDispatcher::linkReport(const QByteArray &payload)
{
    const bool connect = payload.contains(" CONNECTED ");
    const std::optional<LinkEnd> endBefore = connect ? std::nullopt : LinkEndOfReport(payload);
    if (endBefore && m_linkEndedHere) {
        // The end the hard disconnect has shown and carried out already.
        m_linkEndedHere = false;
        m_log.AddAdvLogInfo(QStringLiteral("Link report after the hard disconnect: ") + ansi(payload));
        return;
    }
    m_link.AddKdxTerminalText(ansi('\r' + payload + '\r'), LineKind::LinkReport);
    if (m_staleLinkCheck != StaleLinkCheck::Off && reportFromBefore(connect, endBefore.has_value())) {
        m_log.AddAdvLogInfo(QStringLiteral("Link report from before the start: ") + ansi(payload));
        return;
    }
    QByteArray report = payload;
    if (connect) {
        m_linkEndedHere = false;
        report = connectReport(report);
    }
    if (const std::optional<LinkEnd> end = LinkEndOfReport(report)) {
        m_calledOut = false;
        m_receiver->linkDisconnected(*end);
    }
}

QByteArray ReceiveDispatcher::connectReport(const QByteArray &report)
{
    // After a call of this station the report is the link's own; an incoming
    // connect names the peer, and only the peer's part is read further.
    const bool called = m_calledOut;
    m_calledOut = false;
    const PeerCall peer = PeerCallFromConnectReport(report);
    m_receiver->linkConnected(peer, called ? LinkDirection::Outgoing : LinkDirection::Incoming);
    return called ? report : peer.report;
}

// --- the special channels ---

qint64 ReceiveDispatcher::msSinceBench() const
{
    return timBench.isValid() ? timBench.msecsTo(m_link.clock().now()) : 0;
}

void ReceiveDispatcher::audioAnswer(const QByteArray &payload)
{
    m_audioBytes += payload;
    if (m_audioBytes.size() < kAudioBlockBytes)
        return;
    const qint64 readIn = msSinceBench();
    emit audioBenchRx(readIn);
    programNote(QStringLiteral("ADW port: Ack! Read in in %1ms. Run calculation now...").arg(readIn));
    timBench = m_link.clock().now();

    TAudioData block;
    StrToSamples(QByteArrayView(m_audioBytes).first(kAudioBlockBytes), block.aintAdc);
    m_audioBytes.remove(0, kAudioBlockBytes);
    emit audioBlockReady(block);

    const qint64 calculation = msSinceBench();
    emit audioBlockHandled(calculation);
    programNote(QStringLiteral("ADW port: ...calculation finish in %1ms.").arg(calculation));
    timBench = m_link.clock().now();
}

void ReceiveDispatcher::radioPortAnswer(quint8 code, const QByteArray &payload)
{
    if (code != kData)
        return;
    emit debugTrxRxData(payload);
    emit trxCivAnswer(payload);
}

void ReceiveDispatcher::ShowModemStatus(const QByteArray &status)
{
    // An empty answer holds no status to show.
    if (!m_link.kind().statusChannel || status.isEmpty() || status == astrSavS)
        return;
    astrSavS = status;
    TKdxStatusInfo decoded = m_link.kdxStatus();
    StrToStatusInfo(status, decoded);
    m_link.setKdxStatus(decoded);
    emit modemStatusShown(status);
    m_link.UpdateStatus();
    m_log.AddAdvLogInfo(QStringLiteral("Modem Status: ") + QString::fromLatin1(AnsiToHexStr(status)));
}

void ReceiveDispatcher::generalPollAnswer(const QByteArray &payload)
{
    const bool wasFast = m_link.hostMode().bolPollFast;
    const bool fast = !payload.isEmpty();
    m_link.setModemHasNews(fast);
    if (fast)
        programNote(QStringLiteral("X-HOST new data, fast poll: ON"));
    if (fast != wasFast) {
        m_link.UpdateStatus();
        if (wasFast)
            programNote(QStringLiteral("X-HOST fast poll: OFF"));
        emit pollFastChanged(fast);
    }

    // Each byte names a channel plus one; channels without a record are ignored.
    for (char byte : payload) {
        const auto channel = static_cast<quint8>(static_cast<quint8>(byte) - 1);
        if (!m_link.flagGpollChannel(channel))
            continue;
        programNote(QStringLiteral("New data on chn %1").arg(channel));
        if (channel != HostChannel::kStatus)
            programNote(
                QStringLiteral("Set G-poll retry to %1 for chn %2...").arg(kGpollRetries).arg(channel));
    }
}
