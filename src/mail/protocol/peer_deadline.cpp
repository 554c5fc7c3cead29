/*
 * Times the caller on a server in two stages: each check(), from the one-second tick or called by
 * hand, expires the deadline once the time since the last progress reaches the limit of what the
 * session waits for; after that, it calls the leave handler once, when the leave time has passed
 * as well.
 */
#include "peer_deadline.h"

PeerDeadline::PeerDeadline(std::function<QDateTime()> now, QObject *parent)
    : QObject(parent)
    , m_now(std::move(now))
{
    m_tick.setInterval(kTickMs);
    connect(&m_tick, &QTimer::timeout, this, &PeerDeadline::check);
}

void PeerDeadline::setLimits(int admissionMs, int peerMs, int leaveMs)
{
    m_admissionMs = admissionMs;
    m_peerMs = peerMs;
    m_leaveMs = leaveMs;
}

void PeerDeadline::start()
{
    if (m_tick.isActive())
        return;
    m_expiredAt = QDateTime();
    m_leaveDone = false;
    progress();
    m_tick.start();
}

void PeerDeadline::stop()
{
    m_tick.stop();
    m_expiredAt = QDateTime();
    m_leaveDone = false;
}

void PeerDeadline::progress()
{
    m_since = m_now();
}

void PeerDeadline::answered()
{
    if (!running() || expired())
        return;
    m_expiredAt = m_now();
    m_leaveDone = false;
}

void PeerDeadline::check()
{
    const QDateTime now = m_now();
    if (expired()) {
        if (!m_leaveDone && m_expiredAt.msecsTo(now) >= m_leaveMs) {
            m_leaveDone = true;
            if (m_leave)
                m_leave();
        }
        return;
    }
    const Wait wait = m_wait ? m_wait() : Wait::Nothing;
    if (wait == Wait::Nothing) {
        // A worker of the session runs: the caller waits for this station.
        m_since = now;
        return;
    }
    const qint64 waited = m_since.msecsTo(now);
    // With the admission limit of 90000 ms, a check 90 s after the last progress expires it, and
    // one at 89.999 s does not.
    if (waited < limitMs(wait))
        return;
    m_expiredAt = now;
    if (m_expired)
        m_expired(waited);
}
