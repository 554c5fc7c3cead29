#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <utility>

// Runs fn on the thread that owner lives on: at once when called there,
// otherwise queued to it. Queued calls from one thread reach the owner's
// thread in the order they were made, also across different owners on it.
template <typename Fn>
void callOnOwnerThread(QObject *owner, Fn &&fn)
{
    if (QThread::currentThread() == owner->thread()) {
        std::forward<Fn>(fn)();
        return;
    }
    QMetaObject::invokeMethod(owner, std::forward<Fn>(fn), Qt::QueuedConnection);
}
