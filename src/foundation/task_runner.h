#pragma once

#include "task.h"

#include <functional>

// Holds the outermost Task of an owner together with its stop source. Make it
// a member of the owner, declared after everything the coroutine uses: the
// owner's destruction then destroys the coroutine before anything it touches.
//
//   class RunStop : public QObject {
//       Task<> runSequence(StopToken stop);
//       ...
//       TaskRunner m_run;   // last
//   };
//   m_run.start([this](StopToken stop) { return runSequence(stop); },
//               [this](std::exception_ptr e) { if (e) log(describeException(e)); });
//   m_run.requestStop();    // STOP: the current wait resumes as Cancelled
class TaskRunner
{
public:
    using Body = std::function<Task<>(StopToken)>;

    TaskRunner() = default;
    TaskRunner(const TaskRunner &) = delete;
    TaskRunner &operator=(const TaskRunner &) = delete;
    ~TaskRunner() = default;

    // Ends any earlier run (without resuming it), then starts body with a fresh
    // stop token. onDone runs when the new run ends; it may start another one.
    // The runner keeps body alive while it runs, so body may itself be a
    // capturing lambda coroutine.
    void start(const Body &body, TaskDoneHandler onDone = {});
    // Asks the running sequence to stop: its pending wait and every later one
    // resumes as Cancelled, so it can still carry out its closing steps.
    void requestStop() { m_stop.request_stop(); }
    bool stopRequested() const { return m_stop.stop_requested(); }
    // Destroys the running sequence at once; it never resumes. Not from inside it.
    void abort() { m_task.reset(); }
    bool isRunning() const { return m_task.isRunning(); }

private:
    StopSource m_stop;
    Body m_body;
    Task<> m_task;
};
