// The settings dialog's window: header, pages and buttons, every control
// bound to its setting.
#include "autostart.h"
#include "civ_address_spin_box.h"
#include "headed_window.h"
#include "my_button.h"
#include "my_flat_combobox.h"
#include "modem_kinds.h"
#include "my_panel.h"
#include "radio_models.h"
#include "settings.h"
#include "setup_controls.h"
#include "station.h"
#include "tfrm_setup.h"
#include "window_identity.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QVBoxLayout>

#include <optional>

namespace {

// The program's name that withName puts in place of every "%s" in a caption.
constexpr const char *kProgramName = "TOVmail";
// The red that SetLatchLook gives both level test switches when they are down, with white text.
const QColor kTestSwitchDownColor(0xE0, 0x00, 0x00);

// The captions that hold "%s" carry the program's name.
QString withName(const char *caption)
{
    // The caption is read as Latin-1 and every "%s" in it is replaced, so "Run %s as server"
    // becomes "Run TOVmail as server"; a caption without "%s" comes back unchanged.
    return QString::fromLatin1(caption).replace(QLatin1String("%s"), QLatin1String(kProgramName));
}

// Turns the radio models into the item texts of the "Radio set" list, each read as Latin-1, in the
// order TrxModelNames gives them.
QStringList radioModelNames()
{
    QStringList names;
    for (const QByteArray &name : TrxModelNames())
        names.append(QString::fromLatin1(name));
    return names;
}

void finishPage(QWidget &page)
{
    // The static_cast relies on the page's layout being the QVBoxLayout that addPage made, so it
    // is only for pages from addPage. The stretch pushes everything above it to the top, so it
    // must be the last thing added: a widget added after it would sit below the empty space.
    static_cast<QVBoxLayout *>(page.layout())->addStretch(1);
}

} // namespace

// Builds the frameless dialog from top to bottom: the header from NewWindowHead stands in for the
// missing title bar and close button, then the tab widget, then the Cancel/OK row. The order of
// the build calls is the order of the tabs.
void TfrmSetup::buildWindow()
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    auto *layout = new QVBoxLayout(this);
    // Only a bottom margin, so the header reaches the dialog's top and sides while the buttons
    // keep 6 pixels below them.
    layout->setContentsMargins(0, 0, 0, 6);

    const WindowHead head = NewWindowHead(*this, QStringLiteral("TOVmail - setup"));
    mpnlHead = head.mpnlHead;
    mbtnClose = head.mbtnClose;
    // Closing from the header's button ends the dialog the same way as Cancel, with reject.
    connect(mbtnClose, &TMyButton::OnClick, this, &QDialog::reject);
    layout->addWidget(mpnlHead);

    apcSetup = new QTabWidget(this);
    setWindowIdentity(*apcSetup, "apcSetup", "TAdvPageControl");
    // The stretch factor 1 gives the tab widget all the height the header and button row leave
    // over.
    layout->addWidget(apcSetup, 1);
    buildProgramPage();
    buildAccountPage();
    buildServerPage();
    buildKdxPage();
    buildKdxPrPage();
    buildSnlPage();
    buildTrxPage();
    // The Program tab is the one open whenever the dialog is first shown.
    apcSetup->setCurrentWidget(atabProgram);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(6, 0, 6, 0);
    // The stretch in front of the buttons pushes them to the right edge, with Cancel to the left
    // of OK.
    buttons->addStretch(1);
    mbtnCancel = m_controls->button(*this, "mbtnCancel", QStringLiteral("Cancel"));
    mbtnOk = m_controls->button(*this, "mbtnOk", QStringLiteral("OK"));
    connect(mbtnCancel, &TMyButton::OnClick, this, &QDialog::reject);
    connect(mbtnOk, &TMyButton::OnClick, this, &QDialog::accept);
    buttons->addWidget(mbtnCancel);
    buttons->addWidget(mbtnOk);
    layout->addLayout(buttons);
}

// Each page is given a QVBoxLayout of its own, which finishPage and the direct addWidget calls on
// the Account page rely on. The page's object name is what setWindowIdentity gets, and the caption
// is the tab's text.
QWidget *TfrmSetup::addPage(const char *name, const QString &caption)
{
    auto *page = new QWidget(apcSetup);
    setWindowIdentity(*page, name, "TAdvTabSheet");
    new QVBoxLayout(page);
    apcSetup->addTab(page, caption);
    return page;
}

void TfrmSetup::buildProgramPage()
{
    // Tab captions carry a space on each side, as on every page.
    atabProgram = addPage("atabProgram", QStringLiteral(" Program "));
    SetupControls &c = *m_controls;
    QGroupBox &box = *c.group(*atabProgram, "gbxProgram", QStringLiteral("Program settings"));
    c.switchRow(box, SettingId::mbtnServer, "lblServer", withName("Run %s as server"));
    c.switchRow(box, SettingId::mbtnKdxOn, "lblKdxOn", withName("Start %s run mode at program startup"));
    // Not a key of the file: the switch shows and sets the autostart entry.
    mbtnAutostart = c.switchButton(box, "mbtnAutostart");
    // The autostart switch has no SettingId and so no binding; its click hands the switch's new
    // state to setAutostart, which reads Down() after the click has changed it.
    connect(mbtnAutostart, &TMyButton::OnClick, this,
            [this] { m_station.settings().setAutostart(mbtnAutostart->Down()); });
    // On Linux the switch makes an XDG autostart entry: the label says what it
    // does here, the tooltip where the entry is.
    QLabel *autostart = c.label(box, "lblAutostart", withName("Run %s at desktop login"));
    // The path is worked out once, when the page is built, from Settings::kAutostartName, and the
    // same text goes on the label and the switch so that pointing at either one shows it.
    const QString entry = QStringLiteral("An XDG autostart entry, %1, that the desktop runs when you log in")
                              .arg(autostartFilePath(QString::fromLatin1(Settings::kAutostartName)));
    autostart->setToolTip(entry);
    mbtnAutostart->setToolTip(entry);
    c.addRow(box, autostart, mbtnAutostart);
    c.switchRow(box, SettingId::mbtnMiniOnClose, "lblMiniOnClose", withName("Only minimize %s when pressing Close"));
    c.switchRow(box, SettingId::mbtnCode, "lblCode", QStringLiteral("Use data encryption"));
    c.choiceRow(box, SettingId::mfcbxModem, "lblModem", QStringLiteral("Modem"));
    // The language list holds file names; its reaction is its own.
    mfcbxSPK = new TMyFlatCombobox(&box);
    setWindowIdentity(*mfcbxSPK, "mfcbxSPK", "TMyFlatCombobox");
    mfcbxSPK->setMinimumWidth(160);
    // QComboBox::activated fires only on a choice the user makes, not when the code sets the
    // current item, so filling or presetting the list does not call languageActivated.
    connect(mfcbxSPK, &QComboBox::activated, this, &TfrmSetup::languageActivated);
    c.addRow(box, c.label(box, "lblSPK", QStringLiteral("Language")), mfcbxSPK);
    c.switchRow(box, SettingId::mbtnExpert, "lblExpert", QStringLiteral("Show expert settings"));
    c.switchRow(box, SettingId::mbtnAutoCap, "lblAutoCap", QStringLiteral("Capture and log Speed Display"));
    c.switchRow(box, SettingId::mbtnAutoLog, "lblAutoLog", QStringLiteral("Create seperate log file for one day"));
    finishPage(*atabProgram);
}

// A group holding only the "enter settings" button of a password list.
TMyButton *TfrmSetup::accessGroup(QWidget &page, const char *groupName, const QString &title, const char *buttonName)
{
    // Both access groups, on the Account and Server pages, are built here; the button goes
    // straight into the group's layout, so c.group must have given the group one.
    QGroupBox &access = *m_controls->group(page, groupName, title);
    TMyButton *button = m_controls->button(access, buttonName, QStringLiteral("enter settings"));
    // The lambda captures the button, so the one slot EnterSettingsClick can tell whether the
    // server access or the user access button was clicked.
    connect(button, &TMyButton::OnClick, this, [this, button] { EnterSettingsClick(button); });
    access.layout()->addWidget(button);
    return button;
}

void TfrmSetup::buildAccountPage()
{
    atabAccount = addPage("atabAccount", QStringLiteral(" Account "));
    SetupControls &c = *m_controls;
    // The POP3 and SMTP groups have the same three rows; the passwords go through passwordRow
    // rather than editRow.
    QGroupBox &pop = *c.group(*atabAccount, "gbxPop3", QStringLiteral("POP3 settings"));
    c.editRow(pop, SettingId::aedtPopServer, "lblPopServer", QStringLiteral("Server"));
    c.editRow(pop, SettingId::aedtPopUserName, "lblPopUserName", QStringLiteral("Username"));
    c.passwordRow(pop, SettingId::aedtPopPw, "lblPopPw", QStringLiteral("Password"));
    QGroupBox &smtp = *c.group(*atabAccount, "gbxSmtp", QStringLiteral("SMTP settings"));
    c.editRow(smtp, SettingId::aedtSmtpServer, "lblSmtpServer", QStringLiteral("Server"));
    c.editRow(smtp, SettingId::aedtSmtpUserName, "lblSmtpUserName", QStringLiteral("Username"));
    c.passwordRow(smtp, SettingId::aedtSmtpPw, "lblSmtpPw", QStringLiteral("Password"));
    mbtnServerAccess = accessGroup(*atabAccount, "gbxServerAccess", QStringLiteral("Server access settings"),
                                   "mbtnServerAccess");
    // The "advanced" button sits on the page itself, below the groups and above the stretch that
    // finishPage adds.
    MyButton1 = c.button(*atabAccount, "MyButton1", QStringLiteral("advanced"));
    connect(MyButton1, &TMyButton::OnClick, this, &TfrmSetup::MyButton1Click);
    atabAccount->layout()->addWidget(MyButton1);
    finishPage(*atabAccount);
}

void TfrmSetup::buildServerPage()
{
    atabServer = addPage("atabServer", QStringLiteral(" Server "));
    SetupControls &c = *m_controls;
    QGroupBox &box = *c.group(*atabServer, "gbxServer", QStringLiteral("Server settings"));
    c.switchRow(box, SettingId::mbtnScanOn, "lblScanOn", QStringLiteral("Turn scanner on when TRX is connected"));
    // spinRow returns the spin box it made, so the tooltip can be set on it directly.
    c.spinRow(box, SettingId::asedtMaxMsgSize, "lblMaxMsgSize", QStringLiteral("max. message size in kB"))
        ->setToolTip(QStringLiteral("Maximum size of one uncompressed message in kB, value 0 turn of the limit."));
    mbtnUserAccess = accessGroup(*atabServer, "gbxUserAccess", QStringLiteral("User access settings"), "mbtnUserAccess");
    finishPage(*atabServer);
}

void TfrmSetup::buildKdxPage()
{
    atabKdx = addPage("atabKdx", QStringLiteral(" KDX "));
    SetupControls &c = *m_controls;
    QGroupBox &box = *c.group(*atabKdx, "gbxKdx", QStringLiteral("Controller settings"));
    c.choiceRow(box, SettingId::mfcbxComLan, "lblComLan", QStringLiteral("Access"));
    c.portRow(box, SettingId::mfcbxKdxPort, "lblKdxPort", QStringLiteral("COM Port"));
    c.choiceRow(box, SettingId::mfcbxKdxBaud, "lblKdxBaud", QStringLiteral("Baudrate"));
    c.editRow(box, SettingId::aedtKdxIp, "lblKdxIp", QStringLiteral("IP addr."));
    c.spinRow(box, SettingId::asedtKdxIpPort, "lblKdxIpPort", QStringLiteral("Port"));
    // The MyCall field's length comes from the modem kind behind its setting, so the KDX, KDX PR
    // and Sentrel call fields can each allow a different length.
    c.callRow(box, SettingId::aedtKdxMyCall, "lblKdxMyCall", QStringLiteral("MyCall"),
              ModemKindOfCallSetting(SettingId::aedtKdxMyCall).myCallLength);

    // The level test switches: the level test decides whether they are down.
    mbtnPskaTx = c.switchButton(box, "mbtnPskaTx");
    mbtnPskaTx->setToolTip(QStringLiteral(
        "Transmit in PSKA mode (100% max power), use page up and down for set the audio level."));
    mbtnFskaTx = c.switchButton(box, "mbtnFskaTx");
    mbtnFskaTx->setToolTip(QStringLiteral(
        "Transmit in FSKA mode (50% max power), use page up and down for set the audio level."));
    // Both test switches get the same look: red when down, with white text.
    for (TMyButton *testSwitch : {mbtnPskaTx, mbtnFskaTx}) {
        testSwitch->setChecker(false);
        SetLatchLook(*testSwitch, kTestSwitchDownColor, Qt::white);
    }
    // Makes one form row out of the spin box bound to id and its test switch: setParent moves the
    // switch from the group into the row widget, and the trailing stretch keeps both at the left.
    // It captures c and box by reference, so it is used only inside this method.
    const auto amplitudeRow = [&](const char *labelName, const QString &caption, SettingId id, TMyButton *testSwitch) {
        auto *row = new QWidget(&box);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(c.spin(*row, id));
        testSwitch->setParent(row);
        line->addWidget(testSwitch);
        line->addStretch(1);
        c.addRow(box, c.label(box, labelName, caption), row);
    };
    amplitudeRow("lblPska", QStringLiteral("PSKA"), SettingId::asedtPska, mbtnPskaTx);
    amplitudeRow("lblFska", QStringLiteral("FSKA"), SettingId::asedtFska, mbtnFskaTx);

    // TXD and CSD follow the two amplitude rows on the page.
    c.spinRow(box, SettingId::asedtKdxTxd, "lblKdxTxd", QStringLiteral("TXD"));
    c.spinRow(box, SettingId::asedtCsd, "lblCsd", QStringLiteral("CSD"));
    c.switchRow(box, SettingId::mbtnShowKdxTermAns, "lblShowKdxTermAns", QStringLiteral("Show modem terminal answer"));
    finishPage(*atabKdx);
}

// One "Level" field: the three of the modes lie on top of each other, and the
// mode shows one of them.
void TfrmSetup::levelFields(QGroupBox &group, const char *labelName, SettingId xa, SettingId xf, SettingId xr)
{
    // The cast relies on the group's layout from c.group being a QGridLayout. rowCount is the next
    // free row: with rows 0 to 4 in use, the label and all three spin boxes go into row 5. The
    // spin boxes share the cell in column 1 and lie on top of each other.
    auto &grid = static_cast<QGridLayout &>(*group.layout());
    const int row = grid.rowCount();
    grid.addWidget(m_controls->label(group, labelName, QStringLiteral("Level")), row, 0);
    for (SettingId id : {xa, xf, xr})
        grid.addWidget(m_controls->spin(group, id), row, 1, Qt::AlignLeft);
}

// The two packet-radio pages differ in their names and the modem port of the KDX.
struct PacketPage
{
    const char *shortName; // "KdxPr" or "Snl": the middle of the page's names
    // Aggregate initialisation is positional, so the initialiser lists in buildKdxPrPage and
    // buildSnlPage must follow this field order exactly.
    SettingId port, baud, call, mode, txd;
    // Empty for the Sentrel page, which then gets no PR-Port row.
    std::optional<SettingId> modemPort;
    SettingId xa, xf, xr;
};

QWidget *TfrmSetup::buildPacketPage(const PacketPage &p, const QString &caption)
{
    // Builds the object names from the page's short name: ("lbl", "Port") with "KdxPr" gives
    // "lblKdxPrPort", and ("atab", "") gives "atabKdxPr". Each QByteArray is a temporary, so its
    // constData pointer stays valid only during the call it is passed to.
    const auto name = [&p](const char *front, const char *back) {
        return QByteArray(front) + p.shortName + back;
    };
    QWidget *page = addPage(name("atab", "").constData(), caption);
    SetupControls &c = *m_controls;
    QGroupBox &box = *c.group(*page, name("gbx", "").constData(), QStringLiteral("Controller settings"));
    c.portRow(box, p.port, name("lbl", "Port").constData(), QStringLiteral("COM Port"));
    c.choiceRow(box, p.baud, name("lbl", "Baud").constData(), QStringLiteral("Baudrate"));
    c.callRow(box, p.call, name("lbl", "MyCall").constData(), QStringLiteral("MyCall"),
              ModemKindOfCallSetting(p.call).myCallLength);
    c.choiceRow(box, p.mode, name("lbl", "Mode").constData(), QStringLiteral("Mode"));
    c.spinRow(box, p.txd, name("lbl", "Txd").constData(), QStringLiteral("TXD"));
    // Only a page with a modem port gets the PR-Port row, so on the KDX PR page it comes between
    // TXD and Level.
    if (p.modemPort)
        c.spinRow(box, *p.modemPort, name("lbl", "MPort").constData(), QStringLiteral("PR-Port"));
    // The level fields come last, so rowCount in levelFields lands on the row right after all the
    // others.
    levelFields(box, name("lbl", "Level").constData(), p.xa, p.xf, p.xr);
    finishPage(*page);
    return page;
}

void TfrmSetup::buildKdxPrPage()
{
    // The fields are in PacketPage order; the page returned is kept in atabKdxPr.
    atabKdxPr = buildPacketPage({"KdxPr", SettingId::mfcbxKdxPrPort, SettingId::mfcbxKdxPrBaud,
                                 SettingId::aedtKdxPrMyCall, SettingId::mfcbxKdxPrMode, SettingId::asedtKdxPrTxd,
                                 SettingId::asedtKdxPrMPort, SettingId::asedtKdxPrLevelXA,
                                 SettingId::asedtKdxPrLevelXF, SettingId::asedtKdxPrLevelXR},
                                QStringLiteral(" KDX PR "));
}

void TfrmSetup::buildSnlPage()
{
    // std::nullopt fills the modemPort place, so the Sentrel page has no PR-Port row.
    atabSnl = buildPacketPage({"Snl", SettingId::mfcbxSnlPort, SettingId::mfcbxSnlBaud, SettingId::aedtSnlMyCall,
                               SettingId::mfcbxSnlMode, SettingId::asedtSnlTxd, std::nullopt,
                               SettingId::asedtSnlLevelXA, SettingId::asedtSnlLevelXF, SettingId::asedtSnlLevelXR},
                              QStringLiteral(" Sentrel "));
}

void TfrmSetup::buildTrxPage()
{
    atabTrx = addPage("atabTrx", QStringLiteral(" Radio "));
    SetupControls &c = *m_controls;
    QGroupBox &box = *c.group(*atabTrx, "gbxTrx", QStringLiteral("Tranceiver settings"));
    c.choiceRow(box, SettingId::mfcbxTrxAccess, "lblTrxAccess", QStringLiteral("Access"));
    // The "Radio set" items come from the radio model list, not from the setting's own choices.
    c.choiceRow(box, SettingId::mfcbxTrxTyp, "lblTrxTyp", QStringLiteral("Radio set"), radioModelNames());
    c.choiceRow(box, SettingId::mfcbxTrxBaud, "lblTrxBaud", QStringLiteral("Baudrate"));
    c.choiceRow(box, SettingId::mfcbxTrxLevel, "lblTrxLevel", QStringLiteral("TRX level"));
    c.portRow(box, SettingId::mfcbxTrxPort, "lblTrxPort", QStringLiteral("COM Port"));
    c.choiceRow(box, SettingId::mfcbxTrxVcc, "lblTrxVcc", QStringLiteral("VCC"));
    // The CI-V address uses its own spin box type, so it is built, named and bound by hand rather
    // than through spinRow. Its object name comes from the setting's shownAs, and bindSpin ties it
    // to the setting just as the other spin boxes are tied to theirs.
    auto *civ = new CivAddressSpinBox(&box);
    setWindowIdentity(*civ, settingDef(SettingId::asedtIcomAdr_).shownAs, "TAdvSpinEdit");
    c.bindings().bindSpin(*civ, SettingId::asedtIcomAdr_);
    c.addRow(box, c.label(box, "lblIcomAdr", QStringLiteral("CI-V adr")), civ);
    c.switchRow(box, SettingId::mbtnTrxIni, "lblTrxIni", QStringLiteral("Initialize radio"));
    c.switchRow(box, SettingId::mbtnShowTrxData, "lblShowTrxData", QStringLiteral("Show TRX Data Tab"));
    finishPage(*atabTrx);
}
