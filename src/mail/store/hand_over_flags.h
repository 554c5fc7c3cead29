#pragma once

#include <QObject>

#include <atomic>

class HandOverFlags;

// One flag that another thread raises for the main window.
class HandOverFlag
{
public:
    explicit HandOverFlag(HandOverFlags &owner)
        : m_owner(owner)
    {
    }
    HandOverFlag(const HandOverFlag &) = delete;
    HandOverFlag &operator=(const HandOverFlag &) = delete;

    HandOverFlag &operator=(bool on)
    {
        store(on);
        return *this;
    }
    void store(bool on) { exchange(on); }
    // The value before; a raise of a cleared flag is told to the owner.
    bool exchange(bool on);
    bool load() const { return m_value.load(); }
    operator bool() const { return load(); }

private:
    HandOverFlags &m_owner;
    std::atomic<bool> m_value{false};
};

// What other threads tell the main window: raised anywhere, read and cleared
// (exchange(false), so no raise in between is lost) by the main window's
// 1000 ms status timer. The timer need not tick while nothing is raised: the
// first raise after a clear says so (raised()), on the raising thread.
class HandOverFlags : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    HandOverFlag bolNeedSyncOut{*this};      // outgoing mail waiting (local SMTP server)
    HandOverFlag bolNeedSyncIn{*this};       // incoming mail waiting (protocol, RUN)
    HandOverFlag bolNeedStatusUpdate{*this}; // message counts changed

    bool anyRaised() const { return bolNeedSyncOut || bolNeedSyncIn || bolNeedStatusUpdate; }

signals:
    void raised();
};

inline bool HandOverFlag::exchange(bool on)
{
    const bool before = m_value.exchange(on);
    if (on && !before)
        emit m_owner.raised();
    return before;
}
