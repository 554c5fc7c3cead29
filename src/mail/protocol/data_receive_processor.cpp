/*
 * Reads the data channel's received bytes and the echo of this station's own sent bytes, and cuts
 * both into lines at CR. The link's data mode decides where each received byte goes: in normal
 * mode, to the header collection and the display; in dmBinRx, to BinaryTransfer as block bytes.
 * Finished lines are dispatched by protocol step and role: block start and end, the server and
 * client identity lines with key agreement and version checks, answers, commands, relay results
 * and waiting-report counts. Most results leave as signals. One timer counts down a client's
 * selection time; another ends a chat whose server stays silent.
 */
#include "data_receive_processor.h"

#include "ansi_codec.h"
#include "binary_transfer.h"
#include "hex_forms.h"
#include "key_agreement.h"
#include "modem_link.h"
#include "program_log.h"
#include "protocol_answers.h"
#include "protocol_words.h"
#include "settings.h"
#include "text_utils.h"

namespace {

constexpr QByteArrayView kAnswerPrefix = "ans:";
constexpr QByteArrayView kCommandPrefix = "cmd:";
constexpr QByteArrayView kRelayResultPrefix = "mts:";
// The length of every four-character marker, such as "ans:"; the identity lines are cut after it.
constexpr qsizetype kMarkerLength = 4;
constexpr qsizetype kMinHeaderBytes = 7;
// Bytes 2 to 9 of the received header, read as one big-endian number of up to eight bytes.
constexpr qsizetype kPublicValueFirst = 2; // 0-based: the third byte
constexpr qsizetype kPublicValueEnd = 10;
constexpr QByteArrayView kVersionEnd = "]---[";
// Versions are compared as the packed numbers VersionStrToInt64 gives; a peer at or below these is
// refused.
constexpr quint64 kOldestRefusedVersion = 0x0002000000000000ULL;    // 2.0.0.0
constexpr quint64 kOldestNoOverviewVersion = 0x0001000300020000ULL; // 1.3.2.0
// What the key notes show in place of the key: it is never written anywhere.
const QString kKeyHidden = QStringLiteral("****************");

struct CommandWord
{
    const char *word;
    TProStep step;
};

// commandLine compares the trimmed, lowercased word exactly; a word not in the table is ignored.
constexpr CommandWord kCommands[] = {
    {"login", psLogin}, {"mtc", psMTC1},   {"mltc", psMLTC1}, {"mtcl", psMTCL1},  {"ctst", psCTST},
    {"ccht", psCCHT1},  {"mtcd", psMTCD1}, {"mts", psMTS1},   {"disc", psDiscMsg},
    {ProtocolWords::kReportsCommand, psMTC2},
};

QString ansi(const QByteArray &text)
{
    return AnsiCodec::toUnicode(text);
}

QString hex16(qint64 value)
{
    // The value's 64 bits in Key64ToHex's form, for the debug output.
    return QString::fromLatin1(Key64ToHex(quint64(value)));
}

} // namespace

DataReceiveProcessor::DataReceiveProcessor(ModemLink &link, HfSession &hf, const Settings &settings,
                                           ProtocolAnswers &answers, KeyAgreement &keys, BinaryTransfer &binary,
                                           QObject *parent)
    : QObject(parent)
    , m_link(link)
    , m_hf(hf)
    , m_settings(settings)
    , m_answers(answers)
    , m_keys(keys)
    , m_binary(binary)
    , m_log(link.log())
{
    // The countdown timer repeats; the chat timer is stopped by its own handler, so it fires once
    // per start.
    m_timWaitClientTimeOut.setInterval(kWaitClientTickMs);
    m_timChatModeServerAnsTimeOut.setInterval(kChatAnswerTimeOutMs);
    connect(&m_timWaitClientTimeOut, &QTimer::timeout, this, [this] { timWaitClientTimeOutTimer(); });
    connect(&m_timChatModeServerAnsTimeOut, &QTimer::timeout, this, [this] { timChatModeServerAnsTimeOutTimer(); });
    // Enabled from the start; its first tick finds nothing to count and stops it.
    m_timWaitClientTimeOut.start();
}

DataReceiveProcessor::~DataReceiveProcessor() = default;

QString DataReceiveProcessor::peerCall() const
{
    return ansi(m_hf.con().strHisCallOnly);
}

void DataReceiveProcessor::appendLine(QByteArray &buffer, char byte)
{
    // Bytes past kMaxLine are dropped, but the CR still ends the line, so an overlong line is cut
    // short, not split.
    if (buffer.size() < kMaxLine)
        buffer.append(byte);
}

void DataReceiveProcessor::resetLineBuffers()
{
    astrSavRxLine.clear();
    astrSavTxLine.clear();
    m_wholeRxLine.clear();
    // The saved peer error details go with the lines, so nothing of an earlier link reaches a
    // later answer.
    m_peerErrorDetails.clear();
}

// --- received data ---

void DataReceiveProcessor::ProcessDataRx(const QByteArray &data)
{
    // The step at entry, not the one after the lines, decides whether this data is chat, because a
    // line handled in the loop can change the step.
    const TProStep stepAtEntry = m_hf.step();
    QByteArray display;
    for (const char byte : data) {
        bool headerByte = false;
        switch (m_link.dataMode()) {
        case dmNormal:
            // Header bytes are taken off the display and out of the line buffer.
            headerByte = m_hf.takeRxHeaderByte(byte);
            // Only a CR can be the hidden one, and taking it clears the mark, so exactly one CR is
            // hidden per block.
            if (byte == '\r' && m_binary.takeHiddenRxCr()) {
                // the CR after a block's data, not shown
            } else if (!headerByte) {
                display.append(byte);
            }
            break;
        case dmBinRx:
            // When this byte completes the block, the mode turns back to dmNormal and the rest of
            // the same data is read as lines.
            m_binary.BinRxByte(byte, display);
            break;
        default:
            break;
        }
        // The mode is read again because handling the byte can have changed it.
        const TDataMode mode = m_link.dataMode();
        // In chat step psCCHT2 no CR ends a line, so chat text is never read as protocol. In
        // dmBinRx, bytes gather in the line buffer up to its cap, and the CR after the data ends
        // that line.
        if (byte == '\r' && (mode == dmTerminal || mode == dmNormal || mode == dmBinTx)
            && m_hf.step() != psCCHT2) {
            const QByteArray line = astrSavRxLine;
            astrSavRxLine.clear();
            // The whole line, with its own cap kMaxErrorLine, is kept for the peer's error
            // details.
            notePeerErrorLine(m_wholeRxLine);
            m_wholeRxLine.clear();
            processRxLine(line);
        } else if (byte != '\n' && !(mode == dmNormal && headerByte)) {
            appendLine(astrSavRxLine, byte);
            if (m_wholeRxLine.size() < kMaxErrorLine)
                m_wholeRxLine.append(byte);
        }
    }

    // Every byte of the call is counted, including header and block bytes.
    m_hf.countReceived(data.size());
    // One flush per call, after the loop: the block's bytes of this call go to the file and its
    // stall time restarts.
    m_binary.BinRxFlush();
    const bool shown = m_link.dataMode() != dmTerminal && !display.isEmpty();
    // Any chat data stops the answer timer, even when nothing is shown.
    if (stepAtEntry == psCCHT2 && !data.isEmpty()) {
        stopChatAnswerTimer();
        if (shown)
            emit chatRxText(ansi(display));
        emit chatDataReceived();
    } else if (shown) {
        m_link.AddKdxTerminalText(ansi(display), LineKind::Received);
    }
}

void DataReceiveProcessor::processRxLine(const QByteArray &line)
{
    const TProStep step = m_hf.step();
    const QByteArray binEnd(BinaryTransfer::kBinEnd);
    // Checked first: while a refused block is discarded, none of its bytes can pass as a command,
    // answer or identity line.
    if (m_binary.rxDiscarding()) {
        // The bytes of a refused block: only its end line counts.
        if (line.startsWith(binEnd))
            m_binary.BinRxEnd();
    } else if (step == psConnect && line.startsWith(ProtocolWords::kServerMarker)) {
        serverIdentityLine(line);
    } else if (step == psConnect && m_hf.con().astrRxHeader.startsWith(ProtocolWords::kOfflineMarker)) {
        serverOffline();
    } else if (step == psConnect && line.startsWith(ProtocolWords::kClientMarker)) {
        clientIdentityLine(line);
    } else if (line.startsWith(BinaryTransfer::kBinStart)) {
        m_binary.BinRxStart(line);
    } else if (line.startsWith(binEnd)) {
        m_binary.BinRxEnd();
    } else if (line.startsWith(kAnswerPrefix)) {
        answerLine(line);
    } else if (line.startsWith(kCommandPrefix) && m_hf.isServerRole()) {
        commandLine(line);
    } else if (line.startsWith(kRelayResultPrefix) && !m_hf.isServerRole()) {
        emit relayResultReceived(line.trimmed());
    } else if (line.startsWith(ProtocolWords::kReportsWaitingPrefix) && reportsToldInStep(step)) {
        // The number after the prefix; an unreadable count is reported as 0.
        const QByteArray count = line.mid(qsizetype(qstrlen(ProtocolWords::kReportsWaitingPrefix))).trimmed();
        emit reportsWaitingReceived(StrToInt32(QString::fromLatin1(count)).value_or(0));
    }
    // In terminal mode the line is also the modem's own answer: the link reads
    // those (TerminalAnswers: capture for the identification, terminal pane).
}

bool DataReceiveProcessor::reportsToldInStep(TProStep step) const
{
    // A server tells them with its answer to the login and to the caller's
    // mail; anywhere else (a server's welcome text at the connect) such a
    // line is only text.
    return !m_hf.isServerRole() && (step == psLogin || step == psMTS1);
}

// --- identity lines and the key ---

std::optional<qint64> DataReceiveProcessor::headerPublicValue(const QByteArray &header)
{
    // Under 7 bytes gives no value. A 7-byte header gives bytes 2 to 6 (five bytes), while a
    // 12-byte one uses only bytes 2 to 9. A top byte of 0x80 or more gives a negative qint64.
    if (header.size() < kMinHeaderBytes)
        return std::nullopt;
    quint64 value = 0;
    for (qsizetype i = kPublicValueFirst; i < qMin(header.size(), kPublicValueEnd); ++i)
        value = (value << 8) | static_cast<quint8>(header[i]);
    return static_cast<qint64>(value);
}

void DataReceiveProcessor::refusePeer(qint32 code, const QByteArray &detail)
{
    // The answer goes first and the close is queued after it, so the peer still gets the code.
    m_answers.AddKdxAnsErr(code, detail, true);
    m_link.AddKdxDiscAtEnd();
    m_hf.setPeerRefused();
}

bool DataReceiveProcessor::agreeKey(bool asClient)
{
    const TConData &con = m_hf.con();
    // The header may be shown in hex; the agreed key is only ever shown as asterisks.
    m_link.OutPrgDbgInfo(QStringLiteral("RX HEADER (S>C) readable: ") + QString::fromLatin1(AnsiToHexStr(con.astrRxHeader)));
    const std::optional<qint64> value = headerPublicValue(con.astrRxHeader);
    if (!value) {
        refusePeer(9003);
        return false;
    }
    // As client, the peer's value is Alice's public one and this station makes Bob's shared key;
    // as server, the roles swap.
    if (asClient) {
        m_keys.SetAlicePublic(*value);
        m_link.OutPrgDbgInfo(QStringLiteral("RX HASH (S>C) readable: ") + hex16(*value));
        m_keys.BobMakeSharedKey();
        m_link.OutPrgDbgInfo(QStringLiteral("RX CALC KEY (S>C) hidden: ") + kKeyHidden);
        m_hf.setSessionKey(m_keys.GetBobSharedKey());
    } else {
        m_keys.SetBobPublic(*value);
        m_link.OutPrgDbgInfo(QStringLiteral("RX HASH (C>S) readable: ") + hex16(*value));
        m_keys.AliceMakeSharedKey();
        m_link.OutPrgDbgInfo(QStringLiteral("RX CALC KEY (C>S) hidden: ") + kKeyHidden);
        m_hf.setSessionKey(m_keys.GetAliceSharedKey());
    }
    return true;
}

bool DataReceiveProcessor::readVersion(const QByteArray &rest)
{
    // The version is the text up to "]---["; without that end mark the version is emptied and 9002
    // is answered.
    const qsizetype end = rest.indexOf(kVersionEnd);
    if (end < 0) {
        m_hf.setPeerVersion({});
        refusePeer(9002);
        return false;
    }
    m_hf.setPeerVersion(rest.left(end).trimmed());
    return true;
}

void DataReceiveProcessor::serverIdentityLine(const QByteArray &line)
{
    const TConData &con = m_hf.con();
    const QByteArray rest = line.mid(kMarkerLength);
    const bool sameProgram = rest.startsWith(ProtocolWords::kProductName);
    m_hf.notePeerIdentityLine(sameProgram);
    // A different program's line is only noted, never answered.
    if (!sameProgram)
        return;
    bool accepted = agreeKey(true);
    // readVersion stands first in the && so it runs even after the key failed; both faults are
    // answered.
    accepted = readVersion(rest.mid(qstrlen(ProtocolWords::kProductName))) && accepted;
    const quint64 version = VersionStrToInt64(con.strVer);
    // With Mail Overview on, a server at or below kOldestNoOverviewVersion is refused as well;
    // both 8000 answers can go out.
    if (m_settings.flag(SettingId::mbtnMailOver) && version <= kOldestNoOverviewVersion) {
        refusePeer(8000, "Version >= 1.3.2.1 for \"Mail Overview\" required!");
        accepted = false;
    }
    if (version <= kOldestRefusedVersion) {
        refusePeer(8000, "Server Version > 2.0.0.0 required!");
        accepted = false;
    }
    // The peer is identified only when every check passed; the client side sends no Ok of its own
    // here.
    if (accepted)
        m_hf.setPeerIdentified();
}

void DataReceiveProcessor::clientIdentityLine(const QByteArray &line)
{
    const TConData &con = m_hf.con();
    // A client never takes a caller: the link's connect report never marks a
    // client's link incoming, so the role alone decides.
    if (!m_hf.isServerRole()) {
        // Checked in order: role, factory call, already identified, program name. Each refusal
        // answers and closes.
        refusePeer(9001);
        return;
    }
    if (con.strHisCallOnly == ProtocolWords::kFactoryCall) {
        refusePeer(9008);
        return;
    }
    if (m_hf.peerIdentified()) {
        // Answered once: each further answer would be a turn on the air the
        // caller could make this station take, for nothing.
        m_log.AddAdvLogAdvice(QStringLiteral("Identity line of %1 again: ignored.").arg(peerCall()));
        return;
    }
    const QByteArray rest = line.mid(kMarkerLength);
    const bool sameProgram = rest.startsWith(ProtocolWords::kProductName);
    m_hf.notePeerIdentityLine(sameProgram);
    if (!sameProgram) {
        refusePeer(9004);
        return;
    }
    bool accepted = agreeKey(false);
    // As on the server side, the version is read even after a failed key agreement.
    accepted = readVersion(rest.mid(qstrlen(ProtocolWords::kProductName))) && accepted;
    if (VersionStrToInt64(con.strVer) <= kOldestRefusedVersion) {
        refusePeer(8010, "Ver. >= 2.0.0.1 is required!");
        accepted = false;
    }
    if (!accepted)
        return;
    m_hf.setPeerIdentified();
    // Only a fully accepted caller gets Ok and the turn.
    m_answers.AddKdxAnsOk();
    m_link.AddKdxChov();
}

void DataReceiveProcessor::serverOffline()
{
    m_link.AddKdxTerminalText(ansi(m_hf.con().astrRxHeader), LineKind::Received);
    // The peer reports itself offline, so this station disconnects at once rather than after
    // queued data.
    m_answers.AddKdxAnsErr(9007, false);
    m_link.AddKdxDiscNow();
}

// --- answers and commands ---

qint32 DataReceiveProcessor::answerCode(const QByteArray &line)
{
    // "ANS:9000 " gives 9000; an unreadable code becomes 1.
    const QByteArray value = line.trimmed().toLower().mid(kAnswerPrefix.size());
    return StrToInt32(QString::fromLatin1(value)).value_or(1);
}

void DataReceiveProcessor::answerLine(const QByteArray &line)
{
    const qint32 code = answerCode(line);
    const bool server = m_hf.isServerRole();
    const QString side = server ? QStringLiteral("client") : QStringLiteral("server");
    // An Ok is only logged; any other code is answered on with the peer's own detail lines for
    // that code.
    if (code == ProtocolAnswers::kAnsOk) {
        m_log.AddAdvLogInfo(QStringLiteral("Ok from %1 %2 received.").arg(QLatin1String(ProtocolWords::kProductName), side));
    } else {
        // The peer's own words on the error, as one row with whose answer it is.
        QByteArray detail = AnsiCodec::fromUnicode(
            QStringLiteral("Answer from %1 %2 %3.").arg(QLatin1String(ProtocolWords::kProductName), side, peerCall()));
        const QByteArray peerDetail = peerErrorDetail(code);
        if (!peerDetail.isEmpty())
            detail += ' ' + peerDetail;
        m_answers.AddKdxAnsErr(code, detail, false);
    }
    // Details are cleared after each answer, so they never carry over to a later one.
    m_peerErrorDetails.clear();
    emit answerReceived(code);
}

void DataReceiveProcessor::notePeerErrorLine(const QByteArray &line)
{
    // ReadErrorLine judges each line against this station's own call; lines it doesn't take, or
    // without a detail, are skipped.
    const std::optional<ProtocolAnswers::ErrorLine> error = ProtocolAnswers::ReadErrorLine(line, m_hf.con().strMyCall);
    if (!error || error->detail.isEmpty())
        return;
    qsizetype gathered = 0;
    // Each kept detail counts its length plus one for the joining space; a detail that would pass
    // kMaxPeerErrorDetail is dropped whole.
    for (const auto &[code, detail] : m_peerErrorDetails)
        gathered += detail.size() + 1;
    if (gathered + error->detail.size() <= kMaxPeerErrorDetail)
        m_peerErrorDetails.append({error->code, error->detail});
}

// The details of the peer's error lines for this code, in one line.
QByteArray DataReceiveProcessor::peerErrorDetail(qint32 code) const
{
    // Only details whose code matches are joined, in the order they came.
    QList<QByteArray> details;
    for (const auto &[lineCode, detail] : m_peerErrorDetails) {
        if (lineCode == code)
            details.append(detail);
    }
    return details.join(' ');
}

void DataReceiveProcessor::commandLine(const QByteArray &line)
{
    const QByteArray word = line.trimmed().toLower().mid(kCommandPrefix.size());
    const CommandWord *command = nullptr;
    for (const CommandWord &candidate : kCommands) {
        if (word == candidate.word)
            command = &candidate;
    }
    if (command)
        emit commandReceived(command->step, word);
}

// --- the echo ---

void DataReceiveProcessor::ProcessDataTxEcho(const QByteArray &data)
{
    // The step at entry decides between chat and terminal display, as on the receive side.
    const TProStep stepAtEntry = m_hf.step();
    // While set, the first echoed line up to its CR is neither shown nor passed to
    // takeTxHeaderByte, because the && stops before the call.
    bool hideFirstLine = m_hf.hideFirstTxEchoLine();
    QByteArray display;
    for (const char byte : data) {
        switch (m_link.dataMode()) {
        case dmNormal:
            if (byte == '\r' && m_binary.takeHiddenTxCr()) {
                // the CR after a block's data, not shown
            } else {
                if (!hideFirstLine && !m_hf.takeTxHeaderByte(byte))
                    display.append(byte);
                // The flag is cleared both here and in the session, so later calls show their
                // lines again.
                if (byte == '\r' && hideFirstLine) {
                    hideFirstLine = false;
                    m_hf.setHideFirstTxEchoLine(false);
                }
            }
            break;
        case dmBinTx:
            m_binary.BinTxByte(byte, display);
            break;
        default:
            break;
        }
        // Echo lines end only in dmNormal; in dmBinTx a CR is just a block byte.
        if (byte == '\r' && m_link.dataMode() == dmNormal && m_hf.step() != psCCHT2) {
            const QByteArray line = astrSavTxLine;
            astrSavTxLine.clear();
            processTxLine(line);
        } else if (byte != '\n') {
            appendLine(astrSavTxLine, byte);
        }
    }

    // Any echoed data is signalled, even when nothing of it is shown.
    m_hf.countEchoed(data.size());
    if (!data.isEmpty())
        emit ownDataEchoed();
    if (!display.isEmpty()) {
        if (stepAtEntry == psCCHT2)
            emit chatTxText(ansi(display));
        else
            m_link.AddKdxTerminalText(ansi(display), LineKind::Sent);
    }
}

void DataReceiveProcessor::processTxLine(const QByteArray &line)
{
    // The own header starts the echo counting; the own end line closes it.
    if (line.startsWith(BinaryTransfer::kBinStart)) {
        m_binary.BinTxStart(line);
    } else if (line.startsWith(BinaryTransfer::kBinEnd)) {
        m_binary.BinTxEnd();
    } else if (line.startsWith(kAnswerPrefix)) {
        // Only an Ok sent by this station is signalled, not its error answers.
        if (answerCode(line) == ProtocolAnswers::kAnsOk)
            emit okAnswerSent();
    }
}

// --- time-outs ---

void DataReceiveProcessor::armClientTimeOut()
{
    // The flag makes the next tick reload the countdown and restart the timer, so the full time
    // runs from that tick.
    bolWaitClientTimeOutReset = true;
    m_timWaitClientTimeOut.start();
}

void DataReceiveProcessor::stopClientTimeOut()
{
    m_timWaitClientTimeOut.stop();
}

void DataReceiveProcessor::timWaitClientTimeOutTimer()
{
    // With kWaitClientTimeOutSeconds as N, the ticks show N, N-1 down to 0; the tick that shows 0
    // stops the timer. For N = 3 that is the fourth tick.
    if (bolWaitClientTimeOutReset) {
        m_timWaitClientTimeOut.start();
        intWaitClientTimeOut = kWaitClientTimeOutSeconds;
        bolWaitClientTimeOutReset = false;
    }
    setSelectionTimeLeft(intWaitClientTimeOut);
    if (intWaitClientTimeOut == 0) {
        m_timWaitClientTimeOut.stop();
        // Only a client waiting in psMLTC3 answers 8110 and closes; in other cases the countdown
        // just ends.
        if (!m_hf.isServerRole() && m_hf.step() == psMLTC3) {
            m_answers.AddKdxAnsErr(8110, true);
            m_link.AddKdxDiscAtEnd();
        }
    }
    // The count never goes below 0.
    if (intWaitClientTimeOut >= 1)
        --intWaitClientTimeOut;
}

void DataReceiveProcessor::setSelectionTimeLeft(int seconds)
{
    // Emits only on a change, so repeated ticks at 0 stay quiet.
    if (seconds == m_selectionTimeLeft)
        return;
    m_selectionTimeLeft = seconds;
    emit selectionTimeLeftChanged(seconds);
}

void DataReceiveProcessor::startChatAnswerTimer()
{
    m_timChatModeServerAnsTimeOut.start();
}

void DataReceiveProcessor::stopChatAnswerTimer()
{
    m_timChatModeServerAnsTimeOut.stop();
}

void DataReceiveProcessor::timChatModeServerAnsTimeOutTimer()
{
    // Stopped first, so it fires once per start.
    m_timChatModeServerAnsTimeOut.stop();
    // Only the chat it was started for: never a later session.
    if (m_hf.step() != psCCHT2)
        return;
    // The error is answered and the close queued after it, then the chat's end is signalled.
    m_answers.AddKdxAnsErr(8100, true);
    m_link.AddKdxDiscAtEnd();
    emit chatTimedOut();
}
