/*
 * Owns the program's windows. It builds them all at once, passing the station to the main and
 * setup windows. It destroys them in the reverse order, so the main window is destroyed last.
 */
#include "program_windows.h"

#include "station.h"
#include "tfrm_adv_account_setup.h"
#include "tfrm_audio.h"
#include "tfrm_cmd_ans.h"
#include "tfrm_info.h"
#include "tfrm_mail_client.h"
#include "tfrm_mail_server.h"
#include "tfrm_main.h"
#include "tfrm_setup.h"
#include "tfrm_speak.h"

ProgramWindows::ProgramWindows(Station &station, int argumentCount)
    : m_station(station)
{
    m_frmMain = std::make_unique<TfrmMain>(station);
    m_frmInfo = std::make_unique<TfrmInfo>();
    m_frmCmdAns = std::make_unique<TfrmCmdAns>();
    m_frmMailServer = std::make_unique<TfrmMailServer>();
    m_frmMailClient = std::make_unique<TfrmMailClient>();
    m_frmAdvAccountSetup = std::make_unique<TfrmAdvAccountSetup>();
    m_frmAudio = std::make_unique<TfrmAudio>();
    // The setup window is the only one besides the main window that gets the station, together
    // with the argument count.
    m_frmSetup = std::make_unique<TfrmSetup>(station, argumentCount);
    m_frmSpeak = std::make_unique<TfrmSpeak>();
}

// The main window goes last: its destruction writes the shutdown line and
// closes the log.
ProgramWindows::~ProgramWindows()
{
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

void ProgramWindows::showAtStart()
{
    // Whether the main window starts in the tray is read from the station's bolLoadInTray setting
    // at the moment of the call.
    m_frmMain->showAtStart(m_station.settings().bolLoadInTray());
}
