#include "run_control.h"

#include "ansi_codec.h"
#include "hand_over_flags.h"
#include "local_mail_servers.h"
#include "message_counts.h"
#include "modem_link.h"
#include "program_log.h"
#include "protocol_engine.h"
#include "qrg_text.h"
#include "settings.h"
#include "task_waits.h"
#include "user_notices.h"

namespace {

// [TRX] Access: 0 OFF, 1 through the modem, 2 over the radio's own serial port.
constexpr int kTrxAccessOff = 0;
constexpr int kTrxAccessModem = 1;
constexpr int kTrxAccessCom = 2;

// A KISS frame holding the command $FF: a TNC in KISS mode leaves it.
const QByteArray kKissExit("\xC0\xFF\xC0", 3);

QString ansi(const QByteArray &bytes)
{
    return AnsiCodec::toUnicode(bytes);
}

} // namespace

RunControl::RunControl(ModemLink &link, Settings &settings, LocalMailServers &mailServers, ProtocolEngine &engine,
                       UserNotices &notices, MessageCounts &counts, HandOverFlags &flags, QObject *parent)
    : QObject(parent)
    , m_link(link)
    , m_settings(settings)
    , m_mailServers(mailServers)
    , m_engine(engine)
    , m_notices(notices)
    , m_counts(counts)
    , m_flags(flags)
{
    qRegisterMetaType<RunStatus>();
    qRegisterMetaType<RunState>();
    // Every road to the stopped display goes through the terminal de-initialisation.
    connect(&m_link, &ModemLink::runStateShown, this, &RunControl::onSessionRunStateShown,
            Qt::DirectConnection);
}

RunControl::~RunControl() = default;

// --- the button ---------------------------------------------------------------

void RunControl::mbtnConKdxClick()
{
    if (m_state == RunState::Stopped)
        startRun();
    else
        startStop();
}

bool RunControl::stopForShutdown()
{
    m_bolShutDown = true;
    if (m_state == RunState::Stopped)
        return true;
    if (m_stopBusy) {
        // The question is moot now: close it and stop.
        m_stopQuestion.requestStop();
        requestDeinit();
        return false;
    }
    startStop();
    return false;
}

void RunControl::startRun()
{
    setState(RunState::Starting);
    m_runBusy = true;
    updateSetupEnabled();
    m_run.start([this](StopToken stop) { return runSequence(std::move(stop)); },
                [this](std::exception_ptr error) { runEnded(error); });
}

void RunControl::startStop()
{
    if (m_stopBusy)
        return; // the question is still open
    if (m_state == RunState::Starting)
        m_link.log().AddLogInfo(QString::fromLatin1(kStopWhileStartingText));
    if (m_state == RunState::Starting && m_phase == Phase::Terminal) {
        // The modem is still being set up in terminal mode: RUN ends there.
        m_run.requestStop();
        setState(RunState::Stopping);
        return;
    }
    if (m_state == RunState::Stopping && (!m_link.stopRequested() || m_link.stopUnderWay()))
        return; // the de-initialisation is under way already
    m_stopBusy = true;
    updateSetupEnabled();
    m_stopQuestion.start([this](StopToken stop) { return stopSequence(std::move(stop)); },
                         [this](std::exception_ptr error) {
                             if (error)
                                 m_link.log().AddLogError(
                                     QStringLiteral("STOP failed: %1").arg(describeException(error)));
                             m_stopBusy = false;
                             updateSetupEnabled();
                         });
}

// --- STOP -----------------------------------------------------------------------

Task<> RunControl::stopSequence(StopToken stop)
{
    if (!m_link.KdxHfConnected() || m_bolShutDown) {
        requestDeinit();
        co_return;
    }
    QString question = QString::fromLatin1(kConnectedQuestion);
    const int answer = co_await m_notices.MyShowConfirmType(std::move(question), UserNotices::mdtWarning, stop);
    if (stop.stop_requested() || m_state == RunState::Stopped)
        co_return; // the link ended meanwhile, or the program closes
    if (answer == UserNotices::mrYes)
        requestDeinit();
    else
        withdrawDeinit();
}

void RunControl::requestDeinit()
{
    if (!m_link.requestStop())
        return; // the poll machine has taken the request already
    m_cmdLineCall.requestStop();
    if (m_state == RunState::Running || m_state == RunState::Starting)
        setState(RunState::Stopping);
}

void RunControl::withdrawDeinit()
{
    if (!m_link.withdrawStop())
        return; // too late: the de-initialisation commands are queued
    if (m_state == RunState::Stopping)
        setState(m_runBusy ? RunState::Starting : RunState::Running);
}

// --- RUN ------------------------------------------------------------------------

Task<> RunControl::runSequence(StopToken stop)
{
    m_phase = Phase::Terminal;
    m_hostModeStarted = false;
    if (!serverRole() && !m_mailServers.LocalPortsAllowed()) {
        // Told now rather than after the modem's set-up, which could not help.
        SetRunState(false);
        co_return;
    }
    const bool identified = co_await startTerminal(stop);
    if (!identified)
        co_return;

    if (!serverRole()) {
        m_mailServers.SetServerState(true);
        if (!m_mailServers.IsRunning()) {
            co_await abandon();
            co_return;
        }
        m_link.log().AddLogOk(QStringLiteral("Mail server initialization OK!"));
    }
    if (stop.stop_requested()) {
        co_await abandon();
        co_return;
    }

    // From here on a STOP is the poll machine's request, kept through the host-mode start.
    m_phase = Phase::HostMode;
    const bool radioReady = co_await startRadioControl();
    if (!radioReady) {
        // Decided before host mode: nothing of host mode has to be ended then.
        co_await abandon();
        co_return;
    }

    Task<bool> hostStart = m_link.InitialKdxHostmode(StopToken());
    const bool hostUp = co_await std::move(hostStart);
    if (!hostUp) {
        // The poll machine never ran, so its stop won't release the radio.
        if (radioControlBuilt() && m_radio.DeinitTrx) {
            Task<> release = m_radio.DeinitTrx(StopToken());
            co_await std::move(release);
        }
        // A failed reopen of the port has de-initialised already.
        if (m_link.ComLanOpen())
            co_await abandon();
        co_return;
    }
    m_hostModeStarted = true;
    SetRunState(true);
    applyCommandLineAndRole(m_state == RunState::Stopping);
}

// Terminal start and identification, with one retry from KISS mode. False
// when RUN ended here; the link is then closed and shown stopped.
Task<bool> RunControl::startTerminal(StopToken stop)
{
    Task<quint8> first = m_link.InitialKdxTerminal(stop);
    const quint8 model = co_await std::move(first);
    if (stop.stop_requested()) {
        co_await abandon();
        co_return false;
    }
    if (model != 0)
        co_return true;
    if (m_link.terminalOpenFailed()) {
        // No modem was reached, so none waits in KISS mode; opening again
        // would only fail and tell the same reason twice.
        m_link.CloseComLan();
        SetRunState(false);
        co_return false;
    }
    const bool retried = co_await retryFromKiss(stop);
    co_return retried;
}

Task<bool> RunControl::retryFromKiss(StopToken stop)
{
    const bool opened = co_await openForKissRetry(stop);
    if (!opened) {
        // RUN ends at once; the stopped display forgets the command line too.
        m_link.CloseComLan();
        SetRunState(false);
        co_return false;
    }
    m_link.log().AddLogInfo(QString::fromLatin1(kKissRetryText));
    const bool sent = co_await sendKissExit(stop);
    m_link.CloseComLan();
    if (!sent) {
        co_await abandon();
        co_return false;
    }
    Task<quint8> second = m_link.InitialKdxTerminal(stop);
    const quint8 model = co_await std::move(second);
    if (model == 0 || stop.stop_requested()) {
        co_await abandon();
        co_return false;
    }
    co_return true;
}

// The pause, the three exit bytes with the terminal pause, and the pause
// again; false when stopped.
Task<bool> RunControl::sendKissExit(StopToken stop)
{
    const WaitResult before = co_await delayMs(kKissPauseMs, stop);
    if (!before)
        co_return false;
    const bool sent = co_await m_link.SendInTerm(kKissExit, stop);
    if (!sent)
        co_return false;
    const WaitResult after = co_await delayMs(kKissPauseMs, stop);
    co_return after.ready();
}

// The exit bytes go to the configured link: a LAN modem gets them over LAN.
Task<bool> RunControl::openForKissRetry(StopToken stop)
{
    const bool opened = co_await m_link.reopenComLan(stop);
    co_return opened;
}

// Radio control starts when it is built; false when it is selected but does not run.
Task<bool> RunControl::startRadioControl()
{
    if (!radioControlBuilt())
        co_return true;
    Task<> init = m_radio.InitTrx(StopToken());
    co_await std::move(init);
    // InitTrx may have switched the access off (no radio port on this modem).
    co_return trxAccess() == kTrxAccessOff || radioControlRuns();
}

// The modem left in terminal mode, the local servers stopped, the link closed
// and shown stopped. Its pauses are kept, whatever stopped RUN.
Task<> RunControl::abandon()
{
    Task<> deinit = m_link.DeinitialKdxTerminal(StopToken());
    co_await std::move(deinit);
}

void RunControl::applyCommandLineAndRole(bool stopPending)
{
    if (!stopPending)
        applyCommandLineFrequency();
    RunStatus status = m_status;
    status.scanOffered = serverRole() && radioControlBuilt() && trxAccess() != kTrxAccessOff;
    publish(status);
    if (serverRole()) {
        if (status.scanOffered && !stopPending)
            emit scannerOfferedAtRun();
    } else {
        if (m_counts.intAllMsgInCnt() > 0)
            m_flags.bolNeedSyncIn = true;
        if (m_counts.intAllMsgOutCnt() > 0)
            m_flags.bolNeedSyncOut = true;
    }
    m_engine.ChangeStatePro(psIdle);
    if (!stopPending)
        applyCommandLineCall();
}

void RunControl::applyCommandLineFrequency()
{
    const QByteArray qrg = m_cmdLineData.astrCmdQrg;
    if (qrg.isEmpty() || !radioControlRuns() || !m_radio.SetTrxQrgStr)
        return;
    m_radio.SetTrxQrgStr(qrg, QByteArray());
    m_link.log().AddLogOk(QString::asprintf("CMD line: set frequency to %2.6f ...", StrToQrg(qrg)));
}

void RunControl::applyCommandLineCall()
{
    const QByteArray call = m_cmdLineData.strCmdCall;
    if (call.isEmpty())
        return;
    ProgramLog &log = m_link.log();
    if (serverRole()) {
        log.AddLogError(QStringLiteral("CMD line: set hiscall to %1 inpossible in server mode!").arg(ansi(call)));
        log.AddLogError(QStringLiteral("CMD line: automatic calling %1 inpossible in server mode!").arg(ansi(call)));
        return;
    }
    emit hisCallSet(call);
    log.AddLogOk(QStringLiteral("CMD line: set hiscall to %1...").arg(ansi(call)));
    // A call queued now would go out before the modem is set up, or onto the
    // link a killed run left in it, and hang there until the peer gives up.
    m_cmdLineCall.start([this, call](StopToken stop) { return callWhenModemReady(call, std::move(stop)); },
                        [this](std::exception_ptr error) {
                            if (error)
                                m_link.log().AddLogError(
                                    QStringLiteral("CMD line: call failed: %1").arg(describeException(error)));
                        });
}

Task<> RunControl::callWhenModemReady(QByteArray call, StopToken stop)
{
    // A modem that never tells whether it still holds a link leaves the call
    // to go out after the wait; a link from before that it shows is waited
    // for to end, whoever ends it and however long the peer holds it.
    WaitResult ready = co_await waitUntil(
        &m_link, &ModemLink::startLinkChecked,
        [this] { return m_link.readyForCalls() || m_link.endingLinkFromBefore(); }, kCmdLineCallWaitMs, stop);
    if (ready.ready() && !m_link.readyForCalls())
        ready = co_await waitUntil(&m_link, &ModemLink::startLinkChecked, [this] { return m_link.readyForCalls(); },
                                   -1, stop);
    if (ready.cancelled() || cmdLineCallStops())
        co_return;
    if (ready.timedOut())
        m_link.log().AddLogAdvice(QStringLiteral("CMD line: the modem was not ready within %1 s (a link from before "
                                                 "may still stand): calling %2 anyway.")
                                      .arg(kCmdLineCallWaitMs / 1000)
                                      .arg(ansi(call)));
    // A session that has the link now (a caller came first) goes on: the
    // call follows its end.
    if (m_engine.mainProStep() != psIdle) {
        m_link.log().AddLogInfo(
            QStringLiteral("CMD line: a session has the link: calling %1 after it...").arg(ansi(call)));
        const WaitResult idle = co_await waitUntil(&m_engine, &ProtocolEngine::proStepChanged,
                                                   [](TProStep step) { return step == psIdle; }, -1, stop);
        if (idle.cancelled() || cmdLineCallStops())
            co_return;
    }
    if (!m_engine.call(call)) {
        m_link.log().AddLogError(QStringLiteral("CMD line: automatic calling %1 did not go out.").arg(ansi(call)));
        co_return;
    }
    m_link.log().AddLogOk(QStringLiteral("CMD line: automatic calling %1...").arg(ansi(call)));
}

bool RunControl::cmdLineCallStops() const
{
    return m_state == RunState::Stopping || m_state == RunState::Stopped;
}

void RunControl::runEnded(std::exception_ptr error)
{
    m_phase = Phase::Idle;
    m_runBusy = false;
    if (error) {
        m_link.log().AddLogError(QStringLiteral("RUN failed: %1").arg(describeException(error)));
        if (m_hostModeStarted) {
            requestDeinit(); // host mode runs: the poll machine ends it tidily
        } else {
            m_link.stopPolling();
            m_mailServers.SetServerState(false);
            m_link.CloseComLan();
            SetRunState(false);
        }
    }
    if (m_hostModeStarted && m_link.ComLanOpen())
        setState(m_state == RunState::Stopping ? RunState::Stopping : RunState::Running);
    else
        setState(RunState::Stopped);
    updateSetupEnabled();
}

// --- the display ----------------------------------------------------------------

void RunControl::SetRunState(bool running)
{
    if (!running)
        m_cmdLineData.clear();
    RunStatus status = m_status;
    status.running = running;
    status.statusHint = running ? statusHint() : QString();
    // The link closes right after the stopped display: it counts as closed already.
    status.linkOpen = running && m_link.ComLanOpen();
    status.serverRole = serverRole();
    status.qrgPanelVisible = qrgPanelVisible(status.linkOpen);
    if (!running)
        status.scanOffered = false;
    publish(status);
}

void RunControl::publish(RunStatus status)
{
    status.stopOffered = status.running || m_state != RunState::Stopped;
    if (status == m_status)
        return;
    m_status = std::move(status);
    emit statusChanged(m_status);
}

void RunControl::onSessionRunStateShown(bool running)
{
    SetRunState(running);
    if (running)
        return;
    m_hostModeStarted = false;
    m_stopQuestion.requestStop(); // a question about a link that has ended
    m_cmdLineCall.requestStop();
    if (!m_runBusy)
        setState(RunState::Stopped);
}

QString RunControl::statusHint() const
{
    const LinkStatus link = m_link.status();
    if (link.comLan == clLan)
        return QStringLiteral("%1 (LAN %2 / %3)").arg(ansi(link.modelName), ansi(link.lanHost)).arg(link.lanPort);
    return QStringLiteral("%1 (%2 / %3)").arg(ansi(link.modelName), link.comPort).arg(link.baud);
}

bool RunControl::qrgPanelVisible(bool modemLinkOpen) const
{
    if (!radioControlBuilt())
        return false;
    switch (trxAccess()) {
    case kTrxAccessCom:
        return m_radio.comTrxOpen && m_radio.comTrxOpen();
    case kTrxAccessModem:
        return modemLinkOpen;
    default:
        return false;
    }
}

int RunControl::trxAccess() const
{
    return m_settings.number(SettingId::mfcbxTrxAccess);
}

bool RunControl::serverRole() const
{
    return m_settings.flag(SettingId::mbtnServer);
}

void RunControl::setState(RunState state)
{
    if (m_state == state)
        return;
    m_state = state;
    publish(m_status);
    emit runStateChanged(state);
}

void RunControl::updateSetupEnabled()
{
    RunStatus status = m_status;
    status.setupEnabled = !m_runBusy && !m_stopBusy;
    publish(status);
}
