/*
 * Handles logins for every session and runs the input loop for command-line sessions. feed() only
 * stores bytes in m_input. produce() loops over four things: it sends any late answer first, then
 * moves a pending long reply on, then takes the next complete line or other input for
 * handleLine(). It stops at the budget, when no input is complete, or while input is held or an
 * answer is awaited. If the guard refuses a login, checkLoginInTurn() parks the check for
 * takeLoginTurn(), and a failed login holds input.
 */
#include "local_session.h"

#include "program_log.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

namespace {

// The next complete line (up to LF) from the front of input, without its
// CR LF or LF; nothing while it is still incomplete.
std::optional<QByteArray> takeLine(QByteArray &input)
{
    const qsizetype end = input.indexOf('\n');
    // With no LF yet, the bytes stay in input, so a command split across several feed() calls is
    // answered once it is whole.
    if (end < 0)
        return std::nullopt;
    QByteArray line = input.left(end);
    input.remove(0, end + 1);
    // Only a CR right before the LF is dropped, so "A\rB\n" keeps its inner CR.
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

} // namespace

QByteArray LocalSession::receive(QByteArrayView bytes)
{
    feed(bytes);
    QByteArray replies;
    // Unlimited budget, looping while hasWork(): a long reply that answers More after each piece
    // is drained fully before returning.
    do
        replies += produce(std::numeric_limits<qsizetype>::max());
    while (hasWork());
    return replies;
}

QByteArray LocalSession::checkLoginInTurn(std::function<QByteArray()> check)
{
    if (!m_guard || m_guard->mayCheckLogin())
        return check();
    // The caller gets no reply yet. Holding input keeps produce() from taking more commands until
    // takeLoginTurn() runs the stored check.
    m_waitingLogin = std::move(check);
    m_inputHeld = true;
    return {};
}

QByteArray LocalSession::takeLoginTurn()
{
    // Clearing the stored check first means a call with nothing waiting returns empty and leaves
    // input held as it was.
    const std::function<QByteArray()> check = std::exchange(m_waitingLogin, {});
    if (!check)
        return {};
    m_inputHeld = false;
    return check();
}

void LocalSession::noteLoginFailure(ProgramLog &log, const QString &prefix, const QString &user)
{
    ++m_failedLogins;
    // Only a transport with a guard answers later and releases the input.
    m_inputHeld = m_guard != nullptr;
    // Without a guard, every failure is logged as an entry. With a guard, the guard picks Entry,
    // BurstBegins (naming the peer) or nothing.
    switch (m_guard ? m_guard->loginFailed() : LoginGuard::FailureNote::Entry) {
    case LoginGuard::FailureNote::Entry:
        log.AddLogError(QStringLiteral("%1: Authentication for %2 failed!").arg(prefix, user));
        break;
    case LoginGuard::FailureNote::BurstBegins:
        log.AddLogAdvice(QStringLiteral("%1: Repeated failed logins from %2: answers are delayed, "
                                        "further failures are not logged")
                             .arg(prefix, m_guard->peerText()));
        break;
    case LoginGuard::FailureNote::Quiet:
        break;
    }
}

void LocalSession::noteLoginSuccess()
{
    m_loginSucceeded = true;
    if (m_guard)
        m_guard->loginSucceeded();
}

CommandLineSession::CommandLineSession(qsizetype maxLineLength, QByteArray tooLongReply)
    : m_maxLineLength(maxLineLength)
    , m_tooLongReply(std::move(tooLongReply))
{
}

bool CommandLineSession::takeOtherInput(QByteArray &, QByteArray &)
{
    return false;
}

void CommandLineSession::feed(QByteArrayView bytes)
{
    if (m_finished || bytes.isEmpty())
        return;
    m_input.append(bytes);
    m_inputWaiting = true;
}

bool CommandLineSession::hasWork() const
{
    // A pending late answer or long reply counts as no work while input is held or an answer is
    // awaited.
    if (m_finished || inputHeld())
        return false;
    if (m_awaitingAnswer)
        return false;
    return !m_lateAnswer.isEmpty() || m_longReply || m_inputWaiting;
}

void CommandLineSession::answerLater(const QByteArray &reply)
{
    m_lateAnswer += reply;
    m_awaitingAnswer = false;
    wakeUp();
}

QByteArray CommandLineSession::produce(qsizetype budget)
{
    QByteArray replies;
    for (;;) {
        // An answer given later goes out before anything that came after it.
        replies += std::exchange(m_lateAnswer, {});
        if (m_finished || inputHeld() || m_awaitingAnswer)
            break;
        if (m_longReply) {
            // The long reply gets whatever budget is left, but at least 1, so it always advances:
            // a budget of 4096 with 5000 bytes already produced gives it 1.
            const LongReply::Step step = m_longReply->next(replies, std::max<qsizetype>(budget - replies.size(), 1));
            if (step == LongReply::Step::More)
                break; // its next piece at the next call
            m_longReply.reset();
            if (step == LongReply::Step::Broken)
                m_finished = true;
            continue;
        }
        // This is checked only before a new command, so the replies to a single line may go past
        // the budget.
        if (replies.size() >= budget)
            break;
        // No complete input is left; clearing the flag keeps hasWork() false until feed() adds
        // bytes.
        if (!takeNext(replies)) {
            m_inputWaiting = false;
            break;
        }
    }
    return replies;
}

bool CommandLineSession::takeNext(QByteArray &replies)
{
    if (readingOtherInput()) {
        if (!takeOtherInput(m_input, replies))
            return false;
        countCompletedInput();
        return true;
    }
    const qsizetype end = m_input.indexOf('\n');
    // end is the line's length without its LF. With a limit of 512, either a 513-byte line or 513
    // buffered bytes with no LF ends the session.
    if (end > m_maxLineLength || (end < 0 && m_input.size() > m_maxLineLength)) {
        // No command is that long: the client is not speaking the protocol.
        replies += m_tooLongReply;
        m_input.clear();
        m_finished = true;
        return false;
    }
    const std::optional<QByteArray> line = takeLine(m_input);
    if (!line)
        return false;
    countCompletedInput();
    replies += handleLine(*line);
    return true;
}
