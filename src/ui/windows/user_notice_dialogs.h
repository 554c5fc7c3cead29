#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>

class TfrmMyMsgDialog;
class UserNotices;

// Shows the core's notices and questions in the message dialog and hands the
// button the user clicked back as the answer. Nothing waits here: a question
// stays open while the core's sequence is suspended on it.
class UserNoticeDialogs : public QObject
{
    Q_OBJECT

public:
    explicit UserNoticeDialogs(UserNotices &notices, QObject *parent = nullptr);
    ~UserNoticeDialogs() override;

    // The dialog that asks question id, while it is open.
    TfrmMyMsgDialog *questionDialog(quint64 id) const { return m_questions.value(id); }

private:
    void showNotice(quint8 dialogType, const QString &text, const QString &details);
    void askQuestion(quint64 id, quint8 dialogType, const QString &text);
    void withdrawQuestion(quint64 id);
    void answer(quint64 id, int result);

    QPointer<UserNotices> m_notices;
    QHash<quint64, QPointer<TfrmMyMsgDialog>> m_questions;
};
