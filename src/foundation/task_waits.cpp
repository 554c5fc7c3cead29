/*
 * Implements the suspended waits. An awaiter owns a shared WaitState, which arms a single-shot
 * timer and a stop callback when the coroutine suspends. The timer, a stop request, a signal or a
 * destroyed sender each end the wait through settle(), which marks the state settled and resumes
 * the stored handle at most once. Callbacks hold only weak pointers, so they do nothing once the
 * state is gone. Only the timer's own path resumes inline; the other paths reach resumeNow()
 * through a call posted to the timer. disarm(), run from the awaiter's destructor, clears the
 * handle and tears down the connections and the timer.
 */
#include "task_waits.h"

#include <algorithm>

namespace task_detail {

WaitState::WaitState(int timeoutMs, WaitResult::Kind timeoutResult)
    : m_timeoutMs(timeoutMs)
    , m_timeoutResult(timeoutResult)
{
}

WaitState::~WaitState()
{
    detach();
}

void WaitState::arm(std::coroutine_handle<> handle, const StopToken &stop)
{
    m_handle = handle;
    // The timer is the context of every connection and posted call, so deleting it in detach()
    // drops any of them that have not run yet.
    m_timer = new QTimer;
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::PreciseTimer);
    // Weak, so no callback keeps the state alive after its awaiter is destroyed.
    const std::weak_ptr<WaitState> weak = weak_from_this();
    QObject::connect(m_timer, &QTimer::timeout, m_timer, [weak] {
        if (const std::shared_ptr<WaitState> state = weak.lock())
            state->onTimer();
    });
    // A negative limit starts no timer, so only stop, a signal or a vanished sender can end the
    // wait. The deadline is kept so that onTimer can check the time actually elapsed.
    if (m_timeoutMs >= 0) {
        m_deadline = QDeadlineTimer(m_timeoutMs, Qt::PreciseTimer);
        m_timer->start(m_timeoutMs);
    }
    // May run on the thread that requests the stop, even inside this call:
    // it only posts to the timer, which detach() keeps alive until this
    // callback is gone.
    QTimer *const context = m_timer;
    m_stopCallback.emplace(stop, std::function<void()>([weak, context] {
        QMetaObject::invokeMethod(
            context,
            [weak] {
                if (const std::shared_ptr<WaitState> state = weak.lock())
                    state->settle(WaitResult::Cancelled, false);
            },
            Qt::QueuedConnection);
    }));
}

void WaitState::disarm() noexcept
{
    // The handle is cleared first, so any settle() that still arrives finds no handle and returns.
    m_handle = {};
    detach();
}

void WaitState::detach() noexcept
{
    // First the stop callback: its destruction waits for a run on another thread.
    m_stopCallback.reset();
    QObject::disconnect(m_signal);
    QObject::disconnect(m_senderGone);
    if (m_timer) {
        m_timer->stop();
        // We may be inside its timeout signal.
        m_timer->deleteLater();
        m_timer = nullptr;
    }
}

void WaitState::watchSender(const QObject *sender)
{
    const std::weak_ptr<WaitState> weak = weak_from_this();
    // The sender is being destroyed inside this signal, so the resume is deferred to a posted
    // call.
    m_senderGone = QObject::connect(sender, &QObject::destroyed, m_timer, [weak] {
        if (const std::shared_ptr<WaitState> state = weak.lock())
            state->settle(WaitResult::Cancelled, true);
    });
}

void WaitState::onTimer()
{
    if (m_settled)
        return;
    // A 100 ms pause whose timer fires after 99 ms restarts the timer for the remaining 1 ms. The
    // max keeps the restart at 1 ms or more while the deadline is unexpired but less than 1 ms
    // away.
    if (!m_deadline.hasExpired()) {
        // A timer may fire a little early; a pause lasts at least its time.
        m_timer->start(std::max<qint64>(1, m_deadline.remainingTime()));
        return;
    }
    settle(m_timeoutResult, false);
}

void WaitState::settle(WaitResult::Kind kind, bool deferred)
{
    // A state that was never armed, was already disarmed or was already settled ignores later
    // endings, so the first ending wins.
    if (!m_handle || m_settled)
        return;
    m_settled = true;
    m_result = kind;
    m_timer->stop();
    QObject::disconnect(m_signal);
    QObject::disconnect(m_senderGone);
    if (!deferred) {
        resumeNow();
        return;
    }
    // If the awaiter is destroyed before this posted call runs, the lock fails or the timer's
    // deletion drops the call.
    const std::weak_ptr<WaitState> weak = weak_from_this();
    QMetaObject::invokeMethod(
        m_timer,
        [weak] {
            if (const std::shared_ptr<WaitState> state = weak.lock())
                state->resumeNow();
        },
        Qt::QueuedConnection);
}

void WaitState::settleWithError(std::exception_ptr error)
{
    if (!m_handle || m_settled)
        return;
    // The error is stored and the wait settles as Ready; await_resume() checks the error first and
    // rethrows it.
    m_error = std::move(error);
    settle(WaitResult::Ready, true);
}

void WaitState::resumeNow()
{
    // The handle is cleared before resuming because the resumed coroutine goes on to destroy its
    // awaiter, and that disarms this state.
    if (m_handle)
        std::exchange(m_handle, {}).resume();
}

WaitAwaiterBase::WaitAwaiterBase(int timeoutMs, WaitResult::Kind timeoutResult, StopToken stop)
    : m_state(std::make_shared<WaitState>(timeoutMs, timeoutResult))
    , m_stop(std::move(stop))
{
}

WaitAwaiterBase::~WaitAwaiterBase()
{
    // A moved-from awaiter has no state.
    if (m_state)
        m_state->disarm();
}

WaitResult WaitAwaiterBase::await_resume() const
{
    // Set by await_ready() when the coroutine never suspended.
    if (m_immediate)
        return *m_immediate;
    if (m_state->error())
        std::rethrow_exception(m_state->error());
    return m_state->result();
}

bool DelayAwaiter::await_ready()
{
    // A pause is never ready at once except when stop is already requested, so even a 0 ms pause
    // suspends and lets the event loop run.
    if (stopRequested())
        m_immediate = WaitResult::Cancelled;
    return m_immediate.has_value();
}

} // namespace task_detail

task_detail::DelayAwaiter delayMs(int ms, StopToken stop)
{
    return task_detail::DelayAwaiter(ms, std::move(stop));
}
