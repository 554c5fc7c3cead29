/*
 * Supplies one static system clock whose monotonicMs() counts a steady clock.
 */
#include "clock.h"

#include <chrono>

namespace {

class SystemClock final : public Clock
{
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    qint64 monotonicMs() const override
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
};

} // namespace

qint64 Clock::monotonicMs() const
{
    // The default for clocks that don't override it; it moves back whenever now() does.
    return now().toMSecsSinceEpoch();
}

const Clock &Clock::system()
{
    static const SystemClock clock;
    return clock;
}
