#pragma once

#include <QDateTime>

// The time source of pure logic; tests put a fake one in its place.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;

    // The local wall clock.
    static const Clock &system();
};
