#pragma once

#include <QString>

#include <coroutine>
#include <exception>
#include <functional>
#include <optional>
#include <stop_token>
#include <utility>

// Task: the coroutine type of every sequence that pauses (modem start-up,
// RUN/STOP, radio start, the poll machine). The code reads like the steps it
// performs, and nothing pumps events while it waits.
//
//   Task<> ModemSession::runStart(StopToken stop)
//   {
//       SendTermCmd("VER #");
//       const WaitResult paused = co_await delayMs(100, stop);
//       if (!paused)                                    // elapsed, or cancelled
//           co_return;
//       const WaitResult r = co_await waitUntil(&m_link, &ModemLink::answer,
//           [this] { return m_answer.contains("VER"); }, 2000, stop);
//       if (r.cancelled())
//           co_return;
//       const bool ok = co_await identifyModem(stop);   // a sub-sequence: Task<bool>
//       ...
//   }
//
// Rules:
// - A Task is lazy and owns its coroutine frame. Nested Tasks start when they
//   are awaited; the outermost one is started by its owner, normally through a
//   TaskRunner member (task_runner.h) that also keeps the stop source.
// - Pass the StopToken down to every wait. Once stop is requested, the pending
//   wait resumes with WaitResult::Cancelled (on the event loop, never inside
//   request_stop()), and every later wait returns Cancelled at once.
// - Destroying a Task that has not finished destroys its frame: its locals are
//   destroyed, its pending waits are disarmed and it never resumes. So an
//   owner that holds the Task (or TaskRunner) as a member cancels it by being
//   destroyed. Declare that member after everything the coroutine uses, so it
//   goes first.
// - Never destroy or restart a Task from inside its own coroutine; a done
//   handler (start()) may do so.
// - An exception that leaves a nested Task is rethrown where it is awaited; one
//   that leaves the outermost Task is handed to the done handler (or, without
//   one, written to the Qt message log). Nothing reaches the event loop.
// - Tasks live on one thread: the thread that starts them, which needs a
//   running Qt event loop (the main thread in the program).
// - GCC 12 destroys twice a lambda or a braced aggregate that is created inside
//   a co_await expression. Inside co_await, let lambdas capture only pointers,
//   references and numbers (waitUntil() checks this), and name anything else
//   in a local variable first.
// - GCC 12 at -O2 can lose an awaited Task (it never starts, the caller waits
//   forever) when the co_await stands in an if condition, in a co_return or in
//   a switch case: the compiler's hidden variable for it is misplaced in the
//   frame. Name every awaited result in a local first, and pick among Tasks
//   with if/else or in a plain function:
//       const bool sent = co_await sendLine(text, stop);   // not: if (!co_await ...)
//       if (!sent)
//           co_return false;

using StopToken = std::stop_token;
using StopSource = std::stop_source;

template <typename T = void>
class Task;

// Called once when an outermost Task ends: null, or the exception that ended it.
using TaskDoneHandler = std::function<void(std::exception_ptr)>;

// A readable text for an exception caught from a Task.
QString describeException(const std::exception_ptr &error);

namespace task_detail {

struct PromiseBase
{
    std::coroutine_handle<> continuation;
    std::exception_ptr exception;
    TaskDoneHandler onDone;

    struct FinalAwaiter
    {
        bool await_ready() const noexcept { return false; }
        template <typename Promise>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> h) noexcept
        {
            return h.promise().finish();
        }
        void await_resume() const noexcept {}
    };

    std::suspend_always initial_suspend() const noexcept { return {}; }
    FinalAwaiter final_suspend() const noexcept { return {}; }
    void unhandled_exception() noexcept { exception = std::current_exception(); }

    // Where control goes when the coroutine has ended: back to the awaiting
    // parent, or (outermost Task) to the done handler. The handler may destroy
    // this frame, so nothing of it is touched after the call.
    std::coroutine_handle<> finish() noexcept;
};

template <typename T>
struct Promise : PromiseBase
{
    std::optional<T> value;

    Task<T> get_return_object() noexcept;
    template <typename U>
    void return_value(U &&v)
    {
        value.emplace(std::forward<U>(v));
    }
    T takeResult()
    {
        if (exception)
            std::rethrow_exception(exception);
        return std::move(*value);
    }
};

template <>
struct Promise<void> : PromiseBase
{
    Task<void> get_return_object() noexcept;
    void return_void() const noexcept {}
    void takeResult() const
    {
        if (exception)
            std::rethrow_exception(exception);
    }
};

} // namespace task_detail

template <typename T>
class [[nodiscard]] Task
{
public:
    using promise_type = task_detail::Promise<T>;
    using Handle = std::coroutine_handle<promise_type>;

    Task() = default;
    explicit Task(Handle h) noexcept : m_handle(h) {}
    Task(Task &&other) noexcept : m_handle(std::exchange(other.m_handle, {})) {}
    Task &operator=(Task &&other) noexcept
    {
        if (this != &other) {
            reset();
            m_handle = std::exchange(other.m_handle, {});
        }
        return *this;
    }
    Task(const Task &) = delete;
    Task &operator=(const Task &) = delete;
    ~Task() { reset(); }

    bool isValid() const noexcept { return bool(m_handle); }
    // Started (or awaited) and not yet at its end.
    bool isRunning() const noexcept { return m_handle && m_started && !m_handle.done(); }
    bool isDone() const noexcept { return m_handle && m_handle.done(); }
    // The exception that ended a finished Task, if any.
    std::exception_ptr error() const noexcept
    {
        return isDone() ? m_handle.promise().exception : std::exception_ptr();
    }

    // Runs the outermost Task up to its first wait; onDone runs when it ends.
    void start(TaskDoneHandler onDone = {})
    {
        if (!m_handle || m_started)
            return;
        m_started = true;
        m_handle.promise().onDone = std::move(onDone);
        m_handle.resume();
    }

    // Destroys the frame: a running coroutine stops where it waits.
    void reset() noexcept
    {
        if (m_handle)
            std::exchange(m_handle, {}).destroy();
        m_started = false;
    }

    // co_await on a Task runs it as a sub-sequence and yields its result.
    auto operator co_await() && noexcept
    {
        struct Awaiter
        {
            Handle handle;
            bool await_ready() const noexcept { return !handle || handle.done(); }
            std::coroutine_handle<> await_suspend(std::coroutine_handle<> parent) noexcept
            {
                handle.promise().continuation = parent;
                return handle;
            }
            T await_resume() { return handle.promise().takeResult(); }
        };
        m_started = true;
        return Awaiter{m_handle};
    }

private:
    Handle m_handle;
    bool m_started = false;
};

namespace task_detail {

template <typename T>
Task<T> Promise<T>::get_return_object() noexcept
{
    return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}

inline Task<void> Promise<void>::get_return_object() noexcept
{
    return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}

} // namespace task_detail
