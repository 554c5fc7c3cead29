/*
 * Keeps one process-wide handler in an atomic, and pass() calls it when one is set.
 */
#include "checkpoint.h"

#include <atomic>

namespace Checkpoint {

namespace {

std::atomic<Handler> g_handler{nullptr};

} // namespace

void setHandler(Handler handler)
{
    g_handler.store(handler);
}

void pass(const char *name)
{
    if (const Handler handler = g_handler.load())
        handler(name);
}

} // namespace Checkpoint
