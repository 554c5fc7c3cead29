#pragma once

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <functional>

// How long a server gives a caller that holds its only link without going
// on. The time counts from the last progress: the step moving on, this
// station's own bytes going out, a block of a logged-in caller arriving, the
// caller's text in the chat. A
// caller that has not logged in gets less time than one that has. When the
// time is up the owner ends the step with its error answer and the link
// after it; a caller that keeps the link even then (it never hands it over,
// so the answer can't go out) loses it hard once the leave time is up too.
//
// Pure logic on a clock the owner gives (tests move it by hand and call
// check()); the tick only calls check(). Main thread.
class PeerDeadline : public QObject
{
    Q_OBJECT

public:
    // What the session waits for now.
    enum class Wait { Nothing, Admission, Peer };

    static constexpr int kAdmissionLimitMs = 90000; // before the login is accepted
    static constexpr int kPeerLimitMs = 300000;     // a logged-in caller
    static constexpr int kLeaveLimitMs = 20000;     // from the error answer to the hard end
    static constexpr int kTickMs = 1000;

    explicit PeerDeadline(std::function<QDateTime()> now, QObject *parent = nullptr);

    void setWaitCheck(std::function<Wait()> check) { m_wait = std::move(check); }
    // The time is up: the owner answers and closes the link.
    void setExpiredHandler(std::function<void(qint64 waitedMs)> handler) { m_expired = std::move(handler); }
    // The link is still up the leave time after that: the owner ends it hard.
    void setLeaveHandler(std::function<void()> handler) { m_leave = std::move(handler); }
    void setLimits(int admissionMs, int peerMs, int leaveMs);

    // A session starts or ends: the tick runs only in between.
    void start();
    void stop();
    bool running() const { return m_tick.isActive(); }
    // The session went on: the time counts from now.
    void progress();
    // The tick: ends what has waited too long.
    void check();
    // The owner gave an error answer of its own and ends the link: from now
    // on only the leave time is left.
    void answered();
    // The time is up and the link is being ended.
    bool expired() const { return m_expiredAt.isValid(); }

private:
    int limitMs(Wait wait) const { return wait == Wait::Admission ? m_admissionMs : m_peerMs; }

    std::function<QDateTime()> m_now;
    std::function<Wait()> m_wait;
    std::function<void(qint64)> m_expired;
    std::function<void()> m_leave;
    int m_admissionMs = kAdmissionLimitMs;
    int m_peerMs = kPeerLimitMs;
    int m_leaveMs = kLeaveLimitMs;
    QDateTime m_since;     // the last progress
    QDateTime m_expiredAt; // when the time ran out; invalid before
    bool m_leaveDone = false;
    QTimer m_tick;
};
