#include "login_throttle.h"

#include <algorithm>

qint64 LoginThrottle::delayAfter(int failures)
{
    if (failures < 1)
        return 0;
    const int doublings = std::min(failures - 1, 4); // 1, 2, 4, 8 s, then the ceiling
    return std::min(kFirstDelayMs << doublings, kMaxDelayMs);
}

QHostAddress LoginThrottle::hostOf(const QHostAddress &address)
{
    bool isIpv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIpv4);
    return isIpv4 ? QHostAddress(ipv4) : address;
}

LoginThrottle::Verdict LoginThrottle::failed(const QHostAddress &address, qint64 nowMs)
{
    forgetStale(nowMs);
    Record &record = m_records[hostOf(address)];
    if (record.failures > 0 && nowMs - record.lastFailureMs > kMemoryMs)
        record = Record();
    ++record.failures;
    record.lastFailureMs = nowMs;
    // Answers of one address come one after the other, whichever connection asked.
    record.nextAnswerMs = std::max(record.nextAnswerMs, nowMs) + delayAfter(record.failures);
    Verdict verdict;
    verdict.answerAtMs = record.nextAnswerMs;
    verdict.note = record.failures == 1 ? Note::Entry : record.failures == 2 ? Note::BurstBegins : Note::Quiet;
    return verdict;
}

void LoginThrottle::succeeded(const QHostAddress &address)
{
    m_records.remove(hostOf(address));
}

void LoginThrottle::forgetStale(qint64 nowMs)
{
    if (m_records.size() < m_sweepAt)
        return;
    m_records.removeIf([nowMs](const auto &entry) { return nowMs - entry.value().lastFailureMs > kMemoryMs; });
    m_sweepAt = std::max(kSweepSize, m_records.size() * 2);
}
