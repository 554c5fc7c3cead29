#pragma once

#include "clock.h"
#include "local_session.h"

#include <QHash>
#include <QHostAddress>

#include <functional>

// The logins of the local servers' clients, per host, shared by both servers
// and every connection (all on the main thread).
//
// Once a host has failed to log in, its next login isn't even checked before
// the host's turn: 2, 4, 8, then 15 s after the answer before, whichever
// connection it comes on. So a right password that comes early waits just
// like a wrong one, a login whose client leaves before its turn is never
// checked, and a host learns a handful of answers a minute however many
// connections it opens and however little it waits for them. A host's first
// failure is answered after 1 s.
//
// All hosts but this machine together take turns as well, one login every
// 2 s while any of them has failed within the hour, so that guesses spread
// over many addresses are bounded too. This machine, whichever loopback
// address it uses, is one host and never waits for the others.
//
// A burst of failures is logged twice at most: its first failure and the
// moment the answers begin to slow down. A host is forgotten after an hour
// without failures, or at once when it logs in.
class LoginThrottle
{
public:
    static constexpr qint64 kFirstDelayMs = 1000;
    static constexpr qint64 kMaxDelayMs = 15000;
    // Between two logins of all other hosts together, once one of them has failed.
    static constexpr qint64 kOtherHostsGapMs = 2000;
    static constexpr qint64 kMemoryMs = 60LL * 60 * 1000;
    // A connection is closed after this many failed logins.
    static constexpr int kMaxFailuresPerConnection = 3;

    // How the log tells one failure: the first of a burst as the ordinary
    // error entry, the second as one entry saying the rest go unlogged.
    using Note = LoginGuard::FailureNote;
    using SameMachine = std::function<bool(const QHostAddress &)>;

    struct Verdict
    {
        qint64 answerAtMs = 0; // when the answer is due (on nowMs()'s scale)
        Note note = Note::Entry;
    };

    explicit LoginThrottle(const Clock &clock = Clock::system());

    // The throttle's time: a monotonic count of milliseconds.
    qint64 nowMs() const { return m_clock.monotonicMs(); }
    // When a login of the client at address may be checked: nowMs() when it may be at once.
    qint64 turnAt(const QHostAddress &address) const;
    // A login of the client at address was checked now, at its turn: when
    // the answer is due and how the log tells a failure.
    Verdict judged(const QHostAddress &address, bool succeeded);

    // Which clients are this machine's own: those on a loopback address,
    // unless a test says otherwise (so that 127.0.0.2 and up can stand for
    // other hosts of the LAN).
    bool isSameMachine(const QHostAddress &address) const;
    void setSameMachine(SameMachine isSameMachine);
    static bool onLoopback(const QHostAddress &address);

    // The gap before the answer to a host's n-th failure (n from 1).
    static qint64 delayAfter(int failures);
    // One key per host: an IPv4 peer seen through an IPv6 socket is the IPv4 address.
    static QHostAddress hostOf(const QHostAddress &address);

private:
    struct Record
    {
        int failures = 0;
        qint64 lastFailureMs = 0;
        qint64 nextTurnMs = 0;
    };
    // The record's failures are recent enough to count.
    static bool remembers(const Record &record, qint64 nowMs);
    // The host's key: this machine is one host.
    QHostAddress keyOf(const QHostAddress &address) const;
    void forgetStale(qint64 nowMs);

    // Kept bounded however many addresses fail: stale ones are dropped when it doubles.
    static constexpr qsizetype kSweepSize = 1024;

    const Clock &m_clock;
    SameMachine m_isSameMachine = &LoginThrottle::onLoopback;
    QHash<QHostAddress, Record> m_records;
    // Every host but this machine, together.
    Record m_otherHosts;
    qsizetype m_sweepAt = kSweepSize;
};
