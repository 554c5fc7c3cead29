#pragma once

#include "task.h"

#include <QDeadlineTimer>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

// The waits of a Task: a pause, a signal, or a condition that a signal makes
// true, each with an optional time limit and a stop token.
//
//   WaitResult r = co_await delayMs(100, stop);
//   if (!r) co_return;                                    // cancelled
//   r = co_await waitFor(&port, &Port::readyRead, 1000, stop);
//   r = co_await waitUntil(&link, &ModemLink::answer,
//                          [](const QByteArray &a) { return a.startsWith("OK"); },
//                          2000, stop);
//
// A wait resumes on the event loop of the thread it was made on: a pause and a
// time limit from their timer, a signal, a stop request or a vanished sender
// by a posted call, so the coroutine never runs inside the sender's emit or
// inside request_stop(). A wait whose frame is destroyed never resumes.

class WaitResult
{
public:
    enum Kind : quint8 {
        Ready,     // the pause elapsed, or the signal/condition came
        TimedOut,  // the time limit passed first
        Cancelled, // stop was requested, or the sender was destroyed
    };

    constexpr WaitResult(Kind kind = Ready) noexcept : m_kind(kind) {}
    constexpr Kind kind() const noexcept { return m_kind; }
    constexpr bool ready() const noexcept { return m_kind == Ready; }
    constexpr bool timedOut() const noexcept { return m_kind == TimedOut; }
    constexpr bool cancelled() const noexcept { return m_kind == Cancelled; }
    constexpr explicit operator bool() const noexcept { return ready(); }
    friend constexpr bool operator==(WaitResult, WaitResult) = default;

private:
    Kind m_kind;
};

namespace task_detail {

// The state of one suspended wait, shared with the callbacks that may end it.
// Lives on the waiting coroutine's thread; only the stop callback runs
// elsewhere, and it merely posts.
class WaitState : public std::enable_shared_from_this<WaitState>
{
public:
    // timeoutMs < 0: no time limit. timeoutResult: what the timer's end means
    // (Ready for a pause, TimedOut for a wait).
    WaitState(int timeoutMs, WaitResult::Kind timeoutResult);
    ~WaitState();
    WaitState(const WaitState &) = delete;
    WaitState &operator=(const WaitState &) = delete;

    // Suspends: starts the timer and listens for stop.
    void arm(std::coroutine_handle<> handle, const StopToken &stop);
    // The wait's object is gone (resumed or destroyed): stop listening.
    void disarm() noexcept;
    // The wait ends with this result; resumes later (deferred) or now.
    void settle(WaitResult::Kind kind, bool deferred);
    void settleWithError(std::exception_ptr error);
    // Ends the wait when the sender goes away.
    void watchSender(const QObject *sender);
    void setSignalConnection(QMetaObject::Connection connection) { m_signal = connection; }
    // Object the wait's connections and posted calls are bound to.
    QObject *context() const { return m_timer; }

    WaitResult result() const { return m_result; }
    std::exception_ptr error() const { return m_error; }

private:
    void onTimer();
    void resumeNow();
    void detach() noexcept;

    std::coroutine_handle<> m_handle;
    QTimer *m_timer = nullptr;
    QDeadlineTimer m_deadline;
    const int m_timeoutMs;
    const WaitResult::Kind m_timeoutResult;
    WaitResult m_result = WaitResult::Ready;
    std::exception_ptr m_error;
    bool m_settled = false;
    QMetaObject::Connection m_signal;
    QMetaObject::Connection m_senderGone;
    std::optional<std::stop_callback<std::function<void()>>> m_stopCallback;
};

class WaitAwaiterBase
{
public:
    WaitAwaiterBase(int timeoutMs, WaitResult::Kind timeoutResult, StopToken stop);
    WaitAwaiterBase(WaitAwaiterBase &&) noexcept = default;
    WaitAwaiterBase &operator=(WaitAwaiterBase &&) = delete;
    ~WaitAwaiterBase();

    WaitResult await_resume() const;

protected:
    bool stopRequested() const { return m_stop.stop_requested(); }
    void arm(std::coroutine_handle<> handle) { m_state->arm(handle, m_stop); }

    std::shared_ptr<WaitState> m_state;
    StopToken m_stop;
    std::optional<WaitResult> m_immediate;
};

class DelayAwaiter : public WaitAwaiterBase
{
public:
    DelayAwaiter(int ms, StopToken stop) : WaitAwaiterBase(ms < 0 ? 0 : ms, WaitResult::Ready, std::move(stop)) {}
    bool await_ready();
    void await_suspend(std::coroutine_handle<> handle) { arm(handle); }
};

template <typename Sender, typename Signal, typename Pred>
class SignalAwaiter;

template <typename Sender, typename SignalClass, typename... Args, typename Pred>
class SignalAwaiter<Sender, void (SignalClass::*)(Args...), Pred> : public WaitAwaiterBase
{
public:
    using Signal = void (SignalClass::*)(Args...);

    SignalAwaiter(const Sender *sender, Signal signal, std::optional<Pred> pred, int timeoutMs, StopToken stop)
        : WaitAwaiterBase(timeoutMs, WaitResult::TimedOut, std::move(stop))
        , m_sender(sender)
        , m_signal(signal)
        , m_pred(std::move(pred))
    {
    }

    bool await_ready()
    {
        if (stopRequested() || !m_sender)
            m_immediate = WaitResult::Cancelled;
        else if (conditionHoldsNow())
            m_immediate = WaitResult::Ready;
        return m_immediate.has_value();
    }

    void await_suspend(std::coroutine_handle<> handle)
    {
        arm(handle);
        m_state->watchSender(m_sender);
        const std::weak_ptr<WaitState> weak = m_state;
        auto pred = m_pred;
        m_state->setSignalConnection(QObject::connect(
            m_sender, m_signal, m_state->context(), [weak, pred](Args... args) mutable {
                const std::shared_ptr<WaitState> state = weak.lock();
                if (!state)
                    return;
                try {
                    if (!pred || callPred(*pred, args...))
                        state->settle(WaitResult::Ready, true);
                } catch (...) {
                    state->settleWithError(std::current_exception());
                }
            }));
    }

private:
    // A condition that reads no signal arguments can be checked before waiting.
    bool conditionHoldsNow()
    {
        if constexpr (std::is_invocable_r_v<bool, Pred &>)
            return m_pred && (*m_pred)();
        else
            return false;
    }

    template <typename P, typename... A>
    static bool callPred(P &pred, A &...args)
    {
        if constexpr (std::is_invocable_v<P &, A &...>)
            return pred(args...);
        else
            return pred();
    }

    QPointer<const Sender> m_sender;
    Signal m_signal;
    std::optional<Pred> m_pred;
};

struct AlwaysTrue
{
    bool operator()() const { return true; }
};

} // namespace task_detail

// Pauses for at least ms milliseconds (monotonic clock). Ready when the time
// has passed, Cancelled when stop was requested. A pause of 0 still lets the
// event loop run once.
task_detail::DelayAwaiter delayMs(int ms, StopToken stop = {});

// Waits for the next emission of signal. timeoutMs < 0: no time limit.
template <typename Sender, typename Signal>
auto waitFor(const Sender *sender, Signal signal, int timeoutMs, StopToken stop = {})
{
    return task_detail::SignalAwaiter<Sender, Signal, task_detail::AlwaysTrue>(
        sender, signal, std::nullopt, timeoutMs, std::move(stop));
}

// Waits until pred is true: checked at once (no wait when it already is), then
// at every emission of signal. pred takes no arguments or the signal's; it is
// called on the sender's emit, so keep it free of side effects beyond noting
// what it saw.
template <typename Sender, typename Signal, typename Pred>
auto waitUntil(const Sender *sender, Signal signal, Pred &&pred, int timeoutMs, StopToken stop = {})
{
    using Condition = std::decay_t<Pred>;
    // GCC 12 destroys a lambda made inside a co_await expression twice; that
    // is harmless only while it captures nothing that has a destructor.
    static_assert(std::is_lvalue_reference_v<Pred> || std::is_trivially_destructible_v<Condition>,
                  "capture only pointers, references and numbers in an inline condition, "
                  "or name the condition before the co_await");
    return task_detail::SignalAwaiter<Sender, Signal, Condition>(sender, signal, Condition(std::forward<Pred>(pred)),
                                                                 timeoutMs, std::move(stop));
}
