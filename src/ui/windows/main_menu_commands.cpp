/*
 * Runs the main menu's clear and exit commands. Each clear starts a coroutine on the single
 * TaskRunner. The coroutine asks a warning question and, on Yes, deletes the folder's messages
 * through the counts and emits beep. While a question is open, another clear request is ignored.
 * Exit hands over to the controller.
 */
#include "main_menu_commands.h"

#include "station.h"
#include "station_controller.h"

MainMenuCommands::MainMenuCommands(Station &station, QObject *parent)
    : QObject(parent)
    , m_station(station)
{
}

MainMenuCommands::~MainMenuCommands() = default;

void MainMenuCommands::ClearInbox()
{
    if (!m_question.isRunning())
        m_question.start([this](StopToken stop) { return clearFolder(kClearInboxQuestion, MailFolder::MailsIn, stop); });
}

void MainMenuCommands::ClearOutbox()
{
    if (!m_question.isRunning())
        m_question.start([this](StopToken stop) { return clearFolder(kClearOutboxQuestion, MailFolder::MailsOut, stop); });
}

Task<> MainMenuCommands::clearFolder(const char *question, MailFolder folder, StopToken stop)
{
    const QString text = QString::fromLatin1(question);
    // The stop token is passed to the question so the runner can end it.
    const int answer = co_await m_station.notices().MyShowConfirmType(text, UserNotices::mdtWarning, stop);
    // Any answer but Yes leaves the folder untouched.
    if (answer != UserNotices::mrYes)
        co_return;
    // Through the counts: the packer may be placing a container in mailsout meanwhile.
    m_station.counts().deleteAllMessages(folder);
    emit beep();
}

void MainMenuCommands::Exit()
{
    m_station.controller().exitClick();
}
