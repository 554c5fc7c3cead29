/*
 * Holds the out-of-line parts of Task: a readable text for an exception, and where control goes
 * when a coroutine reaches its final suspend point.
 */
#include "task.h"

#include <QtGlobal>

#include <exception>
#include <new>
#include <stdexcept>

QString describeException(const std::exception_ptr &error)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("unknown exception");
    }
}

namespace task_detail {

namespace {

void reportDone(const TaskDoneHandler &done, const std::exception_ptr &error) noexcept
{
    // reportDone is noexcept, so an exception thrown by the handler is caught and logged here
    // instead of ending the program.
    try {
        if (done) {
            done(error);
            return;
        }
        if (error)
            qCritical("A sequence ended with an error: %s", qPrintable(describeException(error)));
    } catch (...) {
        qCritical("The done handler of a sequence raised an error: %s",
                  qPrintable(describeException(std::current_exception())));
    }
}

} // namespace

std::coroutine_handle<> PromiseBase::finish() noexcept
{
    // An awaited Task resumes its parent by symmetric transfer; its result stays in the promise
    // for await_resume.
    if (continuation)
        return continuation;
    // The handler may destroy this frame: take what it needs first.
    const TaskDoneHandler done = std::move(onDone);
    const std::exception_ptr error = exception;
    reportDone(done, error);
    // Returns control to whoever last resumed the outermost Task.
    return std::noop_coroutine();
}

} // namespace task_detail
