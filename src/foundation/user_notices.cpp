/*
 * Turns notices into signals for the windows, and runs yes/no questions as coroutine waits.
 * MyShowConfirmType registers an id, emits confirmRequested, then waits on confirmAnswered until
 * answerConfirm() has stored an answer for that id. m_pending and m_answers are shared by the
 * asker and answerConfirm(), and a scope guard removes the id from both however the wait ends.
 */
#include "user_notices.h"

#include "task_waits.h"

#include <QMetaMethod>
#include <QPointer>
#include <QScopeGuard>

UserNotices::UserNotices(QObject *parent)
    : QObject(parent)
{
}

void UserNotices::MyShowError(const QString &text)
{
    emit notice(mdtError, text, QString());
}

void UserNotices::MyShowInfo(const QString &text)
{
    emit notice(mdtInfo, text, QString());
}

void UserNotices::MyShowInfoDetails(const QString &text, const QString &details)
{
    emit notice(mdtInfo, text, details);
}

void UserNotices::ShowSmartMsg(const QString &text)
{
    emit smartMsg(text);
}

void UserNotices::ShowSmartConMsg(const QString &line1, const QString &line2, const QString &line3)
{
    emit smartConMsg(line1, line2, line3);
}

void UserNotices::Beep()
{
    emit beep();
}

Task<int> UserNotices::MyShowConfirm(QString text, StopToken stop)
{
    const int answer = co_await MyShowConfirmType(std::move(text), mdtConfirm, std::move(stop));
    co_return answer;
}

Task<int> UserNotices::MyShowConfirmType(QString text, quint8 dialogType, StopToken stop)
{
    // The wait below has no time limit, so without a receiver it could never end.
    if (!isSignalConnected(QMetaMethod::fromSignal(&UserNotices::confirmRequested)) || stop.stop_requested())
        co_return mrEsc;
    const quint64 id = m_nextId++;
    // The object may be destroyed while the coroutine is suspended.
    const QPointer<UserNotices> self(this);
    // Forgets the question however the wait ends, the frame's destruction included.
    const auto forget = qScopeGuard([self, id] {
        if (self) {
            self->m_pending.remove(id);
            self->m_answers.remove(id);
        }
    });
    m_pending.insert(id);
    emit confirmRequested(id, dialogType, text);
    // The answer may already be there: a window can answer inside the emit.
    // The condition only runs while this object lives: it is the sender.
    const WaitResult r = co_await waitUntil(
        this, &UserNotices::confirmAnswered, [this, id] { return m_answers.contains(id); }, -1, stop);
    // A destroyed sender ends the wait as Cancelled, and its members must no longer be read.
    if (!self)
        co_return mrEsc;
    // Tells the windows to close a question nobody waits for any more.
    if (!r) {
        emit confirmWithdrawn(id);
        co_return mrEsc;
    }
    co_return m_answers.value(id, mrEsc);
}

void UserNotices::answerConfirm(quint64 id, int result)
{
    // Answers for unknown, withdrawn or already answered ids are dropped, so a late or duplicate
    // answer changes nothing.
    if (!m_pending.contains(id) || m_answers.contains(id))
        return;
    m_answers.insert(id, result);
    emit confirmAnswered(id, result);
}
