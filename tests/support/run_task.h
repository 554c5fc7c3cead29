#pragma once

#include "task.h"

#include <QTest>

#include <optional>

// Runs a Task on this thread's event loop until it ends or the time is up.
// Yields its result, or nothing when it did not end in time.
template <typename T>
std::optional<T> runTask(Task<T> task, int timeoutMs = 30000)
{
    std::optional<T> result;
    auto wrapper = [](Task<T> inner, std::optional<T> *out) -> Task<> { *out = co_await std::move(inner); };
    Task<> outer = wrapper(std::move(task), &result);
    outer.start();
    (void)QTest::qWaitFor([&] { return outer.isDone(); }, timeoutMs);
    return result;
}

// The same for a Task without a result: true when it ended in time.
inline bool runTask(Task<> task, int timeoutMs = 30000)
{
    task.start();
    return QTest::qWaitFor([&] { return task.isDone(); }, timeoutMs);
}
