/*
 * Implements the modem link, which stands between the modem's serial or LAN transport and the
 * session, poll machine, send queues and receive dispatcher it owns. The constructor sets the
 * serial port's design values and hooks both transports' receive paths to ProcessKdxRx. It also
 * re-emits the parts' signals as the link's own. Outgoing frames leave through SendHostmodeFrame
 * or RepeatLastFrame: each builds or replays a frame with the framer, writes it to the transport
 * that ComLan selects and restarts the watchdog. Incoming host-mode chunks go through
 * ProcessHostModeChunk, where the framer's outcome chooses between asking for a repeat, handling a
 * CRC error and dispatching the accepted answer.
 */
#include "modem_link.h"

#include "clock.h"
#include "gpoll_channels.h"
#include "hex_forms.h"
#include "modem_identification.h"
#include "modem_session.h"
#include "poll_machine.h"
#include "program_log.h"
#include "settings.h"
#include "settings_snapshot.h"
#include "thread_handover.h"
#include "user_notices.h"

#include <exception>


namespace {

// Period of m_timWatchdog in milliseconds; RestartWatchdog starts it afresh after every frame
// written, and an accepted answer or a CRC error stops it.
constexpr int kWatchdogIntervalMs = 250;
constexpr quint32 kComKdxDesignBaud = 38400;

// Wraps text for the host-mode log as dat="..."; Latin-1 maps each byte to one character, so "AB"
// becomes dat="AB".
QString quoted(const QByteArray &text)
{
    return QStringLiteral("dat=\"%1\"").arg(QString::fromLatin1(text));
}

// The data channel's record; a channel without one reads as channel 0.
template <typename HostMode>
auto &dataChannelRecord(HostMode &hm, quint8 channel)
{
    // A reference is returned so setFreeDataPackets writes into the record itself; with no record
    // for the channel, reads and writes both land on chnMain[0].
    auto *record = GpollChannelData(hm, channel);
    return record ? *record : hm.chnMain[0];
}

} // namespace

// Without settings, settings() hands out the shared defaults; without notices, the link makes and
// owns its own.
ModemLink::ModemLink(ProgramLog &log, QObject *parent)
    : ModemLink(log, nullptr, nullptr, parent)
{
}

ModemLink::ModemLink(ProgramLog &log, Settings &settings, QObject *parent)
    : ModemLink(log, &settings, nullptr, parent)
{
}

ModemLink::ModemLink(ProgramLog &log, Settings &settings, UserNotices &notices, QObject *parent)
    : ModemLink(log, &settings, &notices, parent)
{
}

// Every public constructor delegates here. m_ownNotices is declared before m_notices, so it is
// already built when m_notices takes m_ownNotices.get().
ModemLink::ModemLink(ProgramLog &log, Settings *settings, UserNotices *notices, QObject *parent)
    : QObject(parent)
    , m_log(log)
    , m_settings(settings)
    , m_ownNotices(notices ? nullptr : std::make_unique<UserNotices>())
    , m_notices(notices ? notices : m_ownNotices.get())
    , m_clock(&Clock::system())
{
    m_timWatchdog.setInterval(kWatchdogIntervalMs);
    // The modem port's design values; the modem session sets port, baud and
    // handshake before each open.
    m_comKdx.setReceiveMode(rmRAW);
    m_comKdx.setHandshakeMode(hmOFF);
    m_comKdx.setBaud(kComKdxDesignBaud);
    // The lambda captures this; it lives only as long as m_comKdx, a member that is destroyed with
    // the link.
    m_comKdx.setReceiveCallBack([this](const QByteArray &data) { comKdxReceiveCallBack(data); });
    connect(&m_telKdx, &TelnetClient::dataAvailable, this, &ModemLink::telKdxDataAvailable);
    // The casts pick the private interface each part is written against; the parts are made in the
    // body, after every member they reach has been initialised.
    m_session = std::make_unique<ModemSession>(static_cast<SessionLink &>(*this));
    m_pollMachine = std::make_unique<PollMachine>(static_cast<PollLink &>(*this));
    // This connection uses the default type, unlike the direct forwards set up in
    // forwardPartSignals.
    connect(&m_dispatcher, &ReceiveDispatcher::staleLinkFound, this, &ModemLink::endStaleLink);
    // Must follow the creation of the session and the poll machine, because it takes their
    // pointers.
    forwardPartSignals();
}

// What the parts tell leaves as the link's own signals, at the moment the part
// tells it (direct), so whoever listens runs where the part's listeners ran.
void ModemLink::forwardPartSignals()
{
    ModemSession *session = m_session.get();
    connect(session, &ModemSession::terminalStarting, this, &ModemLink::terminalStarting, Qt::DirectConnection);
    connect(session, &ModemSession::linkIdle, this, &ModemLink::linkIdle, Qt::DirectConnection);
    connect(session, &ModemSession::deinitialised, this, &ModemLink::deinitialised, Qt::DirectConnection);
    connect(session, &ModemSession::runStateShown, this, &ModemLink::runStateShown, Qt::DirectConnection);
    PollMachine *poll = m_pollMachine.get();
    // The poll machine's linkIdle leaves as hostModeStarted, not as the link's linkIdle, which
    // only the session's linkIdle drives.
    connect(poll, &PollMachine::linkIdle, this, &ModemLink::hostModeStarted, Qt::DirectConnection);
    connect(poll, &PollMachine::deinitialisationStarted, this, &ModemLink::deinitialisationStarted,
            Qt::DirectConnection);
    connect(poll, &PollMachine::scanAndAudioSwitchedOff, this, &ModemLink::scanAndAudioSwitchedOff,
            Qt::DirectConnection);
    connect(&m_dispatcher, &ReceiveDispatcher::startLinkSettled, this, &ModemLink::startLinkChecked,
            Qt::DirectConnection);
    connect(&m_dispatcher, &ReceiveDispatcher::monitorText, this, &ModemLink::monitorText, Qt::DirectConnection);
    connect(&m_dispatcher, &ReceiveDispatcher::linkStatusShown, this, &ModemLink::linkStatusShown,
            Qt::DirectConnection);
    connect(&m_dispatcher, &ReceiveDispatcher::modemStatusShown, this, &ModemLink::modemStatusShown,
            Qt::DirectConnection);
    connect(&m_dispatcher, &ReceiveDispatcher::audioBenchRx, this, &ModemLink::audioBenchRx, Qt::DirectConnection);
    connect(&m_dispatcher, &ReceiveDispatcher::audioBlockReady, this, &ModemLink::audioBlockReady,
            Qt::DirectConnection);
    connect(&m_dispatcher, &ReceiveDispatcher::audioBlockHandled, this, &ModemLink::audioBlockHandled,
            Qt::DirectConnection);
}

void ModemLink::endStaleLink()
{
    // Left, it would carry the rest of an old session's data into this run
    // and refuse every new call.
    m_log.AddLogInfo(QStringLiteral("The modem was still linked from before the start: the link is ended."));
    // The disconnect is queued first, so listeners woken by startLinkChecked already see the end
    // under way.
    m_queues.AddKdxDiscNow();
    emit startLinkChecked();
}

// The parts are destroyed here, in the body, so they go before the members they use, which are
// destroyed only after the body returns.
ModemLink::~ModemLink()
{
    // Their sequences end before the link they use.
    m_pollMachine.reset();
    m_session.reset();
}

void ModemLink::applyLinkSettings(const SettingsSnapshot &values)
{
    // kind() below reads m_device.ModemTyp as it stands after this copy.
    values.copyLinkSettingsTo(m_device);
    // With a modem type chosen, the kind's own CRC framing and data channel override whatever the
    // copy set.
    if (values.modemTyp()) {
        m_device.bolCrcHost = kind().crcHost;
        m_device.bytDatChn = kind().dataChannel;
    }
}

LinkStatus ModemLink::status() const
{
    LinkStatus s;
    s.kind = &kind();
    s.modemKindName = m_device.astrModemTyp;
    s.comLan = m_device.ComLan;
    s.comPort = m_comKdx.Port();
    s.baud = m_comKdx.Baud();
    s.lanHost = m_device.astrLanIP;
    s.lanPort = m_device.intLanPort;
    s.astrMyCall = m_device.astrMyCall;
    // The session may be gone during destruction, so it is checked before it is asked.
    s.identified = m_session && m_session->identified();
    s.modelName = m_device.astrKdxTyp;
    s.level4 = IsLevel4Modem();
    // ownLevel is filled only for an identified modem of a kind with kdxTail; otherwise it keeps
    // LinkStatus's default.
    if (s.identified && kind().kdxTail)
        s.ownLevel = TopProtocolLevel(s.level4);
    s.audioSamples = s.identified && audioSamplesOn();
    s.kdxStatus = m_kdxStatus;
    s.dataMode = m_dataMode;
    s.pollFast = m_hm.bolPollFast;
    s.repeatRequestsFromModem = m_framer.repeatRequestsFromModem();
    s.repeatRequestsFromPc = m_framer.repeatRequestsFromPc();
    s.watchdogEvents = m_pollMachine ? m_pollMachine->intWd() : 0;
    s.commandCount = m_queues.commandCount();
    s.dataCount = m_queues.dataCount();
    s.radioPortItems = m_queues.radioPortItems();
    return s;
}

std::shared_ptr<const SettingsSnapshot> ModemLink::settings() const
{
    // With no settings, one defaults snapshot is built on first use and shared by every
    // settings-less link.
    if (m_settings)
        return m_settings->snapshot();
    static const auto defaults = std::make_shared<const SettingsSnapshot>(SettingsSnapshot::defaults());
    return defaults;
}

void ModemLink::setDataMode(TDataMode mode)
{
    // An unchanged mode sends no statusChanged, so repeated calls with the same mode stay silent.
    if (mode == m_dataMode)
        return;
    m_dataMode = mode;
    UpdateStatus();
}

void ModemLink::setSessionIdleCheck(std::function<bool()> check)
{
    m_pollMachine->setSessionIdleCheck(std::move(check));
}

void ModemLink::setPollSwitch(bool down)
{
    m_pollMachine->setPollSwitch(down);
}

void ModemLink::setSimScanStop(bool down)
{
    m_dispatcher.setSimScanStop(down);
}

bool ModemLink::modemOpen() const
{
    return ComLanOpen();
}

bool ModemLink::ComLanOpen() const
{
    return m_session->ComLanOpen();
}

Task<bool> ModemLink::InitialKdxHostmode(StopToken stop)
{
    return m_pollMachine->InitialKdxHostmode(std::move(stop));
}

bool ModemLink::terminalOpenFailed() const
{
    return m_session->openFailed();
}

// A serial port opens as it is set up; a LAN modem is connected anew.
Task<bool> ModemLink::reopenComLan(StopToken stop)
{
    // The serial port opens at once; a LAN link is awaited, then checked again, since a stop can
    // end the wait without a link.
    if (m_device.ComLan == clCom)
        co_return m_session->tryOpenComPort();
    const bool opened = co_await m_session->OpenComLan(stop);
    co_return opened && m_session->ComLanOpen();
}

bool ModemLink::requestStop()
{
    if (m_pollMachine->bolDeiniRun())
        return false; // the poll machine has taken the request already
    m_pollMachine->setForceDeini(true);
    return true;
}

bool ModemLink::withdrawStop()
{
    if (m_pollMachine->bolDeiniRun())
        return false; // too late: the de-initialisation commands are queued
    m_pollMachine->setForceDeini(false);
    return true;
}

bool ModemLink::stopRequested() const
{
    return m_pollMachine->bolForceDeini();
}

bool ModemLink::stopUnderWay() const
{
    return m_pollMachine->bolDeiniRun();
}

void ModemLink::dropSessionTraffic()
{
    m_queues.dropWaitingChangeover();
    // Only the two binary modes fall back to normal; dmNone and terminal mode are left as they
    // are.
    if (m_dataMode == dmBinTx || m_dataMode == dmBinRx)
        setDataMode(dmNormal);
    m_queues.ClearData();
}

void ModemLink::setIdleStatusPolls(int polls)
{
    m_pollMachine->setIdleStatusPolls(polls);
}

Task<bool> ModemLink::SendInTerm(QByteArray text, StopToken stop)
{
    return m_session->SendInTerm(std::move(text), std::move(stop));
}

Task<quint8> ModemLink::InitialKdxTerminal(StopToken stop)
{
    return m_session->InitialKdxTerminal(std::move(stop));
}

Task<> ModemLink::DeinitialKdxTerminal(StopToken stop)
{
    return m_session->DeinitialKdxTerminal(std::move(stop));
}

void ModemLink::CloseComLan()
{
    m_session->CloseComLan();
}

// The serial port drops what it has not written when it closes; the LAN link
// writes it before it disconnects.
void ModemLink::flushWritten()
{
    if (m_device.ComLan == clCom)
        m_comKdx.Flush();
}

bool ModemLink::IsLevel4Modem() const
{
    return IsLevel4Model(m_device.bytKdxTyp);
}

void ModemLink::comKdxReceiveCallBack(const QByteArray &data)
{
    // Bytes arriving from the transport that is not configured are dropped, as in
    // telKdxDataAvailable.
    if (m_device.ComLan == clCom)
        ProcessKdxRx(data);
}

void ModemLink::telKdxDataAvailable(const QByteArray &data)
{
    if (m_device.ComLan == clLan)
        ProcessKdxRx(data);
}

void ModemLink::SendComLan(const QByteArray &bytes)
{
    // A ComLan that is neither clCom nor clLan leaves no transport, and a closed transport is
    // skipped: either way the bytes are dropped without a log.
    LinkTransport *transport = nullptr;
    if (m_device.ComLan == clCom)
        transport = m_serial;
    else if (m_device.ComLan == clLan)
        transport = m_lan;
    if (transport && transport->isOpen())
        transport->write(bytes);
}

void ModemLink::RestartWatchdog()
{
    // The poll machine hears of the restart before the timer is started again.
    if (m_pollMachine)
        m_pollMachine->watchdogRestarted();
    m_timWatchdog.start();
}

void ModemLink::StopWatchdog()
{
    m_timWatchdog.stop();
}

void ModemLink::logFrameSent(quint8 channel, bool isCommand, const QByteArray &data)
{
    // With host-mode logging off, no hex or dump text is built.
    if (!m_log.hostModeLogOn())
        return;
    m_log.AddHmLogMainInfoOut(channel, isCommand, static_cast<int>(data.size()), m_hm.bolLoCmdFromData,
                              quoted(AnsiToHexStr(data)));
    m_log.AddHmLogSubInfoOut(quoted(AnsiToDumpStr(data)));
}

bool ModemLink::SendHostmodeFrame(quint8 channel, bool isCommand, const QByteArray &data)
{
    // Logging comes before the size checks, so refused frames still show in the log.
    logFrameSent(channel, isCommand, data);
    m_hm.bolLoCmdFromData = false; // the mark belongs to this one frame, logged or not
    if (data.isEmpty()) {
        m_log.AddLogError(QStringLiteral("Hostmode data packade error, data segment empty!"));
        return false;
    }
    // Too long data is also shown to the user; empty data is only logged.
    if (data.size() > HostModeFramer::kMaxFrameData) {
        const QString tooLong = QStringLiteral("Hostmode data packade error, data segment to long!");
        m_log.AddLogError(tooLong);
        notices().MyShowError(tooLong);
        return false;
    }
    // Set on every frame because applyLinkSettings can switch CRC framing between frames.
    m_framer.setCrcMode(m_device.bolCrcHost);
    QByteArray wire = m_framer.buildFrame(channel, isCommand, data);
    // m_errToKdx stays set until the modem's repeat request clears it in onRepeatRequested, so
    // only frames sent before then are corrupted.
    if (m_device.bolCrcHost && m_errToKdx)
        wire[wire.size() - 1] = '\x01'; // the kept frame stays true, so the repeat is sound
    SendComLan(wire);
    RestartWatchdog();
    return true;
}

bool ModemLink::writeQueuedFrame(quint8 channel, bool isCommand, const QByteArray &data, bool fromPlaceholder)
{
    // The mark is cleared again in SendHostmodeFrame, so it reaches only this frame's log line.
    if (fromPlaceholder)
        m_hm.bolLoCmdFromData = true;
    return SendHostmodeFrame(channel, isCommand, data);
}

void ModemLink::queuedForModem()
{
    if (m_pollMachine)
        m_pollMachine->sendingQueued();
}

void ModemLink::RepeatLastFrame()
{
    m_log.AddAdvLogAdvice(QStringLiteral("Repeat last packet..."));
    // Written as the framer kept it, so an error-simulation byte written on the wire is not
    // repeated.
    SendComLan(m_framer.repeatFrame());
    RestartWatchdog();
}

void ModemLink::ProcessHostModeChunk(const QByteArray &chunk)
{
    // The poll machine learns of the bytes before they are parsed, whatever the outcome turns out
    // to be.
    if (m_pollMachine)
        m_pollMachine->bytesReceived();
    m_framer.setCrcMode(m_device.bolCrcHost);
    const HostModeFramer::RxOutcome outcome = m_framer.receive(chunk);
    // Stuffing errors are logged even when the outcome is Incomplete or an accepted answer.
    for (const auto &error : outcome.stuffingErrors)
        logStuffingError(error, chunk);
    switch (outcome.kind) {
    case HostModeFramer::RxOutcome::Incomplete:
        break;
    case HostModeFramer::RxOutcome::RepeatRequested:
        onRepeatRequested();
        break;
    case HostModeFramer::RxOutcome::CrcError:
        onCrcError();
        break;
    case HostModeFramer::RxOutcome::Accepted:
        onAnswerAccepted();
        break;
    }
    // Bytes after a complete answer are counted by the framer and only logged here.
    if (outcome.discardedBytes > 0)
        m_log.AddAdvLogAdvice(
            QStringLiteral("%1 bytes after the answer discarded.").arg(outcome.discardedBytes));
}

void ModemLink::logStuffingError(const HostModeFramer::StuffingError &error, const QByteArray &chunk)
{
    notices().Beep();
    m_log.AddAdvLogAdvice(QStringLiteral("CRC-Hostmode stuffing error!"));
    m_log.AddAdvLogError(error.headerSearch ? QStringLiteral("HEADER SEARCH: ON")
                                            : QStringLiteral("HEADER SEARCH: OFF"));
    m_log.AddAdvLogError(
        QStringLiteral("pos=%1 last=%2 r=%3").arg(error.position).arg(error.lastRead).arg(error.received));
    m_log.AddAdvLogError(QString::fromLatin1(AnsiToHexStr(chunk)));
    m_log.AddAdvLogError(
        QStringLiteral("pollActState=%1 / pollNextStare=%2")
                              .arg(m_pollMachine->bytPollActState())
                              .arg(m_pollMachine->bytPollNextState()));
    m_log.AddAdvLogError(QString::fromLatin1(AnsiToHexStr(m_framer.lastTx())));
}

void ModemLink::onRepeatRequested()
{
    m_log.AddAdvLogAdvice(QStringLiteral("KDX REQ PACKET received!"));
    // Both error paths ask the poll machine to repeat; the CRC path also stops the watchdog,
    // because an answer did come.
    m_pollMachine->repeatNext();
    UpdateStatus();
    // The repeat request answers the frame the switch corrupted, so the switch is released here.
    setErrToKdx(false);
}

void ModemLink::onCrcError()
{
    StopWatchdog();
    m_log.AddAdvLogAdvice(QStringLiteral("CRC RX error! PC REQ packet generated!"));
    m_pollMachine->repeatNext();
    UpdateStatus();
    // Releases the receive-error switch once the simulated CRC error has had its effect.
    setErrFromKdx(false);
}

void ModemLink::setErrToKdx(bool down)
{
    // A signal goes out only on an actual change; setErrFromKdx follows the same rule using the
    // framer's flag.
    if (down == m_errToKdx)
        return;
    m_errToKdx = down;
    emit errToKdxChanged(down);
}

void ModemLink::setErrFromKdx(bool down)
{
    if (down == m_framer.simulateRxCrcError())
        return;
    m_framer.setSimulateRxCrcError(down);
    emit errFromKdxChanged(down);
}

void ModemLink::onAnswerAccepted()
{
    StopWatchdog();
    const quint8 code = m_hm.bytAnsCode;
    // Only answer codes 1 to 5 go to the modem-answer window. The flag is cleared, so only the
    // first such answer after setWinCmdAns(true) goes there.
    if (code >= 1 && code <= 5 && m_winCmdAns) {
        m_winCmdAns = false;
        emit commandAnswer(m_framer.answer());
    }
    const QByteArray payload = m_framer.answer();
    // The dispatcher handles the answer before hostAnswerAccepted announces it.
    m_dispatcher.DispatchAnswer(payload);
    emit hostAnswerAccepted(m_hm.bytAnsChn, code, payload);
}

void ModemLink::dropPartialAnswer()
{
    // Drops both the poll state and the half-built answer, so the next chunk starts a fresh
    // answer.
    m_framer.ResetPollState();
    m_framer.ResetHostAnswer();
}

quint8 ModemLink::freeDataPackets() const
{
    // Reads the free-packet count of the data channel chosen by bytDatChn, or of channel 0 when
    // that channel has no record.
    return dataChannelRecord(m_hm, m_device.bytDatChn).bytPakFree;
}

void ModemLink::setFreeDataPackets(quint8 packets)
{
    dataChannelRecord(m_hm, m_device.bytDatChn).bytPakFree = packets;
}

bool ModemLink::reopenSerialPortForHostMode()
{
    // Handshake is forced off before reopening, whatever the terminal session set on the port.
    m_comKdx.setHandshakeMode(hmOFF);
    return m_session->tryOpenComPort();
}

bool ModemLink::flagGpollChannel(quint8 channel)
{
    return FlagGpollChannel(m_hm, channel);
}

QByteArray ModemLink::takeUnechoedData(qsizetype length)
{
    return m_queues.takeUnechoedData(length);
}

void ModemLink::setLanAddress(const QByteArray &host, int port)
{
    m_device.astrLanIP = host;
    m_device.intLanPort = port;
}

void ModemLink::setModemIdentification(const KdxIdentification &id)
{
    m_device.bytKdxTyp = id.model;
    m_device.astrKdxTyp = id.modelName;
    m_device.astrKdxFirmVer = id.firmware;
    m_device.astrKdxBiosVer = id.bios;
    m_device.astrKdxFirmAttr = id.attributes;
    m_device.astrKdxSerNr = id.serialNumber;
}

void ModemLink::clearPollStopRequest()
{
    // This and the next poll-machine calls do nothing once the poll machine is gone.
    if (m_pollMachine)
        m_pollMachine->setForceDeini(false);
}

void ModemLink::clearModemLost()
{
    if (m_pollMachine)
        m_pollMachine->setModemLost(false);
}

void ModemLink::stopPolling()
{
    if (m_pollMachine)
        m_pollMachine->stopPolling();
}

void ModemLink::endPollDeinitialisation()
{
    if (!m_pollMachine)
        return;
    m_pollMachine->setDeiniRun(false);
    m_pollMachine->setForceDeini(false); // the link is closing: nothing is left to stop
}

void ModemLink::UpdateChnGpollRetry(quint8 channel, bool reset)
{
    ::UpdateChnGpollRetry(m_hm, channel, reset);
}

quint8 ModemLink::GetNextGpollChn() const
{
    return ::GetNextGpollChn(m_hm);
}

void ModemLink::AddKdxConnectedStr(const QByteArray &text)
{
    // text is captured by value, so the line outlives the caller's buffer until the owner thread
    // runs it.
    callOnOwnerThread(this, [this, text] { m_queues.AddKdxConnectedStr(text); });
}
