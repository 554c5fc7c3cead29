#pragma once

#include <atomic>

// What other threads tell the main window: raised anywhere, read and cleared
// by the main window's 1000 ms status timer.
struct HandOverFlags
{
    std::atomic<bool> bolNeedSyncOut{false};      // outgoing mail waiting (local SMTP server)
    std::atomic<bool> bolNeedSyncIn{false};       // incoming mail waiting (protocol, RUN)
    std::atomic<bool> bolNeedStatusUpdate{false}; // message counts changed

    // Reads a flag and clears it in one step, so no raise between the two is lost.
    static bool take(std::atomic<bool> &flag) { return flag.exchange(false); }
};
