/*
 * Keeps one process-wide watcher in an atomic pointer. reached calls it when it is set and
 * otherwise does nothing.
 */
#include "step_watch.h"

#include <atomic>

namespace StepWatch {

namespace {

std::atomic<Watcher> g_watcher{nullptr};

} // namespace

void setWatcher(Watcher watcher)
{
    g_watcher.store(watcher);
}

void reached(const char *step)
{
    if (const Watcher watcher = g_watcher.load(std::memory_order_relaxed))
        watcher(step);
}

} // namespace StepWatch
