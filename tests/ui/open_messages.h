#pragma once

#include "tfrm_my_msg_dialog.h"

#include <QApplication>
#include <QLabel>
#include <QList>

// The program's message dialogs that are showing now.
inline QList<TfrmMyMsgDialog *> openMessages()
{
    QList<TfrmMyMsgDialog *> dialogs;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *d = qobject_cast<TfrmMyMsgDialog *>(w); d && d->isVisible())
            dialogs << d;
    }
    return dialogs;
}

// The text a message dialog shows.
inline QString messageText(TfrmMyMsgDialog *dialog)
{
    return dialog->findChild<QLabel *>(QStringLiteral("lblInfo"))->text();
}
