#include "main_menu_commands.h"

#include "file_utils.h"
#include "station.h"
#include "station_controller.h"

#include <QDir>

MainMenuCommands::MainMenuCommands(Station &station, QObject *parent)
    : QObject(parent)
    , m_station(station)
{
}

MainMenuCommands::~MainMenuCommands() = default;

int MainMenuCommands::DeleteMsgFiles(const QString &folderPath)
{
    QDir folder(folderPath);
    int deleted = 0;
    for (const QString &name : folder.entryList({QStringLiteral("*.msg")}, QDir::Files)) {
        if (folder.remove(name))
            ++deleted;
    }
    if (deleted > 0)
        ForgetFreeNumbers(folderPath);
    return deleted;
}

void MainMenuCommands::ClearInbox()
{
    if (!m_question.isRunning())
        m_question.start([this](StopToken stop) { return clearFolder(kClearInboxQuestion, "mailsin", true, stop); });
}

void MainMenuCommands::ClearOutbox()
{
    if (!m_question.isRunning())
        m_question.start([this](StopToken stop) { return clearFolder(kClearOutboxQuestion, "mailsout", false, stop); });
}

Task<> MainMenuCommands::clearFolder(const char *question, const char *folder, bool inbox, StopToken stop)
{
    const QString text = QString::fromLatin1(question);
    const int answer = co_await m_station.notices().MyShowConfirmType(text, UserNotices::mdtWarning, stop);
    if (answer != UserNotices::mrYes)
        co_return;
    DeleteMsgFiles(QDir(m_station.appDir()).filePath(QString::fromLatin1(folder)));
    if (inbox)
        m_station.mailServers().UpdateMsgInList();
    else
        m_station.mailServers().UpdateMsgOutList();
    m_station.statusPublisher().refresh();
    emit beep();
}

void MainMenuCommands::Exit()
{
    m_station.controller().exitClick();
}
