#pragma once

#include "link_types.h"
#include "settings_table.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <optional>

class LevelTest;
enum class LevelTestKind : quint8;
class QGroupBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTabWidget;
class SetupControls;
class Station;
class TfrmAdvAccountSetup;
class TMyButton;
class TMyFlatCombobox;
class TMyPanel;
struct PacketPage;
struct SetupLoadResult;
struct SetupSaveResult;

// The settings dialog. Its controls edit the station's settings model
// directly; every choice reshapes the dialog at once, and the same reactions
// run after every load, so the program looks the same after a start as after
// the user's own choice. Created eighth of the windows; its creation loads the
// settings, which opens the program log.
class TfrmSetup : public QDialog
{
    Q_OBJECT

public:
    static constexpr const char *kNoSupportedAccessText = "No supported access typ!";
    static constexpr const char *kLoadRadioDefaultsText = "Do you want to load the default settings for this radio set?";
    static constexpr const char *kServerAccessFile = "access_server.dat";
    static constexpr const char *kUserAccessFile = "access_user.dat";

    // The radio access choices.
    enum TrxAccessChoice { kTrxAccessOff = 0, kTrxAccessKdx = 1, kTrxAccessCom = 2 };

    // advAccount is the advanced account window the "advanced" button shows.
    TfrmSetup(Station &station, int argumentCount, TfrmAdvAccountSetup *advAccount = nullptr,
              QWidget *parent = nullptr);
    ~TfrmSetup() override;

    // The main window's SETUP: writes the exit values, then shows the dialog
    // modal to the program and returns at once. When it ends, OK saves and
    // loads the settings, Cancel and close only load them (throwing the edits
    // away); setupClosed tells when that is done.
    void openFromMain(QWidget &mainWindow, const QByteArray &hisCall);

    // The language list: the translation files of the program folder.
    void FillSpkList();
    // The language reaction: the chosen translation file is applied to all windows.
    void mfcbxSPKChange();
    TMyFlatCombobox &languageBox() { return *mfcbxSPK; }

    // Fills the four port lists with the machine's serial ports (and the saved
    // ports that are not present) and selects the saved port in each.
    void TrySetComPortFrindly();

    // The reactions to the user's choices, as the model holds them now.
    void mbtnServerClick();
    void mbtnExpertClick();
    void mfcbxModemChange();
    void mfcbxComLanChange();
    void mfcbxKdxPrModeChange();
    void mfcbxSnlModeChange();
    void mfcbxTrxAccessChange();
    // Asks whether to load the model's defaults (not while loading) and
    // applies the model when answered.
    void mfcbxTrxTypChange();
    // Shows the advanced account window.
    void MyButton1Click();
    // The access list for the servers this station calls (Account page) or
    // for the callers this server accepts (Server page).
    void EnterSettingsClick(TMyButton *sender);

    // Whether the page of this name is offered.
    bool isPageShown(const QString &pageName) const;
    QTabWidget &pages() { return *apcSetup; }
    // The modem level test behind the FSK and PSK switches.
    LevelTest &levelTest() { return *m_levelTest; }

signals:
    // The full name of the translation file to apply.
    void speakFileChosen(const QString &fileName);
    // The expert switch: the main window's expert panels mpnlKdxReq,
    // mpnlKdxFP, mpnlPcReq, mpnlPcWd and mpbKdxTxBuf are shown or hidden.
    void expertPanelsShown(bool shown);
    // "enter settings": edit the access list in this file (full path).
    void accessListRequested(const QString &filePath);
    // The dialog has ended and its settings are saved (OK) and loaded.
    void setupClosed(bool accepted);

protected:
    void showEvent(QShowEvent *event) override;
    // Every way of closing comes here: a level test stops first, and the
    // dialog closes once the modem is de-initialised, so RUN never meets a
    // link that is still being closed.
    void done(int result) override;

private:
    void buildWindow();
    void buildProgramPage();
    TMyButton *accessGroup(QWidget &page, const char *groupName, const QString &title, const char *buttonName);
    void buildAccountPage();
    void buildServerPage();
    void buildKdxPage();
    void buildKdxPrPage();
    void buildSnlPage();
    QWidget *buildPacketPage(const PacketPage &page, const QString &caption);
    void buildTrxPage();
    QWidget *addPage(const char *name, const QString &caption);
    void levelFields(QGroupBox &group, const char *labelName, SettingId xa, SettingId xf, SettingId xr);

    void FormShow();
    void showLoadedSetup(const SetupLoadResult &result);
    void reactToEdit(SettingId id);
    void selectStoredLanguage();
    void languageActivated();
    void showLevelField(SettingId mode, SettingId xa, SettingId xf, SettingId xr);
    void applyTrxType(bool loadDefaults);
    void stopLevelTest();
    void showLevelTestState();
    void focusAmplitude(LevelTestKind kind);
    void onFinished(int result);
    void reportSaveFailure(const SetupSaveResult &saved);
    void setPageShown(QWidget *page, bool shown);
    QWidget &control(SettingId id) const;

    Station &m_station;
    QPointer<TfrmAdvAccountSetup> m_advAccount;
    QPointer<QWidget> m_mainWindow;
    SetupControls *m_controls = nullptr;
    LevelTest *m_levelTest = nullptr;
    // The result of a close that waits for the level test to end.
    std::optional<int> m_closeResult;
    // Counts the loads; an answer to a question asked before the last load is dropped.
    quint64 m_loadCount = 0;

    TMyPanel *mpnlHead = nullptr;
    TMyButton *mbtnClose = nullptr;
    TMyButton *mbtnOk = nullptr;
    TMyButton *mbtnCancel = nullptr;
    QTabWidget *apcSetup = nullptr;
    QWidget *atabProgram = nullptr;
    QWidget *atabAccount = nullptr;
    QWidget *atabServer = nullptr;
    QWidget *atabKdx = nullptr;
    QWidget *atabKdxPr = nullptr;
    QWidget *atabSnl = nullptr;
    QWidget *atabTrx = nullptr;
    TMyFlatCombobox *mfcbxSPK = nullptr;
    TMyButton *mbtnAutostart = nullptr;
    TMyButton *MyButton1 = nullptr;
    TMyButton *mbtnServerAccess = nullptr;
    TMyButton *mbtnUserAccess = nullptr;
    TMyButton *mbtnFskaTx = nullptr;
    TMyButton *mbtnPskaTx = nullptr;
};
