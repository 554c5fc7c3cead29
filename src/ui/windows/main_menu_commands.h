#pragma once

#include "message_store.h"
#include "task.h"
#include "task_runner.h"

#include <QObject>
#include <QString>

class Station;

// The main menu's "Clear Inbox", "Clear Outbox" and "Exit". Main thread.
class MainMenuCommands : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *kClearInboxQuestion
        = "This will delete all incoming messeges which have\n\rnot yet been exchanged with the e-mail program.\n\r\n\r"
          "Do you really want to do this now?";
    static constexpr const char *kClearOutboxQuestion
        = "This will delete all outgoing messeges which have\n\rnot yet been exchanged with a TOVmail Server.\n\r\n\r"
          "Do you really want to do this now?";

    explicit MainMenuCommands(Station &station, QObject *parent = nullptr);
    ~MainMenuCommands() override;

    void ClearInbox();
    void ClearOutbox();
    void Exit();
    // A clear question is open.
    bool isAsking() const { return m_question.isRunning(); }

signals:
    void beep();

private:
    Task<> clearFolder(const char *question, MailFolder folder, StopToken stop);

    Station &m_station;
    TaskRunner m_question; // last: its sequence uses everything above
};
