#pragma once

#include "task.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

// Errors, notices and yes/no questions for the user, and the short notices
// that pop up by the main window (a connect, a disconnect, new mail). The core
// never shows a dialog: it calls these, and the windows (connected to the
// signals) show the message dialog or the notice box; every notice of the
// station takes this one path. Notices may be raised from any thread (connect queued);
// questions are asked from a Task on the owner's thread and answered through
// answerConfirm().
class UserNotices : public QObject
{
    Q_OBJECT

public:
    // The dialog types: picture and header of the message dialog.
    enum TMsgDialogType : quint8 {
        mdtError = 0,
        mdtWarning = 1,
        mdtInfo = 2,
        mdtConfirm = 3,
    };

    // Dialog results: callers treat mrYes as yes and everything else as no.
    static constexpr int mrOk = 1;
    static constexpr int mrEsc = 3;
    static constexpr int mrYes = 6;
    static constexpr int mrNo = 7;

    explicit UserNotices(QObject *parent = nullptr);

    void MyShowError(const QString &text);
    void MyShowInfo(const QString &text);
    void MyShowInfoDetails(const QString &text, const QString &details);
    // The plain error and info boxes (titled "Error" and "Info").
    void ShowErrorBox(const QString &text) { MyShowError(text); }
    void ShowInfoBox(const QString &text) { MyShowInfo(text); }
    // The short notices: one bold line, or a caption, a bold line and an
    // optional third line (ShowSmartMsg, ShowSmartConMsg).
    void ShowSmartMsg(const QString &text);
    void ShowSmartConMsg(const QString &line1, const QString &line2, const QString &line3);
    // A short sound: something went wrong that asks for no answer.
    void Beep();

    // A yes/no question; yields mrYes, mrNo or mrEsc. With no window connected
    // to confirmRequested, and when stop is requested, the answer is mrEsc.
    Task<int> MyShowConfirm(QString text, StopToken stop);
    Task<int> MyShowConfirmType(QString text, quint8 dialogType, StopToken stop);

public slots:
    // The user's answer to the question with this id.
    void answerConfirm(quint64 id, int result);

signals:
    void notice(quint8 dialogType, const QString &text, const QString &details);
    void smartMsg(const QString &text);
    void smartConMsg(const QString &line1, const QString &line2, const QString &line3);
    void beep();
    // Ask the user; answer with answerConfirm(id, result).
    void confirmRequested(quint64 id, quint8 dialogType, const QString &text);
    // The asker no longer waits (stopped or gone): close that question.
    void confirmWithdrawn(quint64 id);
    void confirmAnswered(quint64 id, int result);

private:
    quint64 m_nextId = 1;
    // Questions asked and not yet taken back, with the answers that came.
    QSet<quint64> m_pending;
    QHash<quint64, int> m_answers;
};
