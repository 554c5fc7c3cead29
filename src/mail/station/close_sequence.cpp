/*
 * Decides how the station closes. The close button and Exit each run their questions as a single
 * task, FormClose stops an open link and polls its end with timClose, and endSession closes
 * without asking. Every decision leaves as a signal, and the probes are read at the moment of use.
 * Once m_bolMainCanClose is set, it stays set.
 */
#include "close_sequence.h"

#include "user_notices.h"

CloseSequence::CloseSequence(UserNotices &notices, Probes probes, QObject *parent)
    : QObject(parent)
    , m_notices(notices)
    , m_probes(std::move(probes))
{
    m_timClose.setObjectName(QStringLiteral("timClose"));
    // One tick per second, so with kCloseTicks at 10 the wait lasts at most ten seconds even if
    // the stop still runs.
    m_timClose.setInterval(kCloseTickMs);
    connect(&m_timClose, &QTimer::timeout, this, &CloseSequence::timCloseTimer);
}

CloseSequence::~CloseSequence() = default;

void CloseSequence::setLinkProbes(std::function<bool()> linkRuns, std::function<bool()> stopRunning)
{
    m_probes.ComLanOpen = std::move(linkRuns);
    m_probes.deiniRunning = std::move(stopRunning);
}

void CloseSequence::startQuestions(const TaskRunner::Body &body)
{
    // A second click while a question is open would ask it twice.
    if (m_questions.isRunning())
        return;
    m_questions.start(body);
}

void CloseSequence::mbtnCloseClick()
{
    startQuestions([this](StopToken stop) { return closeButtonSequence(stop); });
}

void CloseSequence::exitClick()
{
    startQuestions([this](StopToken stop) { return exitSequence(stop); });
}

Task<int> CloseSequence::ask(const char *text, StopToken stop)
{
    const int answer = co_await m_notices.MyShowConfirmType(QString::fromLatin1(text), UserNotices::mdtWarning, stop);
    co_return answer;
}

Task<bool> CloseSequence::WantSyncBeforeClose(StopToken stop)
{
    // A yes to the inbound question ends here with true; a no falls through to the outbound
    // question, whose answer is final.
    if (m_probes.msgInCount() > 0 && m_probes.serversRunning()) {
        const int answer = co_await ask(kSyncInQuestion, stop);
        if (answer == UserNotices::mrYes)
            co_return true;
    }
    if (m_probes.msgOutCount() >= 1 && m_probes.serversRunning()) {
        const int answer = co_await ask(kSyncOutQuestion, stop);
        co_return answer == UserNotices::mrYes;
    }
    co_return false;
}

Task<> CloseSequence::closeButtonSequence(StopToken stop)
{
    const bool wantSync = co_await WantSyncBeforeClose(stop);
    if (wantSync)
        co_return;
    // Minimise-on-close comes before the connected question: the station keeps running.
    if (m_probes.miniOnClose()) {
        emit keptRunningOnClose();
        co_return;
    }
    if (m_probes.KdxHfConnected() && !m_bolShutDown) {
        const int answer = co_await ask(kConnectedQuestion, stop);
        m_bolShutDown = answer == UserNotices::mrYes;
        if (m_bolShutDown)
            emit closeRequested();
        co_return;
    }
    emit closeRequested();
}

Task<> CloseSequence::exitSequence(StopToken stop)
{
    const bool wantSync = co_await WantSyncBeforeClose(stop);
    if (!wantSync)
        emit closeRequested();
}

bool CloseSequence::FormClose()
{
    if (m_probes.ComLanOpen()) {
        m_notices.ShowSmartMsg(QStringLiteral("%1 deinitialization...").arg(m_probes.modemKind()));
        // Stops the link only once, so a repeated FormClose during the wait neither clicks
        // RUN/STOP again nor restarts the timer.
        if (!m_bolMainCanClose && !m_timClose.isActive()) {
            emit runStopPressed();
            m_timClose.start();
        }
    } else {
        m_bolMainCanClose = true;
    }
    // Once, before the wait: a process killed while it waits keeps them.
    if (!m_exitValuesSaved) {
        m_exitValuesSaved = true;
        emit saveExitValues();
    }
    return m_bolMainCanClose;
}

void CloseSequence::timCloseTimer()
{
    ++m_intCanClose;
    // With the stop still running, ticks 1 to 9 return here and tick 10 ends the wait anyway; a
    // stop that ends earlier ends it at the next tick.
    if (m_intCanClose < kCloseTicks && m_probes.deiniRunning())
        return;
    m_timClose.stop();
    m_bolMainCanClose = true;
    emit mayCloseNow();
}

void CloseSequence::endSession()
{
    m_bolShutDown = true;
    // Once the close may complete, no further closeRequested is sent.
    if (!m_bolMainCanClose)
        emit closeRequested();
}
