/*
 * Holds one HF session's shared state and keeps the windows, the link and the protocol steps in
 * step with it. Each change of the session state or of the link's status rebuilds a status
 * snapshot, which is emitted only when it differs from the last one shown. Connects and link ends
 * are logged and announced, then the per-link reset runs. In the server role, mail workers run as
 * threads: their lines and error answers come back queued to this thread, and a current worker's
 * end moves the protocol to its next step. bindProtocol must come before any reset, connect, entry
 * or worker report, since these call the bound steps and answers.
 */
#include "session_control.h"

#include "ansi_codec.h"
#include "modem_link.h"
#include "modem_reports.h"
#include "program_log.h"
#include "program_module.h"
#include "protocol_answers.h"
#include "session_steps.h"
#include "session_files.h"
#include "user_notices.h"
#include "version.h"

#include <QDeadlineTimer>

#include <algorithm>

namespace {

constexpr int kHfIdleStatusPolls = 10;
// One deadline shared by all workers at shutdown, not one per worker: if the first takes 4 s to
// end, the rest share the last second.
constexpr int kShutdownWaitMs = 5000;
const QByteArray kChatOff = "#PD 0";
// The same word as ProtocolWords::kProductName; it is carried in the separator line.
const QByteArray kProductName = "TOVmail";

// The kind's enum value indexes m_current, which holds one slot per worker kind.
std::size_t slotOf(MailWorkerKind kind)
{
    return static_cast<std::size_t>(kind);
}

QString ansi(const QByteArray &text)
{
    return AnsiCodec::toUnicode(text);
}

} // namespace

SessionControl::SessionControl(ModemLink &link, UserNotices &notices, const QString &appDir, QObject *parent)
    : QObject(parent)
    , m_link(link)
    , m_notices(notices)
    , m_log(link.log())
    , m_appDir(appDir)
{
    // Registered so that statusChanged can carry SessionStatus through queued connections.
    qRegisterMetaType<SessionStatus>();
    // Every change to the session state comes through here, and publishStatus drops snapshots that
    // equal the one last shown.
    m_hf.setChangedHook([this] { publishStatus(); });
    // Whether host mode runs is the link's: its status tells each change.
    connect(&m_link, &ModemLink::statusChanged, this, &SessionControl::publishStatus);
}

SessionStatus SessionControl::status() const
{
    const TConData &con = m_hf.con();
    SessionStatus s;
    s.step = m_hf.step();
    s.stepText = GetProStepName(s.step, con.strHisCallOnly);
    s.serverRole = m_hf.isServerRole();
    s.linkOpen = m_link.hostModeRuns();
    s.hisCall = con.strHisCallOnly.trimmed();
    s.connected = con.bolConnected;
    s.conTest = m_hf.conTest();
    s.conChat = m_hf.conChat();
    s.chatActive = m_hf.chatActive();
    s.mailListShown = m_hf.mailListShown();
    s.sendSelectEnabled = m_hf.sendSelectEnabled();
    s.bytesSent = con.intTxIst;
    s.bytesQueued = con.intTxMax;
    s.bytesReceived = con.intRxIst;
    return s;
}

void SessionControl::publishStatus()
{
    SessionStatus now = status();
    // An unchanged snapshot is not emitted again, so many hook calls in a row cost the windows
    // nothing.
    if (now == m_shown)
        return;
    m_shown = std::move(now);
    emit statusChanged(m_shown);
}

void SessionControl::enter(const std::function<void()> &entry)
{
    QString why;
    // A module that can't serve turns into the step's failure: the bound steps send the error
    // answer and end the link.
    if (!RunUsingModules(entry, &why))
        m_steps->StepFailed(why);
}

void SessionControl::bindProtocol(SessionSteps &steps, ProtocolAnswers &answers)
{
    m_steps = &steps;
    m_answers = &answers;
}

SessionControl::~SessionControl()
{
    // A worker blocked in a network call may not notice its abort in time: it
    // is left to end on its own rather than hold up the program's end.
    abortRunningWorkers();
    const QDeadlineTimer deadline(kShutdownWaitMs);
    for (MailWorker *worker : m_live) {
        // The finished and line connections are cut so that no queued handler reaches this object
        // once it is being destroyed.
        worker->disconnect(this);
        if (!worker->wait(deadline)) {
            m_log.AddLogError(worker->name() + QStringLiteral(" - Thread still running at shutdown, left behind."));
            // Without a parent, this object's destruction does not delete the still running
            // thread.
            worker->setParent(nullptr);
        }
    }
}

// --- per-link reset and link end ---

void SessionControl::ResetConnection()
{
    // The order matters: the workers are aborted and the session id moved on before the session
    // files are deleted, so that no current worker can still write them.
    abortRunningWorkers();
    ++m_sessionId; // from here on, whatever the ended session's workers hand over is dropped
    m_results = MailWorkerResults();
    m_hf.resetForLink();

    m_link.ResetSimEcho();
    // The workers are aborted, so none of them writes here any more.
    SessionFiles::deleteSessionFiles(m_appDir);
    // A step of psCalling is kept, so a reset while a call is being placed does not turn it back
    // to idle.
    if (m_steps->mainProStep() != psCalling)
        m_steps->ChangeStatePro(psIdle);

    m_link.dropSessionTraffic();
    // Nothing the ended session had pending may act on the next one.
    emit sessionReset();
}

void SessionControl::linkConnected(const PeerCall &peer)
{
    // Only the server resets on a connect; the client's peer was set when it placed the call, and
    // a reset here would lose it.
    if (m_hf.isServerRole())
        ResetConnection();
    {
        // The windows see the connect as one change: the peer, the link up
        // and its first step.
        const HfSession::OneChange connect(m_hf);
        enterConnect(peer);
    }
    // This runs after the single change above has ended, so the windows see the connect before its
    // first step is performed.
    m_steps->DoProStep();
}

void SessionControl::enterConnect(const PeerCall &peer)
{
    const TConData &con = m_hf.con();
    if (m_hf.isServerRole()) {
        m_hf.setDirection(ctIn);
        m_hf.setPeer(peer.path, peer.callOnly);
    } else {
        m_hf.setDirection(ctOut); // the peer was set when the call was placed
    }
    const QDateTime since = m_link.clock().now();
    const QString suffix = ansi(frequencyText());
    const bool outgoing = con.ctDir == ctOut;
    // After an outgoing connect the first echoed line is the modem's own.
    m_hf.setHideFirstTxEchoLine(outgoing);

    m_log.setLogWinOut(true);
    m_log.AddLogInfo((outgoing ? QStringLiteral("Connected to ") : QStringLiteral("Connected from "))
                     + ansi(con.strHisCallPath) + suffix);
    m_log.setLogWinOut(false);
    m_notices.ShowSmartConMsg(outgoing ? QStringLiteral("connected to") : QStringLiteral("connected from"),
                     ansi(con.strHisCallPath), suffix);

    m_hf.setConnected(since);
    m_steps->ChangeStatePro(psConnectMsg);
}

QByteArray SessionControl::frequencyText() const
{
    return QrgSuffix(m_link.extQrgLastSet());
}

QString SessionControl::linkDuration() const
{
    const TConData &con = m_hf.con();
    // Zero when either time is unset, and a negative span is clamped to zero; for example, 3725 s
    // gives "01:02:05".
    qint64 seconds = con.timGo.isValid() && con.timEnd.isValid() ? con.timGo.secsTo(con.timEnd) : 0;
    seconds = std::max<qint64>(seconds, 0);
    return QString::asprintf("%02lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

void SessionControl::HfDisconnected()
{
    const TConData &con = m_hf.con();
    m_link.ResetSimEcho();
    m_link.setIdleStatusPolls(kHfIdleStatusPolls);
    m_hf.setLinkEnd(m_link.clock().now());
    const QByteArray frequency = frequencyText();

    // Logged before the reset clears the counters.
    m_log.setLogWinOut(true);
    // There are three cases: a link that was up, a link held by the modem from before (no peer
    // call), or a call that was never answered.
    if (con.bolConnected) {
        m_log.AddLogInfo(QStringLiteral("Disconnected from %1 (TX: %2 bytes / RX: %3 bytes / %4%5)")
                             .arg(ansi(con.strHisCallPath))
                             .arg(con.intTxIst)
                             .arg(con.intRxIst)
                             .arg(linkDuration(), ansi(frequency)));
        emit linkEnded();
        m_notices.ShowSmartConMsg(QStringLiteral("disonnected from"), ansi(con.strHisCallPath), ansi(frequency));
    } else if (con.strHisCallPath.isEmpty()) {
        // No call of this station's: the end of a link its modem held from before.
        m_log.AddLogInfo(QStringLiteral("The modem's link has ended."));
    } else {
        m_log.AddLogInfo(QStringLiteral("Called station %1 not available.").arg(ansi(con.strHisCallPath)));
        m_notices.ShowSmartConMsg(QStringLiteral("no response from"), ansi(con.strHisCallPath), ansi(frequency));
    }
    m_log.setLogWinOut(false);

    // The reset follows the logging because it clears the byte counters and times. The explicit
    // psIdle below also covers psCalling, which the reset itself keeps.
    ResetConnection();
    m_hf.setConRequests(false, false);
    m_link.AddKdxData(HostChannel::kDataPlaceholder, kChatOff);
    m_steps->ChangeStatePro(psIdle);
    m_steps->DoProStep();
    // The direction is cleared only after the idle step has been performed.
    m_hf.setDirection(ctNil);
    if (m_link.kind().ownCallAfterLink)
        m_link.SetSnlMyCall(con.strMyCall);
    m_link.clearScanStop();
    emit disconnected();
}

QByteArray SessionControl::MakeSeparatorLine() const
{
    const TConData &con = m_hf.con();
    QByteArray line = "---[" + kProductName + ' ' + QByteArray(tov::kVersionText) + "]---[" + con.strHisCallPath +
                      " de " + con.strMyCall + ']';
    // A short line is padded with '-' to kSeparatorWidth; a longer one is not cut.
    if (line.size() < kSeparatorWidth)
        line.append(kSeparatorWidth - line.size(), '-');
    return line + '\r';
}

// --- workers ---

void SessionControl::StartWorker(std::unique_ptr<MailWorker> owned)
{
    // Ownership passes to this object as the worker's QObject parent; it is deleted in
    // onWorkerFinished.
    MailWorker *worker = owned.release();
    worker->setParent(this);
    worker->setSession(m_sessionId);
    // A reference to the slot, so that the assignment below replaces the kind's current worker.
    // The replaced worker stays in m_live until its thread ends.
    MailWorker *&current = m_current[slotOf(worker->kind())];
    // Two workers of one kind would share the session's folders.
    if (current && !current->abortRequested())
        current->Abort();
    current = worker;
    m_live.push_back(worker);

    // These are queued, so the handlers run on this thread. The captured pointer stays valid until
    // deleteLater in onWorkerFinished.
    connect(worker, &MailWorker::peerLine, this,
            [this, worker](const QByteArray &text) { onWorkerLine(worker, text); }, Qt::QueuedConnection);
    connect(worker, &MailWorker::errorAnswer, this,
            [this, worker](qint32 code, const QByteArray &text) { onWorkerError(worker, code, text); },
            Qt::QueuedConnection);
    connect(worker, &QThread::finished, this, [this, worker] { onWorkerFinished(worker); }, Qt::QueuedConnection);
    worker->start(QThread::LowPriority);
}

MailWorker *SessionControl::worker(MailWorkerKind kind) const
{
    return m_current[slotOf(kind)];
}

void SessionControl::abortRunningWorkers()
{
    for (MailWorker *worker : m_live) {
        if (!worker->abortRequested())
            worker->Abort();
    }
}

bool SessionControl::isCurrent(const MailWorker *worker) const
{
    // A worker counts as current only if it belongs to this session, has not been aborted, and is
    // still its kind's slot holder; any one failing makes its output dropped.
    return worker->session() == m_sessionId && !worker->abortRequested() &&
           m_current[slotOf(worker->kind())] == worker;
}

void SessionControl::onWorkerLine(MailWorker *worker, const QByteArray &text)
{
    if (isCurrent(worker))
        m_link.AddKdxConnectedStr(text);
    else
        m_log.AddAdvLogAdvice(worker->name() + QStringLiteral(" - line after the abort dropped: ") + ansi(text));
}

void SessionControl::onWorkerError(MailWorker *worker, qint32 code, const QByteArray &text)
{
    // An error after the abort is still logged, but the peer is no longer its peer.
    m_answers->AddKdxAnsErr(code, text, isCurrent(worker));
}

void SessionControl::onWorkerFinished(MailWorker *worker)
{
    // Waiting for the thread to return makes its failure text and result final before they are
    // read.
    worker->wait();
    const bool current = isCurrent(worker);
    MailWorker *&slot = m_current[slotOf(worker->kind())];
    // A newer worker of the same kind keeps its slot.
    if (slot == worker)
        slot = nullptr; // the handler forgets its thread
    m_live.erase(std::remove(m_live.begin(), m_live.end(), worker), m_live.end());

    if (!worker->failure().isEmpty()) {
        m_log.AddLogError(worker->name() + QStringLiteral(" - ") + worker->failure());
        emit workerFailed(worker->name(), worker->failure());
    }
    if (!current)
        m_log.AddLogAdvice(worker->name() + QStringLiteral(" - Thread ended after its abort, result dropped."));
    else if (m_hf.isServerRole()) {
        worker->applyResult(m_results);
        enter([this, worker] { runTerminationHandler(worker->kind()); });
    }
    worker->deleteLater();
}

void SessionControl::runTerminationHandler(MailWorkerKind kind)
{
    switch (kind) {
    case MailWorkerKind::ReadMail: ReadMailTerminate(); break;
    case MailWorkerKind::ListMail: ListMailTerminate(); break;
    case MailWorkerKind::DeleteMail: DeleteMailTerminate(); break;
    case MailWorkerKind::SendMail: SendMailTerminate(); break;
    }
}

// --- termination handlers (server role) ---

void SessionControl::logWrongStep()
{
    m_log.AddLogError(
        QStringLiteral("Wrong protocol stepp: %1 Disconnected ???").arg(static_cast<int>(m_steps->mainProStep())));
}

void SessionControl::moveAndPerform(TProStep step)
{
    m_steps->ChangeStatePro(step);
    m_steps->DoProStep();
}

void SessionControl::ReadMailTerminate()
{
    switch (m_steps->mainProStep()) {
    // The server's read for the caller is done: the mail package step follows.
    case psMTC1:
        moveAndPerform(psMTC2);
        break;
    case psMTCL1:
        // The caller's action list has been acted on, so it is deleted before the package step.
        SessionFiles::deleteActionList(m_appDir);
        moveAndPerform(psMTCL2);
        break;
    default:
        logWrongStep();
        break;
    }
}

void SessionControl::ListMailTerminate()
{
    if (m_steps->mainProStep() == psMLTC1)
        moveAndPerform(psMLTC2);
    else
        logWrongStep();
}

void SessionControl::DeleteMailTerminate()
{
    if (m_steps->mainProStep() == psMTCD1)
        moveAndPerform(psMTCD2);
    else
        logWrongStep();
}

void SessionControl::SendMailTerminate()
{
    if (m_steps->mainProStep() == psMTS1) {
        // Relayed messages are deleted before psMTS2 answers the caller.
        SessionFiles::deleteRelayedMessages(m_appDir);
        moveAndPerform(psMTS2);
    } else {
        logWrongStep();
    }
}
