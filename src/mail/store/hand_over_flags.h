#pragma once

#include <atomic>

// What other threads tell the main window: raised anywhere, read and cleared
// (exchange(false), so no raise in between is lost) by the main window's
// 1000 ms status timer.
struct HandOverFlags
{
    std::atomic<bool> bolNeedSyncOut{false};      // outgoing mail waiting (local SMTP server)
    std::atomic<bool> bolNeedSyncIn{false};       // incoming mail waiting (protocol, RUN)
    std::atomic<bool> bolNeedStatusUpdate{false}; // message counts changed
};
