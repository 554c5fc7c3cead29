/*
 * Keeps one failure record per host key and one shared record for all hosts other than this
 * machine. From these it decides when a login may be checked and when a failure's answer is due.
 * judged() records each checked login and sets the next turns. turnAt() takes the later of the
 * host's turn and the shared turn. A record counts for an hour after its last failure;
 * forgetStale() removes stale ones once the table reaches its sweep size.
 */
#include "login_throttle.h"

#include <algorithm>

LoginThrottle::LoginThrottle(const Clock &clock)
    : m_clock(clock)
{
}

qint64 LoginThrottle::delayAfter(int failures)
{
    if (failures < 1)
        return 0;
    // The n-th failure's gap is 1 s doubled n-1 times, up to the ceiling. n=1 gives 1000, n=4
    // gives 8000, n=5 gives min(16000, 15000) = 15000; capping the shift keeps large n from
    // overflowing.
    const int doublings = std::min(failures - 1, 4); // 1, 2, 4, 8 s, then the ceiling
    return std::min(kFirstDelayMs << doublings, kMaxDelayMs);
}

QHostAddress LoginThrottle::hostOf(const QHostAddress &address)
{
    bool isIpv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIpv4);
    return isIpv4 ? QHostAddress(ipv4) : address;
}

bool LoginThrottle::onLoopback(const QHostAddress &address)
{
    return hostOf(address).isLoopback();
}

bool LoginThrottle::isSameMachine(const QHostAddress &address) const
{
    return m_isSameMachine(address);
}

void LoginThrottle::setSameMachine(SameMachine isSameMachine)
{
    m_isSameMachine = std::move(isSameMachine);
}

QHostAddress LoginThrottle::keyOf(const QHostAddress &address) const
{
    // A program on this machine could otherwise count as millions of hosts.
    return isSameMachine(address) ? QHostAddress(QHostAddress::LocalHost) : hostOf(address);
}

bool LoginThrottle::remembers(const Record &record, qint64 nowMs)
{
    // A record with no failures never counts; otherwise it counts until exactly kMemoryMs after
    // its last failure.
    return record.failures > 0 && nowMs - record.lastFailureMs <= kMemoryMs;
}

qint64 LoginThrottle::turnAt(const QHostAddress &address) const
{
    const qint64 now = nowMs();
    qint64 turn = now;
    const auto found = m_records.constFind(keyOf(address));
    if (found != m_records.constEnd() && remembers(*found, now))
        turn = std::max(turn, found->nextTurnMs);
    if (!isSameMachine(address) && remembers(m_otherHosts, now))
        turn = std::max(turn, m_otherHosts.nextTurnMs);
    return turn;
}

LoginThrottle::Verdict LoginThrottle::judged(const QHostAddress &address, bool succeeded)
{
    const qint64 now = nowMs();
    forgetStale(now);
    const QHostAddress key = keyOf(address);
    const bool otherHost = !isSameMachine(address);
    Record &record = m_records[key];
    const bool hostFailedBefore = remembers(record, now);
    const bool othersFailedBefore = otherHost && remembers(m_otherHosts, now);
    if (succeeded) {
        // Told at once: there is nothing left to hide from this host.
        m_records.remove(key);
        return {now, Note::Entry};
    }
    // A login that waited for its turn is answered at it, right or wrong.
    const qint64 answerAt = hostFailedBefore || othersFailedBefore ? now : now + kFirstDelayMs;
    if (!hostFailedBefore)
        record = Record();
    ++record.failures;
    record.lastFailureMs = now;
    record.nextTurnMs = answerAt + delayAfter(record.failures + 1);
    if (otherHost) {
        if (!othersFailedBefore)
            m_otherHosts = Record();
        ++m_otherHosts.failures;
        m_otherHosts.lastFailureMs = now;
        m_otherHosts.nextTurnMs = answerAt + kOtherHostsGapMs;
    }
    Verdict verdict;
    verdict.answerAtMs = answerAt;
    // Failures 1 and 2 give a burst's only two log entries; every later failure stays quiet.
    verdict.note = record.failures == 1 ? Note::Entry : record.failures == 2 ? Note::BurstBegins : Note::Quiet;
    return verdict;
}

void LoginThrottle::forgetStale(qint64 nowMs)
{
    if (m_records.size() < m_sweepAt)
        return;
    m_records.removeIf([nowMs](const auto &entry) { return !remembers(entry.value(), nowMs); });
    // The next sweep comes when the table doubles what survived, never below 1024: 700 survivors
    // set it to 1400.
    m_sweepAt = std::max(kSweepSize, m_records.size() * 2);
}
