#pragma once

#include "local_session.h"

#include <QHash>
#include <QHostAddress>

// Failed logins per source address, shared by both local servers and every
// connection (all on the main thread). Each failure of an address is answered later than the
// one before it, the gaps doubling from 1 s up to 15 s, so a host can try only
// a handful of passwords a minute however many connections it opens. A burst
// of failures is logged twice at most: its first failure and the moment the
// answers begin to slow down. An address is forgotten after an hour without
// failures, or at once when it logs in.
class LoginThrottle
{
public:
    static constexpr qint64 kFirstDelayMs = 1000;
    static constexpr qint64 kMaxDelayMs = 15000;
    static constexpr qint64 kMemoryMs = 60LL * 60 * 1000;
    // A connection is closed after this many failed logins.
    static constexpr int kMaxFailuresPerConnection = 3;

    // How the log tells one failure: the first of a burst as the ordinary
    // error entry, the second as one entry saying the rest go unlogged.
    using Note = LoginGuard::FailureNote;

    struct Verdict
    {
        qint64 answerAtMs = 0; // when the failure may be answered (same clock as nowMs)
        Note note = Note::Entry;
    };

    // nowMs is a monotonic time in milliseconds.
    Verdict failed(const QHostAddress &address, qint64 nowMs);
    void succeeded(const QHostAddress &address);

    // The gap before the answer to an address's n-th failure (n from 1).
    static qint64 delayAfter(int failures);
    // One key per host: an IPv4 peer seen through an IPv6 socket is the IPv4 address.
    static QHostAddress hostOf(const QHostAddress &address);

private:
    struct Record
    {
        int failures = 0;
        qint64 lastFailureMs = 0;
        qint64 nextAnswerMs = 0;
    };
    void forgetStale(qint64 nowMs);

    // Kept bounded however many addresses fail: stale ones are dropped when it doubles.
    static constexpr qsizetype kSweepSize = 1024;

    QHash<QHostAddress, Record> m_records;
    qsizetype m_sweepAt = kSweepSize;
};
