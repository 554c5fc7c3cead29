/*
 * Turns the signals of UserNotices into message dialogs: a notice is shown and forgotten, while a
 * question is kept by its id in m_questions until it ends. A question is answered at most once,
 * because answer returns early once the id has left the map. So a click, a withdrawal, the
 * dialog's destruction and the destructor's Esc can follow one another, and only the first reaches
 * answerConfirm.
 */
#include "user_notice_dialogs.h"

#include "tfrm_my_msg_dialog.h"
#include "user_notices.h"

UserNoticeDialogs::UserNoticeDialogs(UserNotices &notices, QObject *parent)
    : QObject(parent)
    , m_notices(&notices)
{
    connect(&notices, &UserNotices::notice, this, &UserNoticeDialogs::showNotice);
    connect(&notices, &UserNotices::confirmRequested, this, &UserNoticeDialogs::askQuestion);
    connect(&notices, &UserNotices::confirmWithdrawn, this, &UserNoticeDialogs::withdrawQuestion);
}

UserNoticeDialogs::~UserNoticeDialogs()
{
    // Open questions stay answerable only while we are here: they end as Esc.
    const auto open = m_questions;
    for (auto it = open.begin(); it != open.end(); ++it) {
        if (it.value())
            it.value()->withdraw();
        answer(it.key(), UserNotices::mrEsc);
    }
}

void UserNoticeDialogs::showNotice(quint8 dialogType, const QString &text, const QString &details)
{
    TfrmMyMsgDialog::MyShowNotice(dialogType, text, details);
}

void UserNoticeDialogs::askQuestion(quint64 id, quint8 dialogType, const QString &text)
{
    TfrmMyMsgDialog *dialog
        = TfrmMyMsgDialog::MyShowConfirmType(text, dialogType, [this, id](int result) { answer(id, result); });
    m_questions.insert(id, dialog);
    // A dialog that goes without an answer still ends the wait.
    connect(dialog, &QObject::destroyed, this, [this, id] { answer(id, UserNotices::mrEsc); });
}

void UserNoticeDialogs::withdrawQuestion(quint64 id)
{
    if (const QPointer<TfrmMyMsgDialog> dialog = m_questions.take(id))
        dialog->withdraw();
}

void UserNoticeDialogs::answer(quint64 id, int result)
{
    // remove returns false for a question that was already answered or withdrawn. Once UserNotices
    // is gone, the QPointer is null and no answer is passed on.
    if (!m_questions.remove(id))
        return;
    if (m_notices)
        m_notices->answerConfirm(id, result);
}
