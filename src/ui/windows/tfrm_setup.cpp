/*
 * Builds the setup dialog, whose controls edit the station's Settings model, and reshapes the
 * dialog from that model. Two paths run the same reactions: showLoadedSetup after each load, and
 * reactToEdit for each changed value. A close goes through done, which holds the close back while
 * the level test is not Off; showLevelTestState replays it, queued, once the test reports Off.
 * onFinished then saves on OK, reloads the settings and emits setupClosed. m_loadCount ties a
 * pending radio-defaults question to the load it was asked after, so an answer from before a later
 * load is dropped.
 */
#include "tfrm_setup.h"

#include "ansi_codec.h"
#include "form_centring.h"
#include "level_test.h"
#include "modem_kinds.h"
#include "my_button.h"
#include "my_flat_combobox.h"
#include "port_enumeration.h"
#include "setup_controls.h"
#include "speak_file.h"
#include "station.h"
#include "tfrm_adv_account_setup.h"
#include "tfrm_my_msg_dialog.h"
#include "trx_settings.h"
#include "user_notices.h"
#include "window_identity.h"

#include <QDir>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTabWidget>

// SetupControls and LevelTest are created with the dialog as parent. All connections are made
// before loadSetupAtStart, so the very first load already reaches showLoadedSetup.
TfrmSetup::TfrmSetup(Station &station, int argumentCount, TfrmAdvAccountSetup *advAccount, QWidget *parent)
    : QDialog(parent)
    , m_station(station)
    , m_advAccount(advAccount)
    , m_controls(new SetupControls(station.settings(), this))
    , m_levelTest(new LevelTest(station.link(), this))
{
    setWindowIdentity(*this, "frmSetup", "TfrmSetup");
    setWindowTitle(QStringLiteral("TOVmail - setup"));
    buildWindow();
    // The language list is filled before the first load, so selectStoredLanguage can find the
    // stored name in it.
    FillSpkList();

    Settings &settings = m_station.settings();
    // Direct, and after the station's own: the reactions see the applied link
    // and radio settings, while the settings still count as "not loaded".
    connect(&settings, &Settings::setupLoaded, this, &TfrmSetup::showLoadedSetup, Qt::DirectConnection);
    // After the controls' own connection, so the reactions see them showing the new value.
    connect(&settings, &Settings::valueChanged, this, &TfrmSetup::reactToEdit);
    connect(this, &QDialog::finished, this, &TfrmSetup::onFinished);
    connect(mbtnFskaTx, &TMyButton::OnClick, m_levelTest, &LevelTest::mbtnFskaTxClick);
    connect(mbtnPskaTx, &TMyButton::OnClick, m_levelTest, &LevelTest::mbtnPskaTxClick);
    connect(m_levelTest, &LevelTest::stateChanged, this, &TfrmSetup::showLevelTestState);
    connect(m_levelTest, &LevelTest::stateChanged, this, [this](LevelTest::State state) {
        if (state == LevelTest::State::Running && m_levelTest->kind())
            focusAmplitude(*m_levelTest->kind());
    });
    m_station.loadSetupAtStart(argumentCount);
}

TfrmSetup::~TfrmSetup() = default;

void TfrmSetup::openFromMain(QWidget &mainWindow, const QByteArray &hisCall)
{
    m_mainWindow = &mainWindow;
    // The exit values are written before the dialog shows. A failure is reported, but the dialog
    // still opens.
    const SetupSaveResult exitValues = m_station.settings().SaveSetupExit(mainWindow.pos(), hisCall);
    if (!exitValues.ok())
        reportSaveFailure(exitValues);
    setWindowModality(Qt::ApplicationModal);
    show();
    raise();
    activateWindow();
}

void TfrmSetup::onFinished(int result)
{
    const bool accepted = result == QDialog::Accepted;
    // On OK, a successful write is followed by LoadSetup, which rereads what was saved. If the
    // file was not written, setupClosed(true) is emitted without reloading. Cancel skips saving
    // and reloads, which discards the edits.
    if (accepted) {
        const SetupSaveResult saved = m_station.settings().SaveSetup();
        if (!saved.ok())
            reportSaveFailure(saved);
        if (!saved.fileWritten) {
            // Loading the old file would throw the user's edits away; the
            // model keeps them for the next try.
            emit setupClosed(accepted);
            return;
        }
    }
    m_station.LoadSetup();
    emit setupClosed(accepted);
}

void TfrmSetup::reportSaveFailure(const SetupSaveResult &saved)
{
    // The file error and the autostart error are each logged and shown separately. Empty texts are
    // skipped, so a full success shows nothing.
    for (const QString &text : {saved.fileError, saved.autostartError}) {
        if (text.isEmpty())
            continue;
        m_station.log().AddLogError(text);
        TfrmMyMsgDialog::MyShowError(text);
    }
}

void TfrmSetup::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TfrmSetup::FormShow()
{
    // The server and expert reactions rerun on each show, so the visible pages match the model
    // before the dialog is centred.
    mbtnServerClick();
    mbtnExpertClick();
    if (m_mainWindow)
        CenterFormOnForm(*m_mainWindow, *this);
}

void TfrmSetup::done(int result)
{
    // While a test is starting or running, the result is stored, a stop is requested, and the
    // dialog stays open. A second close during the wait replaces the stored result. m_closeResult
    // is cleared only on the close that really happens.
    if (m_levelTest->state() != LevelTest::State::Off) {
        m_closeResult = result;
        stopLevelTest();
        return;
    }
    m_closeResult.reset();
    QDialog::done(result);
}

// Closing ends a level test that is on air or starting.
void TfrmSetup::stopLevelTest()
{
    m_levelTest->stop();
}

// The switches show the test: down while it starts or runs, and only the
// running test's own switch can be clicked meanwhile.
void TfrmSetup::showLevelTestState()
{
    const std::pair<TMyButton *, LevelTestKind> switches[] = {{mbtnFskaTx, LevelTestKind::Fska},
                                                              {mbtnPskaTx, LevelTestKind::Pska}};
    for (const auto &[testSwitch, kind] : switches) {
        testSwitch->setDown(m_levelTest->switchDown(kind));
        testSwitch->setEnabled(m_levelTest->switchEnabled(kind));
    }
    // A close that waited: outside the test's own sequence, which is ending now.
    if (m_levelTest->state() == LevelTest::State::Off && m_closeResult)
        QMetaObject::invokeMethod(this, [this] {
            if (m_closeResult)
                done(*m_closeResult);
        }, Qt::QueuedConnection);
}

// The page keys then change the amplitude that is on air.
void TfrmSetup::focusAmplitude(LevelTestKind kind)
{
    // An FSK test focuses the FSK amplitude field and a PSK test the PSK one, both looked up by
    // their setting's control name.
    const SettingId amplitude = kind == LevelTestKind::Fska ? SettingId::asedtFska : SettingId::asedtPska;
    control(amplitude).setFocus(Qt::OtherFocusReason);
}

void TfrmSetup::showLoadedSetup(const SetupLoadResult &)
{
    // The count rises before any reaction runs, so a radio-defaults answer still pending from an
    // earlier question is dropped.
    ++m_loadCount;
    m_controls->bindings().showValues();
    mbtnAutostart->setDown(m_station.settings().autostart());
    selectStoredLanguage();
    // The port lists are rebuilt from the freshly loaded port numbers before the link and modem
    // reactions show or hide their rows.
    TrySetComPortFrindly();
    mfcbxModemChange();
    mfcbxComLanChange();
    // The radio model and baud rate are applied by the station's load; what
    // is left of their reactions is the radio access reaction.
    mfcbxTrxAccessChange();
    mfcbxKdxPrModeChange();
    mfcbxSnlModeChange();
    mbtnExpertClick();
}

void TfrmSetup::reactToEdit(SettingId id)
{
    // Only the settings that reshape the dialog or concern the level test are mapped; every other
    // id is ignored.
    switch (id) {
    case SettingId::mbtnServer: mbtnServerClick(); break;
    case SettingId::mbtnExpert:
    case SettingId::mbtnShowKdxTermAns: mbtnExpertClick(); break;
    case SettingId::mfcbxModem: mfcbxModemChange(); break;
    case SettingId::mfcbxComLan: mfcbxComLanChange(); break;
    case SettingId::mfcbxKdxPrMode: mfcbxKdxPrModeChange(); break;
    case SettingId::mfcbxSnlMode: mfcbxSnlModeChange(); break;
    case SettingId::mfcbxTrxAccess: mfcbxTrxAccessChange(); break;
    case SettingId::mfcbxTrxTyp: mfcbxTrxTypChange(); break;
    case SettingId::asedtFska:
    case SettingId::asedtPska:
    case SettingId::asedtKdxIpPort:
    case SettingId::asedtMaxMsgSize: m_levelTest->asedtAudioLevelChange(); break;
    default: break;
    }
}

QWidget &TfrmSetup::control(SettingId id) const
{
    // The control is found by the objectName given as the setting's shownAs, on every call; the
    // assert checks that such a child exists.
    auto *found = findChild<QWidget *>(QString::fromLatin1(settingDef(id).shownAs));
    Q_ASSERT(found);
    return *found;
}

void TfrmSetup::setPageShown(QWidget *page, bool shown)
{
    // setTabVisible hides a tab without removing it, so isPageShown can still find the page by
    // name.
    apcSetup->setTabVisible(apcSetup->indexOf(page), shown);
}

bool TfrmSetup::isPageShown(const QString &pageName) const
{
    // An unknown page name returns false.
    for (int i = 0; i < apcSetup->count(); ++i) {
        if (apcSetup->widget(i)->objectName() == pageName)
            return apcSetup->isTabVisible(i);
    }
    return false;
}

void TfrmSetup::mbtnServerClick()
{
    // In server mode the Server page replaces the Account page, and the scan switch row is shown
    // only in server mode.
    const bool server = m_station.settings().flag(SettingId::mbtnServer);
    setPageShown(atabAccount, !server);
    setPageShown(atabServer, server);
    m_controls->showRow(control(SettingId::mbtnScanOn), server);
}

void TfrmSetup::mbtnExpertClick()
{
    const bool expert = m_station.settings().flag(SettingId::mbtnExpert);
    for (SettingId id : {SettingId::mbtnShowTrxData, SettingId::mbtnShowKdxTermAns, SettingId::mbtnAutoCap,
                         SettingId::mbtnAutoLog})
        m_controls->showRow(control(id), expert);
    emit expertPanelsShown(expert);
}

void TfrmSetup::mfcbxModemChange()
{
    const std::shared_ptr<const SettingsSnapshot> settings = m_station.settings().snapshot();
    const ModemKind *kind = ChosenModemKind(*settings);
    if (!kind)
        return;
    // The kind's page is the one that holds its call; the main window follows
    // the kind through the settings.
    const QWidget &callField = control(kind->callSetting);
    for (QWidget *page : {atabKdx, atabKdxPr, atabSnl})
        setPageShown(page, page->isAncestorOf(&callField));
}

void TfrmSetup::mfcbxComLanChange()
{
    const std::optional<TComLan> link = m_station.settings().snapshot()->comLan();
    // With no link value in the snapshot, the rows stay as they are.
    if (!link)
        return;
    const bool lan = *link == clLan;
    m_controls->showRow(control(SettingId::aedtKdxIp), lan);
    m_controls->showRow(control(SettingId::asedtKdxIpPort), lan);
    m_controls->showRow(control(SettingId::mfcbxKdxPort), !lan);
    m_controls->showRow(control(SettingId::mfcbxKdxBaud), !lan);
}

void TfrmSetup::mfcbxKdxPrModeChange()
{
    showLevelField(SettingId::mfcbxKdxPrMode, SettingId::asedtKdxPrLevelXA, SettingId::asedtKdxPrLevelXF,
                   SettingId::asedtKdxPrLevelXR);
}

void TfrmSetup::mfcbxSnlModeChange()
{
    showLevelField(SettingId::mfcbxSnlMode, SettingId::asedtSnlLevelXA, SettingId::asedtSnlLevelXF,
                   SettingId::asedtSnlLevelXR);
}

// XA serves the modes 300 and 1200, XF 9600 and 19200, XR R300 and R600.
void TfrmSetup::showLevelField(SettingId mode, SettingId xa, SettingId xf, SettingId xr)
{
    // Example: mode index 3 shows XA and hides XF and XR. An index outside 0–5 hides all three.
    const int index = m_station.settings().number(mode);
    control(xa).setVisible(index == 0 || index == 3);
    control(xf).setVisible(index == 4 || index == 5);
    control(xr).setVisible(index == 1 || index == 2);
}

void TfrmSetup::mfcbxTrxAccessChange()
{
    Settings &settings = m_station.settings();
    const int access = settings.number(SettingId::mfcbxTrxAccess);
    const ModemKind *kind = ChosenModemKind(*settings.snapshot());
    if (access == kTrxAccessKdx && !(kind && kind->trxAccessOffered)) {
        TfrmMyMsgDialog::MyShowError(QString::fromLatin1(kNoSupportedAccessText));
        // The change comes back to this reaction, which then shows the COM fields.
        settings.setNumber(SettingId::mfcbxTrxAccess, kTrxAccessCom);
        return;
    }
    const bool on = access != kTrxAccessOff;
    m_controls->showRow(control(SettingId::mfcbxTrxTyp), on);
    m_controls->showRow(control(SettingId::mbtnTrxIni), on);
    m_controls->showRow(control(SettingId::mfcbxTrxBaud), on);
    m_controls->showRow(control(SettingId::mfcbxTrxLevel), access == kTrxAccessKdx);
    m_controls->showRow(control(SettingId::mfcbxTrxPort), access == kTrxAccessCom);
    m_controls->showRow(control(SettingId::mfcbxTrxVcc), access == kTrxAccessCom);
    const std::optional<RadioFamily> family = m_station.trxSettings().family();
    // The Icom address row needs radio access to be on and a known radio family that isIcomFamily
    // accepts.
    m_controls->showRow(control(SettingId::asedtIcomAdr_), on && family && isIcomFamily(*family));
}

void TfrmSetup::mfcbxTrxTypChange()
{
    // During a load, the model is applied without its defaults and without asking the user.
    if (!m_station.settings().isLoaded()) {
        applyTrxType(false);
        return;
    }
    // The dialog is guarded by a QPointer, because the confirmation answers later, when the dialog
    // may already be gone.
    const quint64 askedAt = m_loadCount;
    QPointer<TfrmSetup> self(this);
    TfrmMyMsgDialog::MyShowConfirm(QString::fromLatin1(kLoadRadioDefaultsText), [self, askedAt](int answer) {
        // A load since the question has put another model in place.
        if (!self || self->m_loadCount != askedAt)
            return;
        self->applyTrxType(answer == UserNotices::mrYes);
    });
}

void TfrmSetup::applyTrxType(bool loadDefaults)
{
    m_station.radio().applyTrxModel(loadDefaults);
    // The record holds the model's family now: the address field follows it.
    mfcbxTrxAccessChange();
}

void TfrmSetup::MyButton1Click()
{
    if (m_advAccount)
        m_advAccount->showModal();
}

void TfrmSetup::EnterSettingsClick(TMyButton *sender)
{
    // Any sender other than mbtnUserAccess selects the server access file.
    const char *file = sender == mbtnUserAccess ? kUserAccessFile : kServerAccessFile;
    emit accessListRequested(QDir(m_station.appDir()).filePath(QString::fromLatin1(file)));
}

void TfrmSetup::TrySetComPortFrindly()
{
    const SettingId ports[] = {SettingId::mfcbxKdxPort, SettingId::mfcbxKdxPrPort, SettingId::mfcbxSnlPort,
                               SettingId::mfcbxTrxPort};
    // The saved numbers of all four port lists are collected first, so ComPortChoiceTexts can
    // include ports that are missing from the machine. Each list then receives the same choices.
    // The lists are refilled with signals blocked, so clearing them does not write into the
    // settings, and showValue reselects each saved port.
    QList<int> saved;
    for (SettingId id : ports)
        saved.append(m_station.settings().number(id));
    const QStringList choices = ComPortChoiceTexts(saved);
    for (SettingId id : ports) {
        auto &box = static_cast<QComboBox &>(control(id));
        const QSignalBlocker quiet(&box);
        box.clear();
        box.addItems(choices);
        m_controls->bindings().showValue(id);
    }
}

void TfrmSetup::FillSpkList()
{
    // Signals are blocked while refilling. Index -1 leaves nothing selected until
    // selectStoredLanguage runs after a load.
    const QSignalBlocker quiet(mfcbxSPK);
    mfcbxSPK->clear();
    mfcbxSPK->addItems(SpeakFileNames(m_station.appDir()));
    mfcbxSPK->setCurrentIndex(-1);
}

void TfrmSetup::mfcbxSPKChange()
{
    // Only a file of the list, which holds the program folder's own files.
    if (const auto path = SpeakFilePath(m_station.appDir(), mfcbxSPK->currentText()))
        emit speakFileChosen(*path);
}

void TfrmSetup::selectStoredLanguage()
{
    const QString stored = AnsiCodec::toUnicode(m_station.settings().text(SettingId::mfcbxSPK));
    const QSignalBlocker quiet(mfcbxSPK);
    // findText returns -1 for a name not in the list, which leaves no language selected. Signals
    // are blocked, so this selection does not trigger a change reaction.
    mfcbxSPK->setCurrentIndex(mfcbxSPK->findText(stored, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

void TfrmSetup::languageActivated()
{
    // The chosen name is stored in the 8-bit encoding and then applied at once through
    // mfcbxSPKChange.
    m_station.settings().setText(SettingId::mfcbxSPK, AnsiCodec::fromUnicode(mfcbxSPK->currentText()));
    mfcbxSPKChange();
}
