#pragma once

#include <QDeadlineTimer>
#include <QThread>

#include <functional>
#include <memory>
#include <vector>

// Runs body(0) .. body(count - 1) on as many threads at once and waits for
// them all; false when one has not ended within timeoutMs.
inline bool runOnThreads(int count, const std::function<void(int)> &body, int timeoutMs = 10000)
{
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < count; ++t)
        threads.emplace_back(QThread::create([&body, t] { body(t); }));
    for (auto &thread : threads)
        thread->start();
    const QDeadlineTimer deadline(timeoutMs);
    bool allEnded = true;
    for (auto &thread : threads)
        allEnded = thread->wait(deadline) && allEnded;
    return allEnded;
}
