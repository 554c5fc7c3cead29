/*
 * Drives the setup dialog through its widgets and checks that the settings model, the modem link,
 * the radio settings, the main window's panels and the settings.ini file follow each change. The
 * SetupDialog fixture gives every test its own program folder and config home, and start() builds
 * the Station, the advanced account window and the dialog in that order from an optional ini text.
 * Controls are found by object name and driven as a user would: a combo index, a button Click, key
 * presses. Open message dialogs are read through openMessages() and answered by button name. The
 * level test cases run against a missing port and against a simulated modem on a pseudo-terminal.
 */
#include "autostart.h"
#include "ini_file.h"
#include "level_test.h"
#include "modem_link_probe.h"
#include "modem_simulator.h"
#include "my_button.h"
#include "open_messages.h"
#include "program_windows.h"
#include "pty_pair.h"
#include "radio_models.h"
#include "station.h"
#include "status_panel.h"
#include "my_panel.h"
#include "stored_password.h"
#include "temp_program_folder.h"
#include "tfrm_adv_account_setup.h"
#include "tfrm_main.h"
#include "tfrm_my_msg_dialog.h"
#include "tfrm_setup.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The first model of the table that the predicate accepts.
template <typename Pred>
int modelIndex(Pred pred)
{
    // Scans trxModels() in table order and returns the first index the predicate accepts.
    const auto &models = trxModels();
    for (int i = 0; i < int(models.size()); ++i) {
        if (pred(models[i]))
            return i;
    }
    // A non-fatal failure: the test goes on with model 0, so later checks still run and report.
    ADD_FAILURE() << "no such radio model";
    return 0;
}

int icomModel()
{
    // The CI-V address may not be 0x58 (88, the Civ the model-change test stores), so answering
    // Yes there visibly changes the stored address. The default baud rate must also have a list
    // index and may not be 1200.
    return modelIndex([](const TrxModelDef &m) {
        return isIcomFamily(m.family) && m.defaultCivAddr && *m.defaultCivAddr != 0x58
               && trxBaudIndex(m.defaultBaud) && m.defaultBaud != 1200;
    });
}

// Each test gets a fresh temporary program folder; start() must run before find(), settings() or
// any control helper, because they use the dialog and station it creates.
class SetupDialog : public ::testing::Test
{
protected:
    TempProgramFolder home;
    // Initialised from home, which is declared first, so the folder exists when its path is taken.
    QString appDir = home.path();
    // Created in start(); TfrmAdvAccountSetup is built on the Station's settings and TfrmSetup on
    // both, so TearDown resets them in the reverse order.
    std::unique_ptr<Station> station;
    std::unique_ptr<TfrmAdvAccountSetup> advAccount;
    std::unique_ptr<TfrmSetup> dialog;
    // Stays hidden; it is only the window that openFromMain opens the dialog from.
    QWidget mainWindow;

    // Redirects XDG_CONFIG_HOME into the test folder and remembers whether and how it was set
    // before. The message language is forced to English, because the tests compare message texts
    // in English.
    void SetUp() override
    {
        // The autostart entry goes to a folder of the test's own.
        m_configHome = qgetenv("XDG_CONFIG_HOME");
        m_hadConfigHome = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.mkdir(QStringLiteral("config"))));
        m_language = TfrmMyMsgDialog::MsgDialogLanguage;
        TfrmMyMsgDialog::MsgDialogLanguage = TfrmMyMsgDialog::mdlEnglish;
    }

    // Undoes SetUp. The open messages are withdrawn and posted deferred deletions are run first,
    // so nothing queued still exists when the dialog, account window and station are destroyed.
    void TearDown() override
    {
        for (TfrmMyMsgDialog *d : openMessages())
            d->withdraw();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        dialog.reset();
        advAccount.reset();
        station.reset();
        TfrmMyMsgDialog::MsgDialogLanguage = m_language;
        // An unset variable is unset again rather than set to an empty value, which would be a
        // different environment for later tests.
        if (m_hadConfigHome)
            qputenv("XDG_CONFIG_HOME", m_configHome);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }

    // Replaces settings.ini in the program folder. A failed open ends this helper only; the
    // calling test goes on.
    void writeIni(const QByteArray &content)
    {
        QFile file(QDir(appDir).filePath(QStringLiteral("settings.ini")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

    QByteArray iniBytes() const
    {
        QFile file(QDir(appDir).filePath(QStringLiteral("settings.ini")));
        // An empty array if the file can't be opened, so contains() checks on it read false.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Parses settings.ini afresh from disk, so it shows what was written and not what the model
    // holds; gives nullopt when the file can't be read.
    std::optional<QByteArray> iniValue(const char *section, const char *key) const
    {
        const std::optional<IniFile> ini = IniFile::read(QDir(appDir).filePath(QStringLiteral("settings.ini")));
        return ini ? ini->value(section, key) : std::nullopt;
    }

    // With an empty ini any settings.ini already in the folder is left as it is. The Station is
    // built after the file is written, so it loads the file's values.
    void start(const QByteArray &ini = {})
    {
        if (!ini.isEmpty())
            writeIni(ini);
        station = std::make_unique<Station>(appDir);
        advAccount = std::make_unique<TfrmAdvAccountSetup>(station->settings());
        dialog = std::make_unique<TfrmSetup>(*station, 0, advAccount.get());
    }

    Settings &settings() { return station->settings(); }

    // Looks below the dialog unless another parent is given. A missing name throws instead of
    // returning a null reference, so the test fails with the name in the exception.
    template <typename T = QWidget>
    T &find(const char *name, QWidget *in = nullptr)
    {
        QWidget *parent = in ? in : static_cast<QWidget *>(dialog.get());
        T *found = parent->findChild<T *>(QString::fromLatin1(name));
        if (!found)
            throw std::runtime_error(std::string("no control ") + name);
        return *found;
    }

    // A control and its row's label are shown.
    bool shown(const char *name) { return !find(name).isHidden(); }

    // setCurrentIndex emits the change signals, so the dialog reacts as it does to a user's
    // choice.
    void choose(const char *name, int index) { find<QComboBox>(name).setCurrentIndex(index); }
    void click(const char *name, QWidget *in = nullptr) { find<TMyButton>(name, in).Click(); }

    // Needs exactly one open message; the button is found by object name, for example mbtnYes or
    // mbtnNo.
    void answerQuestion(const char *button)
    {
        const QList<TfrmMyMsgDialog *> open = openMessages();
        ASSERT_EQ(open.size(), 1);
        open.first()->findChild<QPushButton *>(QString::fromLatin1(button))->click();
    }

    // Opens the dialog as the main window does, with DL1ABC as the other station's call. It then
    // ends it with the given button and checks that it hid and sent setupClosed exactly once.
    void openAndEnd(const char *button)
    {
        dialog->openFromMain(mainWindow, "DL1ABC");
        ASSERT_TRUE(dialog->isVisible());
        QSignalSpy closed(dialog.get(), &TfrmSetup::setupClosed);
        click(button);
        EXPECT_FALSE(dialog->isVisible());
        ASSERT_EQ(closed.size(), 1);
    }

private:
    // The XDG_CONFIG_HOME value and message language from before SetUp, restored in TearDown.
    QByteArray m_configHome;
    bool m_hadConfigHome = false;
    quint8 m_language = 0;
};

} // namespace

// The main window is built on the same station, so its status panel and call field must follow
// each modem choice without a reload.
TEST_F(SetupDialog, TheModemKindShowsItsPageAndSetsTheLink)
{
    start();
    TfrmMain main(*station);
    // One row per choice of mfcbxModem: the modem type, CRC host flag and data channel the link
    // must get, the single page shown, the level panel's tooltip, whether the HF panels show and
    // the call field's length.
    struct Case
    {
        int choice;
        TModemTyp kind;
        bool crcHost;
        quint8 dataChannel;
        const char *page;
        const char *levelHint;
        bool hfPanels;
        int callLength;
    };
    // Back to KDX last: the HF settings come back.
    const Case cases[] = {
        {1, mtKdxPr, true, 1, "atabKdxPr", "Baudrate", false, 72},
        {2, mtTnc, false, 1, "atabSnl", "Baudrate", false, 72},
        {0, mtKdx, true, 4, "atabKdx", "VARNIK level", true, 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.page);
        choose("mfcbxModem", c.choice);
        EXPECT_EQ(settings().number(SettingId::mfcbxModem), c.choice);
        // The link's device data must change as soon as the combo changes, before any OK.
        const TDeviceData &device = inside(station->link()).deviceData();
        EXPECT_EQ(device.ModemTyp, c.kind);
        EXPECT_EQ(device.bolCrcHost, c.crcHost);
        EXPECT_EQ(device.bytDatChn, c.dataChannel);
        // Exactly one of the three modem pages is shown: the one named in the row.
        for (const char *page : {"atabKdx", "atabKdxPr", "atabSnl"})
            EXPECT_EQ(dialog->isPageShown(QString::fromLatin1(page)), qstrcmp(page, c.page) == 0) << page;
        // The main window follows at once.
        StatusPanel &panels = main.statusPanel();
        EXPECT_EQ(panels.mpnlPL->toolTip(), QString::fromLatin1(c.levelHint));
        EXPECT_EQ(panels.mpnlSend->isHidden(), !c.hfPanels);
        EXPECT_EQ(panels.mpnlSL->isHidden(), !c.hfPanels);
        EXPECT_EQ(main.aedtHisCall().maxLength(), c.callLength);
    }
}

// A stored Modem=7 selects no combo item (index −1). The link keeps the modem kind of the earlier
// load (Modem=1 → mtKdxPr) and its page stays shown.
TEST_F(SetupDialog, AStoredModemKindThatSelectsNothingLeavesTheLinkAsItWas)
{
    start("[PRG]\r\nModem=1\r\n");
    // The file is overwritten after the first load, so LoadSetup reads the new value.
    writeIni("[PRG]\r\nModem=7\r\n");
    station->LoadSetup();
    EXPECT_EQ(find<QComboBox>("mfcbxModem").currentIndex(), -1);
    EXPECT_EQ(inside(station->link()).deviceData().ModemTyp, mtKdxPr);
    EXPECT_TRUE(dialog->isPageShown(QStringLiteral("atabKdxPr")));
    EXPECT_FALSE(dialog->isPageShown(QStringLiteral("atabKdx")));
}

// Choice 1 is a network link (clLan) with IP address and port fields; choice 0 is a serial link
// (clCom) with port and baud fields. Each field's label shows and hides with it.
TEST_F(SetupDialog, TheLinkKindShowsPortOrNetworkFields)
{
    start();
    choose("mfcbxComLan", 1);
    EXPECT_EQ(inside(station->link()).deviceData().ComLan, clLan);
    EXPECT_TRUE(shown("aedtKdxIp") && shown("lblKdxIp") && shown("asedtKdxIpPort") && shown("lblKdxIpPort"));
    EXPECT_FALSE(shown("mfcbxKdxPort") || shown("lblKdxPort") || shown("mfcbxKdxBaud") || shown("lblKdxBaud"));
    choose("mfcbxComLan", 0);
    EXPECT_EQ(inside(station->link()).deviceData().ComLan, clCom);
    EXPECT_FALSE(shown("aedtKdxIp") || shown("lblKdxIp") || shown("asedtKdxIpPort") || shown("lblKdxIpPort"));
    EXPECT_TRUE(shown("mfcbxKdxPort") && shown("lblKdxPort") && shown("mfcbxKdxBaud") && shown("lblKdxBaud"));
}

TEST_F(SetupDialog, TheModeShowsItsOneLevelField)
{
    start();
    // 300, R300, R600, 1200, 9600, 19200
    const char *const fieldOfMode[] = {"XA", "XR", "XR", "XA", "XF", "XF"};
    struct Page
    {
        const char *mode;
        const char *prefix;
    };
    // The packet radio page and the SNL page share the same six modes and the same level fields.
    for (const Page page : {Page{"mfcbxKdxPrMode", "asedtKdxPrLevel"}, Page{"mfcbxSnlMode", "asedtSnlLevel"}}) {
        for (int mode = 0; mode < 6; ++mode) {
            SCOPED_TRACE(QStringLiteral("%1 %2").arg(QLatin1String(page.mode)).arg(mode).toStdString());
            choose(page.mode, mode);
            for (const char *field : {"XA", "XF", "XR"}) {
                const QByteArray name = QByteArray(page.prefix) + field;
                EXPECT_EQ(shown(name.constData()), qstrcmp(field, fieldOfMode[mode]) == 0) << field;
            }
        }
    }
}

TEST_F(SetupDialog, TheRadioAccessShowsItsFields)
{
    // An ICOM model: the CI-V field goes with every access but OFF.
    start("[TRX]\r\nTyp=" + QByteArray::number(icomModel()) + "\r\n");
    // What each access choice shows: the model, ini and baud rows, the level row, the port and Vcc
    // fields, and the CI-V address row.
    struct Case
    {
        int access;
        bool common, level, comFields, civ;
    };
    const Case cases[] = {
        {TfrmSetup::kTrxAccessKdx, true, true, false, true},
        {TfrmSetup::kTrxAccessCom, true, false, true, true},
        {TfrmSetup::kTrxAccessOff, false, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.access);
        choose("mfcbxTrxAccess", c.access);
        for (const char *name : {"mfcbxTrxTyp", "lblTrxTyp", "mbtnTrxIni", "lblTrxIni", "mfcbxTrxBaud", "lblTrxBaud"})
            EXPECT_EQ(shown(name), c.common) << name;
        EXPECT_EQ(shown("mfcbxTrxLevel") && shown("lblTrxLevel"), c.level);
        EXPECT_EQ(shown("mfcbxTrxPort") && shown("mfcbxTrxVcc") && shown("lblTrxVcc"), c.comFields);
        EXPECT_EQ(shown("asedtIcomAdr_") && shown("lblIcomAdr"), c.civ);
    }
    // Switching access on this setup raises no message.
    EXPECT_TRUE(openMessages().isEmpty());
}

TEST_F(SetupDialog, ANonIcomRadioHasNoCivField)
{
    // Access=2 is a serial access, which shows the port, but a model outside isIcomFamily has no
    // CI-V address row.
    const int model = modelIndex([](const TrxModelDef &m) { return !isIcomFamily(m.family); });
    start("[TRX]\r\nAccess=2\r\nTyp=" + QByteArray::number(model) + "\r\n");
    EXPECT_TRUE(shown("mfcbxTrxPort"));
    EXPECT_FALSE(shown("asedtIcomAdr_"));
}

// With Modem=2 (mtTnc) access through the modem is refused: a message is shown, and the setting
// and combo both fall back to serial access.
TEST_F(SetupDialog, RadioAccessThroughAnotherModemFallsBackToCom)
{
    start("[PRG]\r\nModem=2\r\n");
    choose("mfcbxTrxAccess", TfrmSetup::kTrxAccessKdx);
    const QList<TfrmMyMsgDialog *> open = openMessages();
    ASSERT_EQ(open.size(), 1);
    EXPECT_EQ(messageText(open.first()), QStringLiteral("No supported access typ!"));
    EXPECT_EQ(settings().number(SettingId::mfcbxTrxAccess), TfrmSetup::kTrxAccessCom);
    EXPECT_EQ(find<QComboBox>("mfcbxTrxAccess").currentIndex(), TfrmSetup::kTrxAccessCom);
    EXPECT_TRUE(shown("mfcbxTrxPort") && shown("mfcbxTrxVcc"));
    EXPECT_FALSE(shown("mfcbxTrxLevel"));
}

TEST_F(SetupDialog, AStoredAccessThroughAnotherModemFallsBackAtLoad)
{
    // The same fallback is applied while the file loads: Modem=1 with Access=1 gives the message
    // during start().
    start("[PRG]\r\nModem=1\r\n[TRX]\r\nAccess=1\r\n");
    ASSERT_EQ(openMessages().size(), 1);
    EXPECT_EQ(messageText(openMessages().first()), QStringLiteral("No supported access typ!"));
    EXPECT_EQ(settings().number(SettingId::mfcbxTrxAccess), TfrmSetup::kTrxAccessCom);
    EXPECT_TRUE(shown("mfcbxTrxPort"));
}

TEST_F(SetupDialog, ARadioModelChangeAsksForItsDefaults)
{
    const int model = icomModel();
    const TrxModelDef &def = *trxModel(model);
    // The stored Civ=88 and Baud=0 differ from the chosen model's defaults, so a Yes answer must
    // visibly change them.
    start("[TRX]\r\nAccess=2\r\nCiv=88\r\nBaud=0\r\n");
    EXPECT_TRUE(openMessages().isEmpty()) << "loading asks nothing";

    choose("mfcbxTrxTyp", model);
    ASSERT_EQ(openMessages().size(), 1);
    EXPECT_EQ(messageText(openMessages().first()),
              QStringLiteral("Do you want to load the default settings for this radio set?"));
    // No keeps the stored address and baud, but the model still changes in the radio settings.
    answerQuestion("mbtnNo");
    EXPECT_EQ(settings().number(SettingId::asedtIcomAdr_), 88);
    EXPECT_EQ(settings().number(SettingId::mfcbxTrxBaud), 0);
    EXPECT_EQ(station->trxSettings().bytTrxTyp, model);
    EXPECT_EQ(station->trxSettings().bytCivAddr, 88);
    EXPECT_TRUE(shown("asedtIcomAdr_"));

    // Choosing model 0 and back makes a fresh change, so the question comes again for Yes.
    choose("mfcbxTrxTyp", 0);
    answerQuestion("mbtnNo");
    choose("mfcbxTrxTyp", model);
    answerQuestion("mbtnYes");
    // Yes loads the model's defaults into the setting, the spin box, the baud combo and the radio
    // settings.
    EXPECT_EQ(settings().number(SettingId::asedtIcomAdr_), *def.defaultCivAddr);
    EXPECT_EQ(find<QSpinBox>("asedtIcomAdr_").value(), *def.defaultCivAddr);
    EXPECT_EQ(find<QComboBox>("mfcbxTrxBaud").currentIndex(), *trxBaudIndex(def.defaultBaud));
    EXPECT_EQ(station->trxSettings().intBaud, def.defaultBaud);
    EXPECT_EQ(station->trxSettings().bytCivAddr, *def.defaultCivAddr);
}

TEST_F(SetupDialog, TheCivAddressShowsInHexAsLoaded)
{
    // 88 is shown as 0x58; the reload with Civ=0 checks that zero still shows two hex digits.
    start("[TRX]\r\nCiv=88\r\n");
    EXPECT_EQ(find<QSpinBox>("asedtIcomAdr_").text(), QStringLiteral("0x58"));
    writeIni("[TRX]\r\nCiv=0\r\n");
    station->LoadSetup();
    EXPECT_EQ(find<QSpinBox>("asedtIcomAdr_").text(), QStringLiteral("0x00"));
    EXPECT_EQ(settings().number(SettingId::asedtIcomAdr_), 0);
}

// The expert rows are hidden until mbtnExpert is pressed; expertPanelsShown carries the new state
// as its first argument.
TEST_F(SetupDialog, TheExpertSwitchShowsTheExpertSettings)
{
    start();
    QSignalSpy panels(dialog.get(), &TfrmSetup::expertPanelsShown);
    const char *const expertRows[] = {"mbtnShowTrxData", "lblShowTrxData", "mbtnShowKdxTermAns", "lblShowKdxTermAns",
                                      "mbtnAutoCap",     "lblAutoCap",     "mbtnAutoLog",        "lblAutoLog"};
    for (const char *name : expertRows)
        EXPECT_FALSE(shown(name)) << name;
    click("mbtnExpert");
    EXPECT_TRUE(settings().flag(SettingId::mbtnExpert));
    for (const char *name : expertRows)
        EXPECT_TRUE(shown(name)) << name;
    ASSERT_FALSE(panels.isEmpty());
    EXPECT_TRUE(panels.last().first().toBool());

    // The terminal answer switch toggles itself only.
    click("mbtnShowKdxTermAns");
    EXPECT_TRUE(settings().flag(SettingId::mbtnShowKdxTermAns));
    EXPECT_TRUE(shown("mbtnAutoCap"));
    EXPECT_TRUE(panels.last().first().toBool());
}

TEST_F(SetupDialog, TheRoleShowsAccountOrServerPage)
{
    start();
    // The default role shows the account page; mbtnServer swaps it for the server page and shows
    // the scan switch.
    dialog->openFromMain(mainWindow, {});
    EXPECT_TRUE(dialog->isPageShown(QStringLiteral("atabAccount")));
    EXPECT_FALSE(dialog->isPageShown(QStringLiteral("atabServer")));
    EXPECT_FALSE(shown("mbtnScanOn") || shown("lblScanOn"));
    click("mbtnServer");
    EXPECT_TRUE(settings().flag(SettingId::mbtnServer));
    EXPECT_FALSE(dialog->isPageShown(QStringLiteral("atabAccount")));
    EXPECT_TRUE(dialog->isPageShown(QStringLiteral("atabServer")));
    EXPECT_TRUE(shown("mbtnScanOn") && shown("lblScanOn"));
}

TEST_F(SetupDialog, EachKindsOwnCallTakesTheKindsLength)
{
    start();
    // Typed text is cut to each field's length: eight characters on the KDX page, nine on the
    // packet radio and SNL pages.
    const struct
    {
        const char *field;
        const char *shown;
    } cases[] = {
        {"aedtKdxMyCall", "DL1ABCDE"},   // a KDX HF call
        {"aedtKdxPrMyCall", "DL1ABCDEF"}, // packet radio takes one more
        {"aedtSnlMyCall", "DL1ABCDEF"},
    };
    for (const auto &c : cases) {
        QLineEdit &call = find<QLineEdit>(c.field);
        call.clear();
        // Typed in lower case; the fields show capitals.
        QTest::keyClicks(&call, "dl1abcdefghij");
        EXPECT_EQ(call.text(), QString::fromLatin1(c.shown)) << c.field;
    }
}

TEST_F(SetupDialog, EditsAreAtOnceTheModelsValues)
{
    start();
    QLineEdit &call = find<QLineEdit>("aedtKdxMyCall");
    call.clear();
    call.setFocus();
    // Each edit is written to the model at once, without OK; the call field turns the ten typed
    // letters into eight capitals.
    QTest::keyClicks(&call, "dl1abcdefg");
    EXPECT_EQ(call.text(), QStringLiteral("DL1ABCDE")) << "capitals, at most 8";
    EXPECT_EQ(settings().text(SettingId::aedtKdxMyCall), QByteArray("DL1ABCDE"));

    find<QSpinBox>("asedtPska").setValue(777);
    EXPECT_EQ(settings().number(SettingId::asedtPska), 777);
    choose("mfcbxKdxBaud", 4);
    EXPECT_EQ(settings().number(SettingId::mfcbxKdxBaud), 4);
    // mbtnCode starts switched on, so one click stores false.
    click("mbtnCode");
    EXPECT_FALSE(settings().flag(SettingId::mbtnCode));
    find<QLineEdit>("aedtPopServer").setText(QStringLiteral("pop.example.org"));
    EXPECT_EQ(settings().text(SettingId::aedtPopServer), QByteArray("pop.example.org"));

    // The advanced window edits the same model.
    click("MyButton1");
    EXPECT_TRUE(advAccount->isVisible());
    find<QSpinBox>("asedtLocalPop3Port", advAccount.get()).setValue(1110);
    click("mbtnMailOver", advAccount.get());
    click("mbtnOk", advAccount.get());
    EXPECT_FALSE(advAccount->isVisible());
    EXPECT_EQ(settings().number(SettingId::asedtLocalPop3Port), 1110);
    EXPECT_TRUE(settings().flag(SettingId::mbtnMailOver));
}

TEST_F(SetupDialog, OkWritesTheFileAndLoadsIt)
{
    start();
    QSignalSpy loads(&settings(), &Settings::setupLoaded);
    dialog->openFromMain(mainWindow, "DL1ABC");
    // The other station's call passed to openFromMain is in the file before any button is pressed.
    EXPECT_EQ(iniValue("PRG", "HisCall"), QByteArray("DL1ABC")) << "the exit values go first";
    find<QLineEdit>("aedtSnlMyCall").setText(QStringLiteral("OE1XYZ"));
    // A value changed in the advanced account window must also reach the file on the dialog's OK.
    click("MyButton1");
    find<QComboBox>("mfcbxMailOrder", advAccount.get()).setCurrentIndex(2);
    click("mbtnOk", advAccount.get());
    click("mbtnAutostart");
    click("mbtnOk");
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(iniValue("SNL", "MyCall"), QByteArray("OE1XYZ"));
    EXPECT_EQ(iniValue("LOGIN", "MO"), QByteArray("2"));
    // OK writes the file and then loads it once; the autostart switch and the edited call keep
    // their values through that load.
    EXPECT_EQ(loads.size(), 1);
    EXPECT_TRUE(settings().autostart());
    EXPECT_TRUE(find<TMyButton>("mbtnAutostart").Down());
    EXPECT_EQ(find<QLineEdit>("aedtSnlMyCall").text(), QStringLiteral("OE1XYZ"));
}

TEST_F(SetupDialog, CancelRestoresTheStoredValues)
{
    // Cancel reloads the file, so both the model and the controls get back the stored call and
    // PSKA level. The expert rows come back because the stored Exp=1 holds again.
    start("[KDX]\r\nMyCall=DK0XX\r\nPSKA=150\r\n[PRG]\r\nExp=1\r\n");
    dialog->openFromMain(mainWindow, "OE3ABC");
    find<QLineEdit>("aedtKdxMyCall").setText(QStringLiteral("DL9ZZ"));
    find<QSpinBox>("asedtPska").setValue(900);
    click("mbtnExpert");
    EXPECT_FALSE(shown("mbtnAutoLog"));
    click("mbtnCancel");
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(settings().text(SettingId::aedtKdxMyCall), QByteArray("DK0XX"));
    EXPECT_EQ(find<QLineEdit>("aedtKdxMyCall").text(), QStringLiteral("DK0XX"));
    EXPECT_EQ(find<QSpinBox>("asedtPska").value(), 150);
    EXPECT_TRUE(shown("mbtnAutoLog")) << "the reactions follow the reload";
    EXPECT_EQ(iniValue("KDX", "MyCall"), QByteArray("DK0XX"));
    // Cancel still writes the exit values taken on opening.
    EXPECT_EQ(iniValue("PRG", "HisCall"), QByteArray("OE3ABC")) << "exit values are written all the same";
}

TEST_F(SetupDialog, AFileThatCannotBeWrittenKeepsTheEdits)
{
    start();
    // A folder named settings.ini makes every write of the file fail.
    ASSERT_TRUE(QDir(appDir).mkdir(QStringLiteral("settings.ini"))); // no file can take its place
    dialog->openFromMain(mainWindow, {});
    // Opening already tries to write the exit values; any messages that raises are closed so the
    // check after OK sees only new ones.
    for (TfrmMyMsgDialog *d : openMessages())
        d->withdraw();
    find<QLineEdit>("aedtKdxMyCall").setText(QStringLiteral("DL9ZZ"));
    QSignalSpy loads(&settings(), &Settings::setupLoaded);
    click("mbtnOk");
    // A failed write shows a message, loads nothing and keeps the edit in the model.
    EXPECT_FALSE(openMessages().isEmpty());
    EXPECT_EQ(loads.size(), 0);
    EXPECT_EQ(settings().text(SettingId::aedtKdxMyCall), QByteArray("DL9ZZ"));
}

TEST_F(SetupDialog, AConfiguredPortThatIsNotThereIsShownAndKept)
{
    // Ports 77 and 78 don't exist, yet each is listed with "(not present)" and kept selected. The
    // packet radio port list has no value of its own (index −1) but lists the missing radio port
    // too.
    start("[KDX]\r\nKdxPort=77\r\n[TRX]\r\nPort=78\r\n");
    auto &kdx = find<QComboBox>("mfcbxKdxPort");
    EXPECT_EQ(kdx.currentText(), QStringLiteral("COM77 / (not present)"));
    EXPECT_EQ(find<QComboBox>("mfcbxKdxPrPort").currentIndex(), -1);
    ASSERT_GE(find<QComboBox>("mfcbxKdxPrPort").findText(QStringLiteral("COM78 / (not present)")), 0);

    // OK writes the missing ports back unchanged.
    openAndEnd("mbtnOk");
    EXPECT_EQ(iniValue("KDX", "KdxPort"), QByteArray("77"));
    EXPECT_EQ(iniValue("TRX", "Port"), QByteArray("78"));

    // Another entry of the list is the new port.
    kdx.setCurrentIndex(kdx.findText(QStringLiteral("COM78 / (not present)")));
    // Choosing the other missing entry stores its number, 78.
    EXPECT_EQ(settings().number(SettingId::mfcbxKdxPort), 78);
    openAndEnd("mbtnOk");
    EXPECT_EQ(iniValue("KDX", "KdxPort"), QByteArray("78"));
}

TEST_F(SetupDialog, APasswordIsStoredCodedOnly)
{
    start();
    // The password field echoes stars, and the model holds only the coded text, never the plain
    // one.
    QLineEdit &pw = find<QLineEdit>("aedtPopPw");
    EXPECT_EQ(pw.echoMode(), QLineEdit::Password);
    pw.setText(QStringLiteral("Geheim-42"));
    EXPECT_FALSE(settings().text(SettingId::aedtPopPw).contains("Geheim"));
    openAndEnd("mbtnOk");
    const std::optional<QByteArray> stored = iniValue("LOGIN", "PopPw");
    ASSERT_TRUE(stored);
    // Neither the stored value nor any other byte of the file has the plain password; decoding the
    // stored value gives it back.
    EXPECT_FALSE(iniBytes().contains("Geheim"));
    EXPECT_EQ(GetDecodedPw(*stored), QByteArray("Geheim-42"));
    EXPECT_EQ(pw.text(), QStringLiteral("Geheim-42")) << "shown again after the reload";
}

TEST_F(SetupDialog, PasswordFieldsShowAStarPerCharacter)
{
    start();
    for (const char *name : {"aedtPopPw", "aedtSmtpPw"}) {
        QLineEdit &pw = find<QLineEdit>(name);
        pw.setText(QStringLiteral("Geheim"));
        EXPECT_EQ(pw.displayText(), QStringLiteral("******")) << name;
    }
}

TEST_F(SetupDialog, ThePacketRadioTxdDefaultShowsAndSavesAs127)
{
    start();
    // With no stored value the field shows 127, and OK writes 127.
    EXPECT_EQ(find<QSpinBox>("asedtKdxPrTxd").value(), 127);
    openAndEnd("mbtnOk");
    EXPECT_EQ(iniValue("KDXPR", "TXD"), QByteArray("127"));
}

TEST(SetupDialogWindows, TheMainWindowsSetupButtonOpensTheDialog)
{
    // Without the fixture: the main window's setup button opens the dialog and writes
    // settings.ini, and reject() closes it.
    TempProgramFolder home;
    Station station(home.path());
    ProgramWindows windows(station);
    windows.frmMain().mbtnSetupClick();
    EXPECT_TRUE(windows.frmSetup().isVisible());
    EXPECT_TRUE(QFile::exists(QDir(home.path()).filePath(QStringLiteral("settings.ini"))));
    windows.frmSetup().reject();
    EXPECT_FALSE(windows.frmSetup().isVisible());
}

// The level test switches show the test: down and locked while it starts, and
// up and free again when no modem answers.
TEST_F(SetupDialog, ALevelTestWithoutAModemLeavesBothSwitchesUpAndEnabled)
{
    start();
    // No modem is on port 200, so the test cannot start.
    settings().setNumber(SettingId::mfcbxKdxPort, 200); // nothing there
    TMyButton &fsk = find<TMyButton>("mbtnFskaTx");
    TMyButton &psk = find<TMyButton>("mbtnPskaTx");

    // While the test starts, both switches are disabled. Once the state is Off they are up and
    // enabled again.
    fsk.Click();
    EXPECT_FALSE(fsk.isEnabled()) << "busy until the terminal is de-initialised";
    EXPECT_FALSE(psk.isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->levelTest().state() == LevelTest::State::Off; }, 10000));
    for (TMyButton *testSwitch : {&fsk, &psk}) {
        EXPECT_FALSE(testSwitch->Down());
        EXPECT_TRUE(testSwitch->isEnabled());
    }
}

TEST_F(SetupDialog, ALevelTestOnAirTakesTheAmplitudeAndEndsWhenTheDialogCloses)
{
    start();
    // The simulated modem is linked as COM1 in the program folder, so the KDX port setting 1
    // reaches it.
    ModemSimulator sim;
    const QString path = sim.openPty();
    ASSERT_FALSE(path.isEmpty());
    ASSERT_TRUE(PtyPair::linkDeviceAsComPort(appDir, 1, path));
    settings().setNumber(SettingId::mfcbxKdxPort, 1);
    settings().setText(SettingId::aedtKdxMyCall, "DL1ABC");
    settings().setNumber(SettingId::asedtPska, 100);
    // An interval of one hour keeps the timer from firing, so the test runs the tick itself with
    // timTxTimer().
    dialog->levelTest().timTx().setInterval(3600 * 1000); // no tick of its own
    dialog->openFromMain(mainWindow, "DL1ABC");
    TMyButton &fsk = find<TMyButton>("mbtnFskaTx");
    TMyButton &psk = find<TMyButton>("mbtnPskaTx");

    psk.Click();
    // Running: the pressed switch stays enabled to stop the test, the other is locked, and focus
    // goes to its level field.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->levelTest().state() == LevelTest::State::Running; }, 20000));
    EXPECT_TRUE(psk.Down());
    EXPECT_TRUE(psk.isEnabled()) << "it stops the test";
    EXPECT_FALSE(fsk.isEnabled());
    EXPECT_EQ(dialog->focusWidget(), &find<QSpinBox>("asedtPska"));

    // A new level marks a level line as due; the next tick sends it.
    find<QSpinBox>("asedtPska").setValue(110);
    EXPECT_TRUE(dialog->levelTest().levelLineDue());
    dialog->levelTest().timTxTimer();

    QSignalSpy closed(dialog.get(), &TfrmSetup::setupClosed);
    // Cancel only starts stopping. The dialog stays open until the test reaches Off, and then it
    // closes once.
    click("mbtnCancel");
    EXPECT_EQ(dialog->levelTest().state(), LevelTest::State::Stopping);
    EXPECT_FALSE(psk.Down());
    EXPECT_TRUE(dialog->isVisible()) << "open until the modem is de-initialised";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isVisible(); }, 10000));
    EXPECT_EQ(dialog->levelTest().state(), LevelTest::State::Off);
    EXPECT_EQ(closed.size(), 1);
    QList<QByteArray> tail;
    for (const TerminalLine &line : sim.terminalLines())
        tail.append(line.text);
    // The lines from the first "U 3" on must be that command, the new level, DD and two empty
    // lines.
    const qsizetype onAir = tail.indexOf("U 3");
    ASSERT_GE(onAir, 0);
    EXPECT_EQ(tail.mid(onAir), QList<QByteArray>({"U 3", "PSKA 110", "DD", "", ""}));
}

// The autostart switch makes an XDG autostart entry: its label says what it
// does on Linux, its tooltip where the entry is.
TEST_F(SetupDialog, TheAutostartSwitchSaysItIsADesktopLoginEntry)
{
    start();
    // The label says what the switch does; both tooltips name the path of the autostart file.
    EXPECT_EQ(find<QLabel>("lblAutostart").text(), QStringLiteral("Run TOVmail at desktop login"));
    const QString where = autostartFilePath(QStringLiteral("TOVmail"));
    EXPECT_TRUE(find<QLabel>("lblAutostart").toolTip().contains(where));
    EXPECT_TRUE(find<TMyButton>("mbtnAutostart").toolTip().contains(where));
}
