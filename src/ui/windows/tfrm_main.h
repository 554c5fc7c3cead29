#pragma once

#include "frequency_list_menus.h"
#include "run_control.h"
#include "session_status.h"

#include <QByteArray>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <optional>

class MainMenuCommands;
class OutlookList;
class QLabel;
class QLineEdit;
class EventListBox;
class QMenu;
class QTabWidget;
class RichView;
class SmartMessageBox;
class SpeedPanel;
class StatusPanel;
class Station;
class TMyButton;
class TMyFlatCombobox;
class TMyHint;
class TMyInputMemo;
class TMyPanel;
class TMyProgressBar;
class TMyTrayIcon;
class TMyUsbChange;
class UserNoticeDialogs;
struct ModemKind;
struct SetupLoadResult;

// The main window: header, status area with the link buttons, debug panel,
// tabs and event list. It owns no running state of the link or the protocol
// and decides nothing of the start, the call or the close: it shows the
// station's state and hands the user's actions to it (the station's
// controller, RUN/STOP, the engine). What belongs to RUN/STOP, the status
// display, the frequency lists and radio control leaves and enters through
// the signals and slots marked below.
class TfrmMain : public QMainWindow
{
    Q_OBJECT

public:
    static constexpr int kWidth = 596;

    // The entries of the frequency-list menus.
    using QrgMenuEntry = FrequencyListMenus::Entry;

    explicit TfrmMain(Station &station, QWidget *parent = nullptr);
    ~TfrmMain() override;

    Station &station() { return m_station; }

    // Shows the window, or only the tray icon when the program starts in the
    // tray and a tray exists; then the station starts (its start-up timer).
    void showAtStart(bool startInTray);
    TMyTrayIcon &trayIcon() { return *m_ticoMain; }
    TMyHint &mhMain() { return *m_mhMain; }
    // Tells when serial devices come (the settings' port lists are refreshed then).
    TMyUsbChange &MyUsbChange() { return *m_myUsbChange; }
    MainMenuCommands &mainMenuCommands() { return *m_mainMenu; }
    // The audio window follows the main window into the tray and back.
    void setAudioWindow(QWidget *audioWindow) { m_audioWindow = audioWindow; }

    // --- notices ---
    void ShowSmartMsg(const QString &text);
    void ShowSmartConMsg(const QString &line1, const QString &line2, const QString &line3);
    SmartMessageBox &smartMessageBox() { return *m_asmbMain; }

    // --- header, tray, close ---
    void mbtnCloseClick();
    void mbtnMinimizeClick();
    void ticoMainDblClick();
    void imgMainIconClick();
    bool AnimateWindowToTray();
    bool RestoreWindowFromTray();

    // --- buttons ---
    void mbtnSetupClick();
    // The modem-status label: an information box with the window's height.
    void lblStaClick();
    // The debug panel's queue counters: the lines still to be written, a
    // click on the commands' count, a double click on the data's.
    void lblCmdCountClick();
    void lblDataChnCountDblClick();
    void mbtnConKdxClick();
    void mbtnCallClick();
    void mbtnDiscClick();
    void mbtnConTestClick(TMyButton *sender);
    void mbtnSendSelectClick();
    void mbtnChatClick();

    // --- lists ---
    void aolItemClick(OutlookList *list, int index);
    void aolItemDblClick(OutlookList *list, int index);
    void aolItemRightClick(OutlookList *list, int index, const QPoint &globalPos);
    void mnuQrgScanClick(QrgMenuEntry entry);
    void mnuStnClick(QrgMenuEntry entry);
    void mnuQrgListClick(QrgMenuEntry entry);
    void ShowMailListPanel(bool show);
    // Shows the engine's mail selection rows.
    void LoadMailListToView();
    FrequencyListMenus &frequencyListMenus() { return *m_qrgMenus; }

    OutlookList &aolQrgScan() { return *m_aolQrgScan; }
    OutlookList &aolStnList() { return *m_aolStnList; }
    OutlookList &aolQrgList() { return *m_aolQrgList; }
    OutlookList &aolMailList() { return *m_aolMailList; }
    QMenu &apmnuQrgScanList() { return *m_apmnuQrgScanList; }
    QMenu &apmnuStnList() { return *m_apmnuStnList; }
    QMenu &apmnuQrgList() { return *m_apmnuQrgList; }
    QMenu &apmnuMain() { return *m_apmnuMain; }
    QLineEdit &aedtHisCall() { return *m_aedtHisCall; }
    QTabWidget &apctrlMain() { return *m_apctrlMain; }
    TMyPanel &mpnlMailList() { return *m_mpnlMailList; }
    TMyPanel &mpnlChatMode() { return *m_mpnlChatMode; }
    // Where the status display goes (the status panels of the status area).
    QWidget &mpnlStatusDisplay() { return *m_mpnlStatusDisplay; }
    // The top panel of the Monitor tab: the speed panel goes there during binary transfers.
    QWidget &mpnlMonTop() { return *m_mpnlMonTop; }
    QWidget &atabDesignerAblage() { return *m_atabDesignerAblage; }
    TMyProgressBar &mpbMain();
    QTimer &timHideMainProBar();
    StatusPanel &statusPanel() { return *m_statusPanel; }
    SpeedPanel &speedPanel() { return *m_speedPanel; }
    RichView &rvKdx() { return *m_rvKdx; }
    RichView &rvMon() { return *m_rvMon; }
    RichView &rvLog() { return *m_rvLog; }
    RichView &rvTrxData() { return *m_rvTrxData; }
    RichView &rvChatTxOut() { return *m_rvChatTxOut; }
    RichView &rvChatRxIn() { return *m_rvChatRxIn; }
    EventListBox &lbxEvents() { return *m_lbxEvents; }
    TMyPanel &mpnlDesigner() { return *m_mpnlDesigner; }
    TMyPanel &mpnlHisCall() { return *m_mpnlHisCall; }

public slots:
    // RUN/STOP's display of the running or stopped link: SETUP and SCAN.
    void SetRunState(bool running);
    // RUN/STOP reads what a press leads to: RUN, or STOP (pressed look).
    void showRunButton(bool stopOffered);
    // What RUN/STOP reports: the running display, SETUP and the SCAN button.
    void showRunStatus(const RunStatus &status);
    // The frequency lists' items as they stand now.
    void showQrgScanList();
    void showStnList();
    void showQrgList();
    // The scanner's current entry; not while in the tray.
    void selectQrgScanEntry(int index);
    // The SCAN button is offered (RUN in the server role) or hidden.
    void setScanButtonShown(bool shown);
    // RUN/STOP presses SCAN (scanning at start).
    void pressScanButton();
    // SETUP is disabled while the RUN or STOP handler works.
    void setSetupButtonEnabled(bool enabled);
    // The call edit shows the station's call.
    void showHisCall(const QByteArray &call);
    // The antenna buttons are offered by radio control.
    void setAntennaButtonsShown(bool shown);
    // "S", MMS and MMC show whether the audio display runs and the two mail
    // windows show, however that came about.
    void showAudioDisplayOn(bool on);
    void showMailServerWindowShown(bool shown);
    void showMailClientWindowShown(bool shown);

signals:
    void setupRequested();
    // The debug panel's "B": a 1500 Hz test tone through the audio tool's analysis.
    void testToneRequested();
    // The "S" button: the audio display went on or off.
    void audioDisplaySwitched(bool on);
    // The debug panel's MMS and MMC: the local mail server and the internet
    // mail client windows show while down.
    void mailServerWindowShown(bool shown);
    void mailClientWindowShown(bool shown);
    // "Info" of the main menu: the about window, modal.
    void infoRequested();
    // The setting's role after a load: lblMsgIn and lblMsgOut of the status display follow it.
    void roleShown(bool serverRole);

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildWindow();
    QWidget *buildHeader();
    QWidget *buildStatusArea();
    QWidget *buildDesigner();
    QWidget *buildTabArea();
    QWidget *buildMonitorTab();
    QWidget *buildQrgTab();
    QWidget *buildScanTab();
    QWidget *buildTrxDebugTab();
    QWidget *buildBottom();
    void buildMailListPanel();
    void buildChatPanel();
    void buildMenus();
    TMyButton *addButton(QWidget *parent, const char *name, const QString &caption, const QString &hint = {});
    QWidget *addTab(const char *name, const QString &caption, QWidget *content);
    void wireStation();
    void wireController();
    void wireStatusDisplays();
    void wireRunControl();
    void wireEngine();
    void wireRadioControl();
    void wireFrequencyLists();
    void showLoadedSetup(const SetupLoadResult &result);
    void placeAtStoredPosition(std::optional<int> left, std::optional<int> top);
    void setTabShown(QWidget *page, bool shown);
    void showSessionStatus(const SessionStatus &status);
    void showModemKind(const ModemKind *kind);
    void showCSInfo(const QString &text);
    void addEventListLine(const QString &line);
    void showStartupPending(bool pending);
    void MyButton4Click();
    void MyButton1Click();
    void mnuMainMenuClick(int entry);
    void placeChatPanel();
    void showChatStarted();
    void showChatEnded();
    void showScannerEntry();
    QRect noticeArea() const;

    Station &m_station;
    QPointer<QWidget> m_audioWindow;
    bool m_bolAudioInTray = false;

    TMyTrayIcon *m_ticoMain = nullptr;
    TMyHint *m_mhMain = nullptr;
    TMyUsbChange *m_myUsbChange = nullptr;
    UserNoticeDialogs *m_noticeDialogs = nullptr;
    SmartMessageBox *m_asmbMain = nullptr;
    MainMenuCommands *m_mainMenu = nullptr;
    FrequencyListMenus *m_qrgMenus = nullptr;

    TMyPanel *m_mpnlHeader = nullptr;
    QLabel *m_imgMainIcon = nullptr;
    TMyPanel *m_mpnlStatusArea = nullptr;
    QWidget *m_mpnlStatusDisplay = nullptr;
    TMyPanel *m_mpnlCSInfo = nullptr;
    QLabel *m_lblCSInfo = nullptr;
    QLabel *m_lblScanTimer = nullptr;
    TMyPanel *m_mpnlHisCall = nullptr;
    QLineEdit *m_aedtHisCall = nullptr;
    StatusPanel *m_statusPanel = nullptr;
    SpeedPanel *m_speedPanel = nullptr;
    TMyPanel *m_mpnlDesigner = nullptr;
    QLineEdit *m_edtPort = nullptr;
    QLineEdit *m_edtCmd = nullptr;
    TMyPanel *m_mpnlMainTabArea = nullptr;
    QTabWidget *m_apctrlMain = nullptr;
    QWidget *m_mpnlMonTop = nullptr;
    TMyPanel *m_mpnlMainBottom = nullptr;
    EventListBox *m_lbxEvents = nullptr;
    RichView *m_rvKdx = nullptr;
    RichView *m_rvMon = nullptr;
    RichView *m_rvLog = nullptr;
    RichView *m_rvTrxData = nullptr;
    QLineEdit *m_edtCmdTrx = nullptr;
    TMyFlatCombobox *m_mfcbxAddCRLF = nullptr;
    OutlookList *m_aolQrgScan = nullptr;
    OutlookList *m_aolStnList = nullptr;
    OutlookList *m_aolQrgList = nullptr;
    OutlookList *m_aolMailList = nullptr;
    TMyPanel *m_mpnlMailList = nullptr;
    TMyProgressBar *m_apbarClientTimeOut = nullptr;
    TMyPanel *m_mpnlChatMode = nullptr;
    TMyInputMemo *m_mimMain = nullptr;
    RichView *m_rvChatTxOut = nullptr;
    RichView *m_rvChatRxIn = nullptr;
    QMenu *m_apmnuQrgScanList = nullptr;
    QMenu *m_apmnuStnList = nullptr;
    QMenu *m_apmnuQrgList = nullptr;
    QMenu *m_apmnuMain = nullptr;
    QList<QAction *> m_clientMenuEntries;

    // The window's own buttons and tabs, as built.
    TMyButton *m_mbtnPollAdw = nullptr;
    TMyButton *m_mbtnMinimize = nullptr;
    TMyButton *m_mbtnClose = nullptr;
    TMyButton *m_mbtnCall = nullptr;
    TMyButton *m_mbtnDisc = nullptr;
    TMyButton *m_mbtnConTest = nullptr;
    TMyButton *m_mbtnConChat = nullptr;
    TMyButton *m_mbtnChat = nullptr;
    TMyButton *m_mbtnScan = nullptr;
    TMyButton *m_mbtnBin = nullptr;
    TMyButton *m_mbtnAnt[4] = {};
    TMyButton *m_mbtnSetup = nullptr;
    TMyButton *m_mbtnConKdx = nullptr;
    TMyButton *m_mbtnMms = nullptr;
    TMyButton *m_mbtnMmc = nullptr;
    TMyButton *m_mbtnTxFile = nullptr;
    TMyButton *m_mbtnChov = nullptr;
    TMyButton *m_myButton4 = nullptr;
    TMyButton *m_mbtnTrxBinMon = nullptr;
    TMyButton *m_mbtnSendSelect = nullptr;
    QWidget *m_atabMon = nullptr;
    QWidget *m_atabQrg = nullptr;
    QWidget *m_atabScan = nullptr;
    QWidget *m_atabDesignerAblage = nullptr;
    QWidget *m_atabRawMon = nullptr;
    QWidget *m_atabChatAblage = nullptr;
    QWidget *m_atabTrxDebug = nullptr;
    QWidget *m_atabMailList = nullptr;

    // The session as last shown: panels move on its changes.
    SessionStatus m_sessionShown;
    RunStatus m_runShown;
};
