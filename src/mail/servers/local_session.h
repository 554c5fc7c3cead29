#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <memory>

class ProgramLog;

// The transport's side of a session's logins: it says when the client's
// host may have a login checked, throttles its failures and says how the log
// should tell each one.
class LoginGuard
{
public:
    enum class FailureNote : quint8 { Entry, BurstBegins, Quiet };

    virtual ~LoginGuard() = default;
    // A login may be checked now; otherwise the session waits until the
    // transport gives it the host's turn (LocalSession::takeLoginTurn).
    virtual bool mayCheckLogin() = 0;
    virtual FailureNote loginFailed() = 0;
    virtual void loginSucceeded() = 0;
    // The client's address as the log shows it.
    virtual QString peerText() const = 0;
};

// One connection of a local mail server as pure logic: bytes in, replies out.
// The transport writes what it returns and closes the connection once the
// session has finished; tests drive a session directly.
//
// The transport serves every connection on the main thread, beside the poll
// tick, and a reply may be long (a message of megabytes, a listing of
// thousands of messages): feed() only keeps the client's bytes, produce()
// answers them a piece at a time, and hasWork() says that produce() has more
// to give without more input. receive() does it all at once.
class LocalSession
{
public:
    virtual ~LocalSession() = default;

    // The connection opened: the greeting to send.
    virtual QByteArray greeting() = 0;
    // Bytes from the client (any split), kept until produce() answers them.
    virtual void feed(QByteArrayView bytes) = 0;
    // Answers what was fed, stopping once about `budget` bytes of replies
    // (or of a long reply's work) are done; the replies, possibly none.
    virtual QByteArray produce(qsizetype budget) = 0;
    // produce() has more to give without more input.
    virtual bool hasWork() const = 0;
    // Bytes from the client; every reply they call for, however long.
    QByteArray receive(QByteArrayView bytes);
    // The session wants the connection closed once its replies are written.
    virtual bool finished() const = 0;
    // An answer is still to come from elsewhere (setWakeUp tells when): the
    // transport reads no more input meanwhile, so a client that floods
    // while it waits costs no memory.
    virtual bool awaitingAnswer() const { return false; }
    // The connection is gone, by either side; called once.
    virtual void connectionClosed() = 0;

    // Whether the client must log in to be served at all; the transport
    // closes a connection that hasn't done so in time.
    virtual bool loginRequired() const { return true; }
    bool loggedIn() const { return m_loginSucceeded; }
    int failedLogins() const { return m_failedLogins; }
    // Commands (or whole messages) taken so far: a client that completes
    // none is idle however many bytes it sends.
    qint64 completedInputs() const { return m_completedInputs; }
    // With a guard set, after a failed login the session takes no more input
    // until the transport, having answered when its guard chose, releases it.
    bool inputHeld() const { return m_inputHeld; }
    void releaseInput() { m_inputHeld = false; }
    // A login waits for its host's turn, input held meanwhile.
    bool loginWaiting() const { return bool(m_waitingLogin); }
    // The host's turn has come: checks the waiting login; the replies.
    QByteArray takeLoginTurn();
    // The guard outlives the session.
    void setLoginGuard(LoginGuard *guard) { m_guard = guard; }
    // Called (on the session's thread) when the session has new work without
    // new input: an answer it waited for has come.
    void setWakeUp(std::function<void()> wakeUp) { m_wakeUp = std::move(wakeUp); }

protected:
    // Checks a login by check() (which returns the replies) now, or holds
    // input and checks it at the host's turn when the guard says so.
    QByteArray checkLoginInTurn(std::function<QByteArray()> check);
    // A login was refused: logs "<prefix>: Authentication for <user> failed!"
    // as the guard decides (once per burst) and holds further input.
    void noteLoginFailure(ProgramLog &log, const QString &prefix, const QString &user);
    void noteLoginSuccess();
    void countCompletedInput() { ++m_completedInputs; }
    void wakeUp() const
    {
        if (m_wakeUp)
            m_wakeUp();
    }

private:
    LoginGuard *m_guard = nullptr;
    std::function<QByteArray()> m_waitingLogin;
    std::function<void()> m_wakeUp;
    bool m_loginSucceeded = false;
    bool m_inputHeld = false;
    int m_failedLogins = 0;
    qint64 m_completedInputs = 0;
};

// A reply made a piece at a time (a message, a listing that reads every
// message): the session holds further input until it is complete.
class LongReply
{
public:
    enum class Step : quint8 {
        More,
        Done,
        // The reply can't be completed (its message file broke off): the
        // connection closes, so the client never takes it for complete.
        Broken,
    };

    virtual ~LongReply() = default;
    // Appends the next part, doing about `budget` bytes of work (at least one step).
    virtual Step next(QByteArray &out, qsizetype budget) = 0;
};

// A session of command lines ended by CR LF (or LF), as POP3 and SMTP read
// them: takes them one by one from what arrived, however it was split, and
// ends the connection at a line longer than any command.
class CommandLineSession : public LocalSession
{
public:
    void feed(QByteArrayView bytes) final;
    QByteArray produce(qsizetype budget) final;
    bool hasWork() const final;
    bool finished() const final { return m_finished; }
    // A reply is still awaited (see awaitAnswer).
    bool awaitingAnswer() const final { return m_awaitingAnswer; }

protected:
    CommandLineSession(qsizetype maxLineLength, QByteArray tooLongReply);

    // One command line, without its line end; the replies.
    virtual QByteArray handleLine(const QByteArray &line) = 0;
    // Input that isn't command lines (SMTP's message after DATA): while this
    // says so, takeOtherInput() gets the input instead, takes from its front
    // what it wants and adds its replies; false while it waits for more.
    virtual bool readingOtherInput() const { return false; }
    virtual bool takeOtherInput(QByteArray &input, QByteArray &replies);
    // The rest of the reply of the line being handled follows what
    // handleLine() returns, a piece at a time.
    void continueWith(std::unique_ptr<LongReply> reply) { m_longReply = std::move(reply); }
    // Close once the replies are written.
    void finish() { m_finished = true; }
    // The reply to what was just handled comes later (answerLater): no more
    // input is taken until it has.
    void awaitAnswer() { m_awaitingAnswer = true; }
    void answerLater(const QByteArray &reply);

private:
    // Answers the next complete command (or other input); false when none is complete.
    bool takeNext(QByteArray &replies);

    const qsizetype m_maxLineLength;
    const QByteArray m_tooLongReply;
    QByteArray m_input;
    // m_input may hold a complete command not answered yet.
    bool m_inputWaiting = false;
    std::unique_ptr<LongReply> m_longReply;
    bool m_awaitingAnswer = false;
    QByteArray m_lateAnswer; // given, not yet produced
    bool m_finished = false;
};
