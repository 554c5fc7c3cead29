#pragma once

#include <memory>

class Station;
class TfrmAdvAccountSetup;
class TfrmAudio;
class TfrmCmdAns;
class TfrmInfo;
class TfrmMailClient;
class TfrmMailServer;
class TfrmMain;
class TfrmQrgEdit;
class TfrmSetup;
class TfrmSpeak;
class TfrmPwEdit;

// The program's nine windows, created in their fixed order once the station
// has made its folders: later windows reach the earlier ones while they are
// created (the settings dialog, eighth, loads the settings into the main
// window).
class ProgramWindows
{
public:
    // The settings dialog notes the arguments the station's controller holds.
    explicit ProgramWindows(Station &station);
    ~ProgramWindows();

    // Visible or tray-only start with the start-up timer, then the chosen
    // translation for all windows, then the splash.
    void showAtStart();

    TfrmMain &frmMain() { return *m_frmMain; }
    TfrmInfo &frmInfo() { return *m_frmInfo; }
    TfrmCmdAns &frmCmdAns() { return *m_frmCmdAns; }
    TfrmSetup &frmSetup() { return *m_frmSetup; }
    TfrmMailServer &frmMailServer() { return *m_frmMailServer; }
    TfrmMailClient &frmMailClient() { return *m_frmMailClient; }
    TfrmSpeak &frmSpeak() { return *m_frmSpeak; }
    TfrmAudio &frmAudio() { return *m_frmAudio; }
    TfrmAdvAccountSetup &frmAdvAccountSetup() { return *m_frmAdvAccountSetup; }
    // The frequency editor lives only while a list menu uses it: each call
    // makes a new one over the main window, which frees itself when closed
    // through TfrmQrgEdit::showModal.
    TfrmQrgEdit *newQrgEdit();

private:
    void connectWindows();
    void showSplash();

    Station &m_station;
    std::unique_ptr<TfrmMain> m_frmMain;
    std::unique_ptr<TfrmInfo> m_frmInfo;
    std::unique_ptr<TfrmCmdAns> m_frmCmdAns;
    std::unique_ptr<TfrmMailServer> m_frmMailServer;
    std::unique_ptr<TfrmMailClient> m_frmMailClient;
    std::unique_ptr<TfrmAdvAccountSetup> m_frmAdvAccountSetup;
    std::unique_ptr<TfrmAudio> m_frmAudio;
    std::unique_ptr<TfrmSetup> m_frmSetup;
    std::unique_ptr<TfrmSpeak> m_frmSpeak;
    // The access-list editor, made on first use.
    std::unique_ptr<TfrmPwEdit> m_frmPwEdit;
};
