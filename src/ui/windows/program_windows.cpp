#include "program_windows.h"

#include "ansi_codec.h"
#include "form_centring.h"
#include "my_button.h"
#include "settings_snapshot.h"
#include "station.h"
#include "tfrm_adv_account_setup.h"
#include "tfrm_audio.h"
#include "tfrm_cmd_ans.h"
#include "tfrm_info.h"
#include "tfrm_mail_client.h"
#include "tfrm_mail_server.h"
#include "tfrm_main.h"
#include "tfrm_my_msg_dialog.h"
#include "tfrm_qrg_edit.h"
#include "tfrm_setup.h"
#include "tfrm_pw_edit.h"
#include "tfrm_speak.h"
#include "usb_monitor.h"

ProgramWindows::ProgramWindows(Station &station)
    : m_station(station)
{
    station.controller().prepareFolders();
    m_frmMain = std::make_unique<TfrmMain>(station);
    m_frmInfo = std::make_unique<TfrmInfo>(station.settings());
    m_frmCmdAns = std::make_unique<TfrmCmdAns>(m_frmMain.get());
    m_frmMailServer = std::make_unique<TfrmMailServer>(station.mailServers(), m_frmMain.get());
    m_frmMailClient = std::make_unique<TfrmMailClient>(station.mailClient(), m_frmMain.get());
    m_frmAdvAccountSetup = std::make_unique<TfrmAdvAccountSetup>(station.settings());
    m_frmAdvAccountSetup->setMainWindow(m_frmMain.get());
    m_frmAudio = std::make_unique<TfrmAudio>(station.link());
    m_frmAudio->followMainWindow(*m_frmMain);
    // Before the settings dialog's first load, after the main window's own
    // part of it: the audio window docks at the window as just placed.
    QObject::connect(
        &station.settings(), &Settings::setupLoaded, m_frmAudio.get(),
        [this](const SetupLoadResult &result) {
            m_frmAudio->showLoadedSetup(result.settings->flag(SettingId::bolReadAdw),
                                        result.settings->flag(SettingId::bolDebugOn));
        },
        Qt::DirectConnection);
    const int argumentCount = int(station.controller().arguments().size());
    m_frmSetup = std::make_unique<TfrmSetup>(station, argumentCount, m_frmAdvAccountSetup.get());
    m_frmSpeak = std::make_unique<TfrmSpeak>();
    connectWindows();
}

void ProgramWindows::connectWindows()
{
    QObject::connect(m_frmSetup.get(), &TfrmSetup::accessListRequested, m_frmSetup.get(), [this](const QString &path) {
        if (!m_frmPwEdit)
            m_frmPwEdit = std::make_unique<TfrmPwEdit>(m_frmMain.get());
        m_frmPwEdit->editList(path);
    });
    QObject::connect(m_frmSetup.get(), &TfrmSetup::speakFileChosen, m_frmSpeak.get(), &TfrmSpeak::LoadSpeakFile);
    QObject::connect(m_frmMain.get(), &TfrmMain::setupRequested, m_frmSetup.get(), [this] {
        m_frmSetup->openFromMain(*m_frmMain, m_station.controller().hisCall());
    });
    QObject::connect(&m_frmMain->MyUsbChange(), &TMyUsbChange::OnUSBArrival, m_frmSetup.get(),
                     &TfrmSetup::TrySetComPortFrindly);
    QObject::connect(m_frmSpeak.get(), &TfrmSpeak::speakFileDestroyed, m_frmMain.get(),
                     [](const QString &text) { TfrmMyMsgDialog::MyShowError(text); });
    QObject::connect(&m_station.link(), &ModemLink::commandAnswer, m_frmCmdAns.get(),
                     [this](const QByteArray &answer) { m_frmCmdAns->ShowNewInfo(AnsiCodec::toUnicode(answer)); });
    m_frmMain->setAudioWindow(m_frmAudio.get());
    QObject::connect(m_frmMain.get(), &TfrmMain::testToneRequested, m_frmAudio.get(), &TfrmAudio::analyseTestTone);
    QObject::connect(m_frmMain.get(), &TfrmMain::infoRequested, m_frmInfo.get(), [this] {
        CenterFormOnForm(*m_frmMain, *m_frmInfo);
        m_frmInfo->ShowAbout();
    });
    // "S": the audio tool runs its display; its close button releases "S".
    QObject::connect(m_frmMain.get(), &TfrmMain::audioDisplaySwitched, m_frmAudio.get(), [this](bool on) {
        if (on)
            m_frmAudio->startAudioDisplay();
        else
            m_frmAudio->stopAudioDisplay();
    });
    QObject::connect(m_frmAudio.get(), &TfrmAudio::audioDisplayChanged, m_frmMain.get(), &TfrmMain::showAudioDisplayOn);
    // STOP's de-initialisation switches the audio display off with the scanner,
    // while the modem still takes the "@S0".
    QObject::connect(&m_station.link(), &ModemLink::scanAndAudioSwitchedOff, m_frmAudio.get(), [this] {
        if (m_frmAudio->audioDisplayOn())
            m_frmAudio->stopAudioDisplay();
    });
    QObject::connect(m_frmMain.get(), &TfrmMain::mailServerWindowShown, m_frmMailServer.get(), &QWidget::setVisible);
    QObject::connect(m_frmMain.get(), &TfrmMain::mailClientWindowShown, m_frmMailClient.get(), &QWidget::setVisible);
    // Shown or closed by itself (its close button), the window moves the main window's button with it.
    QObject::connect(m_frmMailServer.get(), &HeadedWindow::shownChanged, m_frmMain.get(),
                     &TfrmMain::showMailServerWindowShown);
    QObject::connect(m_frmMailClient.get(), &HeadedWindow::shownChanged, m_frmMain.get(),
                     &TfrmMain::showMailClientWindowShown);
}

// The main window goes last: its destruction writes the shutdown line and
// closes the log.
ProgramWindows::~ProgramWindows()
{
    m_frmPwEdit.reset(); // a child of the main window: it goes before it
    m_frmSpeak.reset();
    m_frmSetup.reset();
    m_frmAudio.reset();
    m_frmAdvAccountSetup.reset();
    m_frmMailClient.reset();
    m_frmMailServer.reset();
    m_frmCmdAns.reset();
    m_frmInfo.reset();
    m_frmMain.reset();
}

TfrmQrgEdit *ProgramWindows::newQrgEdit()
{
    return new TfrmQrgEdit(m_station.link().kind(), m_frmMain.get());
}

void ProgramWindows::showAtStart()
{
    const bool startInTray = m_station.settings().bolLoadInTray();
    if (startInTray)
        CenterFormOnScreen(*m_frmInfo);
    else
        CenterFormOnForm(*m_frmMain, *m_frmInfo);
    m_frmMain->showAtStart(startInTray);
    m_frmSetup->mfcbxSPKChange();
    showSplash();
}

// The splash fades in from fully transparent by its own timers.
void ProgramWindows::showSplash()
{
    m_frmInfo->setAlphaBlendValue(0);
    m_frmInfo->show();
    m_frmInfo->repaint();
}
