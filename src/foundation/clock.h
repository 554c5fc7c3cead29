#pragma once

#include <QDateTime>

// The time source of pure logic; tests put a fake one in its place.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    // Milliseconds for measuring waits: never set back, whatever the wall
    // clock does. A clock that doesn't say otherwise counts its now().
    virtual qint64 monotonicMs() const;

    // The local wall clock.
    static const Clock &system();
};
