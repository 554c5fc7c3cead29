#include "tfrm_main.h"

#include "program_version.h"
#include "station.h"
#include "usb_monitor.h"
#include "window_identity.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QStyle>
#include <QSystemTrayIcon>

TfrmMain::TfrmMain(Station &station, QWidget *parent)
    : QMainWindow(parent)
    , m_station(station)
{
    setWindowIdentity(*this, "frmMain", "TfrmMain");
    setWindowTitle(QStringLiteral("TOVmail ") + TExeInfo::FileVersion());
    resize(596, 587);

    m_ticoMain = new QSystemTrayIcon(QApplication::style()->standardIcon(QStyle::SP_ComputerIcon), this);
    m_ticoMain->setToolTip(QStringLiteral("TOVmail"));

    // The log reports an unopenable file from wherever it was written; the box
    // is shown here, on the main thread, without waiting for the user.
    connect(&m_station.log(), &ProgramLog::openFailed, this, &TfrmMain::showErrorBox, Qt::QueuedConnection);

    m_station.createProgramFolders();
    m_myUsbChange = new TMyUsbChange(this);

    m_timStartup.setObjectName(QStringLiteral("timStartup"));
    m_timStartup.setSingleShot(true);
    m_timStartup.setInterval(kStartupDelayMs);
    connect(&m_timStartup, &QTimer::timeout, this, &TfrmMain::timStartupTimer);
}

TfrmMain::~TfrmMain()
{
    m_station.shutdown();
}

void TfrmMain::showAtStart(bool startInTray)
{
    // Without a tray the window is the only way back to the program.
    if (startInTray && QSystemTrayIcon::isSystemTrayAvailable())
        m_ticoMain->show();
    else
        show();
    m_timStartup.start();
}

void TfrmMain::showErrorBox(const QString &text)
{
    auto *box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Error"), text, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
}

void TfrmMain::mbtnSetupClick()
{
    emit setupRequested();
}

void TfrmMain::timStartupTimer()
{
    emit startupTimerFired();
}

void TfrmMain::closeEvent(QCloseEvent *event)
{
    event->accept();
    QCoreApplication::quit();
}
