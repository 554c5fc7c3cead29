/*
 * Builds and runs the program's frameless main window. It stacks a header, a status area, a debug
 * panel, a tab area and an event list in one fixed-size column, and parks the chat and mail-list
 * panels in hidden tabs until they are needed. The wire* methods connect the station's parts to
 * show* slots and fill each display once. Buttons, menus and list clicks forward to the station's
 * controller, engine, radio, scanner and frequency choices. Session and run status are compared
 * with the last status shown, so panels move, and buttons appear or change, only when the relevant
 * fields change. Building has to finish before wiring, since the wire* methods call display slots
 * right away.
 */
#include "tfrm_main.h"

#include "ansi_codec.h"
#include "event_list_box.h"
#include "form_centring.h"
#include "instance_guard.h"
#include "list_display.h"
#include "main_menu_commands.h"
#include "modem_kinds.h"
#include "my_button.h"
#include "my_flat_combobox.h"
#include "my_hint.h"
#include "my_input_memo.h"
#include "my_label.h"
#include "my_panel.h"
#include "my_progress_bar.h"
#include "my_tray_icon.h"
#include "outlook_list.h"
#include "radio_control.h"
#include "run_control.h"
#include "scanner.h"
#include "speed_panel.h"
#include "status_panel.h"
#include "status_wiring.h"
#include "session_status.h"
#include "user_notices.h"
#include "frequency_lists.h"
#include "program_version.h"
#include "rich_view.h"
#include "rich_view_ctrl.h"
#include "rich_view_style.h"
#include "smart_message_box.h"
#include "station.h"
#include "station_controller.h"
#include "tfrm_my_msg_dialog.h"
#include "upper_case_field.h"
#include "usb_monitor.h"
#include "user_notice_dialogs.h"
#include "window_identity.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QScreen>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Fixed panel heights. The column's size constraint adds up the visible ones into the window
// height.
constexpr int kHeaderHeight = 28;
constexpr int kStatusAreaHeight = 174;
constexpr int kDesignerHeight = 79;
constexpr int kTabAreaHeight = 232;
constexpr int kBottomHeight = 74;
constexpr int kChatMemoHeight = 56;
constexpr int kButtonHeight = 22;
// Number of antenna buttons, and the size of the loops that create them and latch the selected
// one.
constexpr int kAntennaButtons = 4;
constexpr const char *kAntennaButtonNames[kAntennaButtons] = {"mbtnAnt0", "mbtnAnt1", "mbtnAnt2", "mbtnAnt3"};
// Space on each side of a button caption. A caption 40 pixels wide gives a minimum width of 52.
constexpr int kButtonMargin = 6;
// Used for the outer margins and the gap between status panel and button column; buildStatusArea
// subtracts it three times from kWidth for that reason.
constexpr int kStatusAreaMargin = 4;
// Height of each chat pane; placeChatPanel stacks two of them under the input memo.
constexpr int kChatPaneHeight = 115;
constexpr int kCSInfoHeight = 18;
// showCSInfo starts at kCSInfoFontPixels and steps down to kCSInfoSmallestPixels; kCSInfoMargin is
// cut from both sides of the room it measures against.
constexpr int kCSInfoFontPixels = 10;
constexpr int kCSInfoSmallestPixels = 7;
constexpr int kCSInfoMargin = 3;

// Colour every button made by addButton shows while latched.
const QColor kLatchedColor(0x40, 0xC8, 0x40);

// The item lists' columns, as the lists show them.
const QList<OutlookList::Column> kScanColumns{
    {QStringLiteral("Frequency"), 90, Qt::AlignHCenter},
    {QStringLiteral("On Air"), 60, Qt::AlignHCenter},
    {QStringLiteral("Remark"), 0, Qt::AlignLeft},
};
// Station list columns; the frequency list beside it holds only the frequency.
const QList<OutlookList::Column> kStnColumns{
    {QStringLiteral("Call"), 80, Qt::AlignLeft},
    {QStringLiteral("Name"), 80, Qt::AlignLeft},
    {QStringLiteral("Remark"), 0, Qt::AlignLeft},
};
const QList<OutlookList::Column> kQrgColumns{
    {QStringLiteral("Frequency"), 100, Qt::AlignHCenter},
};
// In the 596 pixels of the window the subject gives the action, which the
// user reads while choosing, the room to show it whole.
const QList<OutlookList::Column> kMailColumns{
    {QStringLiteral("Nr."), 30, Qt::AlignHCenter},
    {QStringLiteral("From"), 160, Qt::AlignLeft},
    {QStringLiteral("Subject"), 250, Qt::AlignLeft, true},
    {QStringLiteral("Size"), 60, Qt::AlignRight},
    {QStringLiteral("Action"), 0, Qt::AlignHCenter},
};

// Main menu entries. Each value is captured by its action and handed to mnuMainMenuClick's switch.
enum MainMenuEntry { kClearInbox, kClearOutbox, kInfo, kExit };

// Formats stored frequency digits with the first character of the current locale's decimal point.
QString qrgText(const QString &digits)
{
    return QrgDisplayText(digits, QLocale().decimalPoint().at(0));
}

// The program's tooltips: Verdana 8 pt on light blue over sky blue, framed black.
TMyHint *newMainHint(QObject *owner)
{
    const QColor skyBlue(0xA6, 0xCA, 0xF0);
    auto *hint = new TMyHint(owner);
    hint->setObjectName(QStringLiteral("mhMain"));
    QFont font(QStringLiteral("Verdana"));
    font.setPointSize(8);
    hint->setFont(font);
    hint->setColor(QColor(0xE3, 0xEE, 0xFB));
    hint->setColor2(skyBlue);
    hint->setColorBorder(skyBlue);
    hint->setColorFrame(Qt::black);
    hint->setPaintBorder(false);
    hint->setActive(true);
    return hint;
}

// Names a widget and hands it back, so it can be created, named and stored in one expression.
template <typename T>
T *named(T *widget, const char *name, const char *specClass)
{
    setWindowIdentity(*widget, name, specClass);
    return widget;
}

// A height of 0 or less leaves the height free; the mail list and chat panels pass 0 because they
// are sized with setGeometry when shown.
TMyPanel *panel(const char *name, int height, QWidget *parent = nullptr)
{
    auto *p = named(new TMyPanel(parent), name, "TMyPanel");
    if (height > 0)
        p->setFixedHeight(height);
    return p;
}

} // namespace

// Helpers and menu command objects come first, so the build and wire steps below can use them.
TfrmMain::TfrmMain(Station &station, QWidget *parent)
    : QMainWindow(parent, Qt::FramelessWindowHint)
    , m_station(station)
{
    // Before any dialog can appear.
    TfrmMyMsgDialog::MsgDialogLanguage = TfrmMyMsgDialog::mdlEnglish;
    setWindowIdentity(*this, "frmMain", "TfrmMain");
    setWindowTitle(QStringLiteral("TOVmail ") + TExeInfo::FileVersion());

    // Box-type notices of the station go through these dialogs; short notices reach ShowSmartMsg
    // and ShowSmartConMsg.
    m_noticeDialogs = new UserNoticeDialogs(station.notices(), this);
    m_asmbMain = new SmartMessageBox(this);
    m_ticoMain = new TMyTrayIcon(this);
    m_ticoMain->setObjectName(QStringLiteral("ticoMain"));
    m_ticoMain->setApplicationWindow(this);
    m_ticoMain->setHint(QStringLiteral("TOVmail"));
    m_mhMain = newMainHint(this);

    m_mainMenu = new MainMenuCommands(station, this);
    m_qrgMenus = new FrequencyListMenus(station, this, this);

    // Builds all widgets before any wiring, because the wire* steps call show slots that write
    // into them straight away.
    buildWindow();
    wireStation();
    wireController();
    wireStatusDisplays();
    wireRunControl();
    wireEngine();

    // Created after all wiring, and kept as a child of the window.
    m_myUsbChange = new TMyUsbChange(this);
    // The notices of the main timer show from the window's creation on.
    m_station.controller().startMainTimer();
}

TfrmMain::~TfrmMain()
{
    // Closing the window shuts the station down with it.
    m_station.shutdown();
}

// --- building ---

void TfrmMain::buildWindow()
{
    // The five panels stack with no margins or gaps; each gets the window's fixed width below.
    auto *central = new QWidget(this);
    auto *column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The height follows the visible panels.
    column->setSizeConstraint(QLayout::SetFixedSize);
    column->addWidget(buildHeader());
    column->addWidget(buildStatusArea());
    column->addWidget(buildDesigner());
    column->addWidget(buildTabArea());
    column->addWidget(buildBottom());
    // Every item in the column is a widget, so widget() is never null here; adding a bare layout
    // to the column would break this loop.
    for (int i = 0; i < column->count(); ++i)
        column->itemAt(i)->widget()->setFixedWidth(kWidth);
    setCentralWidget(central);
    // Built after the tab area, because these panels are parented to parking tabs created there.
    buildMailListPanel();
    buildChatPanel();
    buildMenus();
    // The tray's menu is the main menu, so buildMenus has to have run first.
    m_ticoMain->setPopupMenu(m_apmnuMain);
}

// Every button of the window comes from here, so they all share the latch colour, the height and a
// width derived from the caption.
TMyButton *TfrmMain::addButton(QWidget *parent, const char *name, const QString &caption, const QString &hint)
{
    auto *b = named(new TMyButton(parent), name, "TMyButton");
    b->setCaption(caption);
    // Switches (T, C, SCAN, RUN, the debug panel's…) show when they are latched.
    SetLatchLook(*b, kLatchedColor);
    // The own button has no natural size: the caption and a margin give it one.
    b->setFixedHeight(kButtonHeight);
    // Minimum width is the caption's width plus a margin on each side, so text never gets clipped.
    b->setMinimumWidth(b->fontMetrics().horizontalAdvance(caption) + 2 * kButtonMargin);
    if (!hint.isEmpty())
        b->setToolTip(hint);
    return b;
}

QWidget *TfrmMain::buildHeader()
{
    m_mpnlHeader = panel("mpnlHeader", kHeaderHeight);
    m_mpnlHeader->setMove(true);
    auto *row = new QHBoxLayout(m_mpnlHeader);
    row->setContentsMargins(4, 2, 4, 2);
    m_imgMainIcon = named(new QLabel(m_mpnlHeader), "imgMainIcon", "TImage");
    m_imgMainIcon->setPixmap(QApplication::style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(20, 20));
    // The filter turns a press on the icon into the main menu and a double click into the close
    // button.
    m_imgMainIcon->installEventFilter(this);
    auto *cap = named(new TMyLabel(m_mpnlHeader), "mlblMainCap", "TMyLabel");
    cap->setText(QStringLiteral("<b><font color=\"#FF0000\">TOV</font></b>"));
    auto *name = named(new TMyLabel(m_mpnlHeader), "mlblPrgName", "TMyLabel");
    name->setText(QStringLiteral("mail ") + TExeInfo::FileVersion());
    auto *adv = named(new TMyLabel(m_mpnlHeader), "mlblPrgNameAdv", "TMyLabel");
    row->addWidget(m_imgMainIcon);
    row->addWidget(cap);
    row->addWidget(name);
    row->addWidget(adv, 1);
    m_mbtnPollAdw = addButton(m_mpnlHeader, "mbtnPollAdw", QStringLiteral("S"), QStringLiteral("Run Audio Display"));
    m_mbtnPollAdw->setChecker(true);
    // Stays hidden until the link reports a modem that sends audio samples.
    m_mbtnPollAdw->hide();
    // The audio tool runs the display: it empties the pending samples, asks
    // the modem for them, runs its timer and shows itself.
    connect(m_mbtnPollAdw, &TMyButton::OnClick, this, [this] { emit audioDisplaySwitched(m_mbtnPollAdw->Down()); });
    m_mbtnMinimize = addButton(m_mpnlHeader, "mbtnMinimize", QStringLiteral("_"), QStringLiteral("Minimize"));
    m_mbtnClose = addButton(m_mpnlHeader, "mbtnClose", QStringLiteral("X"), QStringLiteral("Close"));
    // The three header buttons override addButton's height with a small square size.
    for (TMyButton *b : {m_mbtnPollAdw, m_mbtnMinimize, m_mbtnClose}) {
        b->setFixedSize(22, 20);
        row->addWidget(b);
    }
    connect(m_mbtnMinimize, &TMyButton::OnClick, this, &TfrmMain::mbtnMinimizeClick);
    connect(m_mbtnClose, &TMyButton::OnClick, this, &TfrmMain::mbtnCloseClick);
    return m_mpnlHeader;
}

QWidget *TfrmMain::buildStatusArea()
{
    m_mpnlStatusArea = panel("mpnlStatusArea", kStatusAreaHeight);
    auto *row = new QHBoxLayout(m_mpnlStatusArea);
    row->setContentsMargins(kStatusAreaMargin, kStatusAreaMargin, kStatusAreaMargin, kStatusAreaMargin);
    row->setSpacing(kStatusAreaMargin);
    // The status display's panels are placed here by their owner.
    m_mpnlStatusDisplay = named(new QWidget(m_mpnlStatusArea), "mpnlStatusDisplay", "TMyPanel");
    new QVBoxLayout(m_mpnlStatusDisplay);
    m_mpnlStatusDisplay->layout()->setContentsMargins(0, 0, 0, 0);
    m_statusPanel = new StatusPanel(m_mpnlStatusDisplay);
    m_mpnlStatusDisplay->layout()->addWidget(m_statusPanel);
    row->addWidget(m_mpnlStatusDisplay, 1);

    auto *buttons = new QWidget(m_mpnlStatusArea);
    auto *grid = new QVBoxLayout(buttons);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(2);
    // The client/server indicator with the protocol step.
    m_mpnlCSInfo = panel("mpnlCSInfo", kCSInfoHeight, buttons);
    m_mpnlCSInfo->setGlowPaint(true);
    m_lblCSInfo = named(new QLabel(m_mpnlCSInfo), "lblCSInfo", "TLabel");
    m_lblCSInfo->setAlignment(Qt::AlignCenter);
    QFont small = m_lblCSInfo->font();
    small.setPixelSize(kCSInfoFontPixels);
    small.setBold(true);
    m_lblCSInfo->setFont(small);
    auto *csInfoBox = new QHBoxLayout(m_mpnlCSInfo);
    csInfoBox->setContentsMargins(kCSInfoMargin, 0, kCSInfoMargin, 0);
    csInfoBox->addWidget(m_lblCSInfo);
    grid->addWidget(m_mpnlCSInfo);
    m_mpnlHisCall = panel("mpnlHisCall", 20, buttons);
    m_aedtHisCall = named(new QLineEdit(buttons), "aedtHisCall", "TAdvEdit");
    m_aedtHisCall->setToolTip(QStringLiteral("Server callsign..."));
    // Calls are typed in upper case, at most as long as the modem kind takes.
    MakeUpperCaseField(*m_aedtHisCall);
    // The initial length limit; showModemKind changes it when the chosen modem kind changes.
    m_aedtHisCall->setMaxLength(m_station.link().kind().callFieldLength);
    // The filter turns Enter in this field into a click on CONNECT.
    m_aedtHisCall->installEventFilter(this);
    // The station holds the call; the edit shows it and hands every change back.
    connect(m_aedtHisCall, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_station.controller().setHisCall(AnsiCodec::fromUnicode(text)); });
    grid->addWidget(m_mpnlHisCall);
    grid->addWidget(m_aedtHisCall);

    auto *line1 = new QHBoxLayout;
    m_mbtnCall = addButton(buttons, "mbtnCall", QStringLiteral("CONNECT HF-SERVER"));
    m_mbtnDisc = addButton(buttons, "mbtnDisc", QStringLiteral("DISCONNECT"));
    line1->addWidget(m_mbtnCall);
    line1->addWidget(m_mbtnDisc);
    auto *line2 = new QHBoxLayout;
    m_mbtnConTest = addButton(buttons, "mbtnConTest", QStringLiteral("T"));
    m_mbtnConChat = addButton(buttons, "mbtnConChat", QStringLiteral("C"));
    m_mbtnChat = addButton(buttons, "mbtnChat", QStringLiteral("CHAT"));
    m_mbtnScan = addButton(buttons, "mbtnScan", QStringLiteral("SCAN"));
    m_lblScanTimer = named(new QLabel(buttons), "lblScanTimer", "TLabel");
    m_lblScanTimer->setAlignment(Qt::AlignCenter);
    m_lblScanTimer->hide();
    m_mbtnBin = addButton(buttons, "mbtnBin", QStringLiteral("B"));
    // These five latch. T, C and B report their Down state to the engine and protocol; SCAN is
    // mirrored back from the scanner.
    for (TMyButton *b : {m_mbtnConTest, m_mbtnConChat, m_mbtnChat, m_mbtnScan, m_mbtnBin})
        b->setChecker(true);
    for (QWidget *b : std::initializer_list<QWidget *>{m_mbtnConTest, m_mbtnConChat, m_mbtnChat, m_mbtnScan,
                                                       m_lblScanTimer, m_mbtnBin})
        line2->addWidget(b);
    // CHAT appears when a chat starts, SCAN when the run status offers it, and B only in debug
    // setups.
    m_mbtnChat->hide();
    m_mbtnScan->hide();
    m_mbtnBin->hide();
    auto *line3 = new QHBoxLayout;
    // Buttons are captioned 0 to 3. A click only asks the radio for that antenna; which button
    // shows latched is set by antennaSelected.
    for (int antenna = 0; antenna < kAntennaButtons; ++antenna) {
        TMyButton *b = addButton(buttons, kAntennaButtonNames[antenna], QString::number(antenna));
        m_mbtnAnt[antenna] = b;
        b->hide();
        line3->addWidget(b);
        connect(b, &TMyButton::OnClick, this, [this, antenna] { m_station.radio().SetAntenna(antenna); });
    }
    line3->addStretch(1);
    auto *line4 = new QHBoxLayout;
    m_mbtnSetup = addButton(buttons, "mbtnSetup", QStringLiteral("SETUP"), QStringLiteral("Show program settings..."));
    m_mbtnConKdx = addButton(buttons, "mbtnConKdx", QStringLiteral("RUN"),
                             QStringLiteral("Turn %1 run mode on/off").arg(QStringLiteral("TOVmail")));
    line4->addWidget(m_mbtnSetup);
    line4->addWidget(m_mbtnConKdx);
    for (QHBoxLayout *line : {line1, line2, line3, line4}) {
        line->setSpacing(2);
        grid->addLayout(line);
    }
    grid->addStretch(1);
    // The rest of the status area beside the status panels.
    buttons->setFixedWidth(kWidth - 3 * kStatusAreaMargin - StatusPanel::kWidth);
    row->addWidget(buttons);

    connect(m_mbtnCall, &TMyButton::OnClick, this, &TfrmMain::mbtnCallClick);
    connect(m_mbtnDisc, &TMyButton::OnClick, this, &TfrmMain::mbtnDiscClick);
    // T and C share one handler, which tells them apart by the sender it is given.
    connect(m_mbtnConTest, &TMyButton::OnClick, this, [this] { mbtnConTestClick(m_mbtnConTest); });
    connect(m_mbtnConChat, &TMyButton::OnClick, this, [this] { mbtnConTestClick(m_mbtnConChat); });
    connect(m_mbtnChat, &TMyButton::OnClick, this, &TfrmMain::mbtnChatClick);
    // The scanner owns the switch; the button shows it.
    connect(m_mbtnScan, &TMyButton::OnClick, this, [this] { m_station.scanner().setScanDown(m_mbtnScan->Down()); });
    connect(m_mbtnBin, &TMyButton::OnClick, this,
            [this] { m_station.protocol().binary().setBinMonitor(m_mbtnBin->Down()); });
    connect(m_mbtnSetup, &TMyButton::OnClick, this, &TfrmMain::mbtnSetupClick);
    connect(m_mbtnConKdx, &TMyButton::OnClick, this, &TfrmMain::mbtnConKdxClick);
    return m_mpnlStatusArea;
}

QWidget *TfrmMain::buildDesigner()
{
    m_mpnlDesigner = panel("mpnlDesigner", kDesignerHeight);
    auto *rows = new QVBoxLayout(m_mpnlDesigner);
    rows->setContentsMargins(4, 2, 4, 2);
    auto *switches = new QHBoxLayout;
    auto *commands = new QHBoxLayout;
    rows->addLayout(switches);
    rows->addLayout(commands);
    // Creates a latching debug button on the designer panel.
    const auto check = [this](const char *name, const QString &caption, const QString &hint = QString()) {
        TMyButton *b = addButton(m_mpnlDesigner, name, caption, hint);
        b->setChecker(true);
        return b;
    };
    TMyButton *errTo = check("mbtnErrToKdx", QStringLiteral("ERR -> KDX"));
    TMyButton *errFrom = check("mbtnErrFromKdx", QStringLiteral("ERR <- KDX"));
    TMyButton *errBinRx =
        check("mbtnErrBinRx", QStringLiteral("ERR BIN-RX"), QStringLiteral("simulate an BIN file rx CRC error"));
    TMyButton *poll = check("mbtnPoll", QStringLiteral("POLL"));
    TMyButton *simScanStop = check("mbtnSimScanStop", QStringLiteral("SSTOP"));
    m_mbtnMms = check("mbtnMms", QStringLiteral("MMS"));
    m_mbtnMmc = check("mbtnMmc", QStringLiteral("MMC"));
    for (TMyButton *b : {errTo, errFrom, errBinRx, poll, simScanStop, m_mbtnMms, m_mbtnMmc})
        switches->addWidget(b);
    poll->setDown(true);
    m_mbtnTxFile = addButton(m_mpnlDesigner, "mbtnTxFile", QStringLiteral("send file"));
    m_mbtnChov = addButton(m_mpnlDesigner, "mbtnChov", QStringLiteral("CHOV"));
    // Enabled only while a session is not idle; showSessionStatus switches it.
    m_mbtnChov->setEnabled(false);
    TMyButton *adRead = addButton(m_mpnlDesigner, "mbtnAntSet", QStringLiteral("A"));
    TMyButton *testTone = addButton(m_mpnlDesigner, "MyButton2", QStringLiteral("B"));
    // Each change of this spin box clicks the A button, so the link is asked to read again.
    auto *antSw = named(new QSpinBox(m_mpnlDesigner), "asedtAntSw", "TAdvSpinEdit");
    // Channel number for the command field; MyButton4Click accepts only 0 to 255.
    m_edtPort = named(new QLineEdit(QStringLiteral("4"), m_mpnlDesigner), "edtPort", "TEdit");
    m_edtPort->setFixedWidth(30);
    m_edtCmd = named(new QLineEdit(m_mpnlDesigner), "edtCmd", "TEdit");
    m_edtCmd->installEventFilter(this);
    m_myButton4 = addButton(m_mpnlDesigner, "MyButton4", QStringLiteral("send"));
    // Hidden; it is clicked from the filter when Enter is pressed in the command field.
    m_myButton4->hide();
    for (QWidget *w : std::initializer_list<QWidget *>{m_mbtnTxFile, m_mbtnChov, adRead, testTone, antSw, m_edtPort,
                                                       m_edtCmd, m_myButton4})
        commands->addWidget(w);

    ModemLink &link = m_station.link();
    BinaryTransfer &binary = m_station.protocol().binary();
    // These switches capture the link and the binary transfer by reference, so the station's parts
    // must outlive the buttons.
    connect(errTo, &TMyButton::OnClick, this, [&link, errTo] { link.setErrToKdx(errTo->Down()); });
    connect(errFrom, &TMyButton::OnClick, this, [&link, errFrom] { link.setErrFromKdx(errFrom->Down()); });
    // The link releases them after the error they caused was repeated.
    connect(&link, &ModemLink::errToKdxChanged, errTo, &TMyButton::setDown);
    connect(&link, &ModemLink::errFromKdxChanged, errFrom, &TMyButton::setDown);
    connect(errBinRx, &TMyButton::OnClick, this, [&binary, errBinRx] { binary.setErrBinRx(errBinRx->Down()); });
    connect(&binary, &BinaryTransfer::errBinRxChanged, errBinRx, &TMyButton::setDown);
    connect(poll, &TMyButton::OnClick, this, [&link, poll] { link.setPollSwitch(poll->Down()); });
    connect(simScanStop, &TMyButton::OnClick, this,
            [&link, simScanStop] { link.setSimScanStop(simScanStop->Down()); });
    // The two mail windows are opened elsewhere; showMailServerWindowShown and
    // showMailClientWindowShown set the latch back from what actually happened.
    connect(m_mbtnMms, &TMyButton::OnClick, this, [this] { emit mailServerWindowShown(m_mbtnMms->Down()); });
    connect(m_mbtnMmc, &TMyButton::OnClick, this, [this] { emit mailClientWindowShown(m_mbtnMmc->Down()); });
    connect(m_mbtnChov, &TMyButton::OnClick, this, [&link] { link.AddKdxCmd(4, "%O", true, false); });
    connect(adRead, &TMyButton::OnClick, this, [&link] { link.AddAdwReadCmd(); });
    connect(testTone, &TMyButton::OnClick, this, &TfrmMain::testToneRequested);
    // Each new value of the spin box acts like a press of the read button.
    connect(antSw, &QSpinBox::valueChanged, adRead, &TMyButton::Click);
    connect(m_myButton4, &TMyButton::OnClick, this, &TfrmMain::MyButton4Click);
    // Hidden until a loaded setup has debug switched on.
    m_mpnlDesigner->hide();
    return m_mpnlDesigner;
}

QWidget *TfrmMain::addTab(const char *name, const QString &caption, QWidget *content)
{
    setWindowIdentity(*content, name, "TAdvTabSheet");
    m_apctrlMain->addTab(content, caption);
    return content;
}

// Hides or shows a page's tab. The page stays in the widget, so it can still host panels while its
// tab is hidden.
void TfrmMain::setTabShown(QWidget *page, bool shown)
{
    m_apctrlMain->setTabVisible(m_apctrlMain->indexOf(page), shown);
}

QWidget *TfrmMain::buildTabArea()
{
    m_mpnlMainTabArea = panel("mpnlMainTabArea", kTabAreaHeight);
    auto *box = new QVBoxLayout(m_mpnlMainTabArea);
    box->setContentsMargins(0, 0, 0, 0);
    m_apctrlMain = named(new QTabWidget(m_mpnlMainTabArea), "apctrlMain", "TAdvPageControl");
    box->addWidget(m_apctrlMain);
    // Tab order is Monitor first, and index 0, the Monitor tab, is selected at the end.
    m_atabMon = addTab("atabMon", QStringLiteral(" Monitor "), buildMonitorTab());
    m_atabQrg = addTab("atabQrg", QStringLiteral(" Frequencies "), buildQrgTab());
    m_atabScan = addTab("atabScan", QStringLiteral(" Scan frequencies "), buildScanTab());
    // Empty page used only as a parking parent for the designer board.
    m_atabDesignerAblage = addTab("atabDesignerAblage", QStringLiteral(" Board "), new QWidget);
    m_rvMon = new RichView("rvMon");
    m_atabRawMon = addTab("atabRawMon", QStringLiteral(" RAW Monitor "), m_rvMon);
    m_rvLog = new RichView("rvLog");
    addTab("atabLog", QStringLiteral(" Log "), m_rvLog);
    m_atabChatAblage = addTab("atabChatAblage", QStringLiteral("Board Chat"), new QWidget);
    m_atabTrxDebug = addTab("atabTrxDebug", QStringLiteral(" TRX Debug "), buildTrxDebugTab());
    m_atabMailList = addTab("atabMailList", QStringLiteral(" Mail List "), new QWidget);
    // Parking tabs never show. Raw monitor, scan and TRX debug stay hidden until showLoadedSetup
    // decides on them.
    for (QWidget *parking : {m_atabDesignerAblage, m_atabChatAblage, m_atabMailList, m_atabRawMon, m_atabScan,
                             m_atabTrxDebug})
        setTabShown(parking, false);
    m_apctrlMain->setCurrentIndex(0);
    return m_mpnlMainTabArea;
}

// Needs m_statusPanel, because the speed panel uses its display; buildStatusArea therefore runs
// earlier in buildWindow.
QWidget *TfrmMain::buildMonitorTab()
{
    auto *page = new QWidget;
    auto *box = new QVBoxLayout(page);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    m_mpnlMonTop = named(new QWidget(page), "mpnlMonTop", "TMyPanel");
    new QVBoxLayout(m_mpnlMonTop);
    m_mpnlMonTop->layout()->setContentsMargins(0, 0, 0, 0);
    m_speedPanel = new SpeedPanel(m_station, m_statusPanel->display(), m_mpnlMonTop);
    m_mpnlMonTop->layout()->addWidget(m_speedPanel);
    m_speedPanel->setCaptureWidget(m_mpnlMonTop);
    m_rvKdx = new RichView("rvKdx", page);
    box->addWidget(m_mpnlMonTop);
    box->addWidget(m_rvKdx, 1);
    return page;
}

QWidget *TfrmMain::buildQrgTab()
{
    auto *page = new QWidget;
    auto *row = new QHBoxLayout(page);
    row->setContentsMargins(0, 0, 0, 0);
    m_aolStnList = new OutlookList("aolStnList", kStnColumns, page);
    m_aolQrgList = new OutlookList("aolQrgList", kQrgColumns, page);
    // The only column holds frequency digits, shown in locale form.
    m_aolQrgList->setValueText([](int, const QString &text) { return qrgText(text); });
    m_aolQrgList->setFixedWidth(130);
    row->addWidget(m_aolStnList, 1);
    row->addWidget(m_aolQrgList);
    return page;
}

QWidget *TfrmMain::buildScanTab()
{
    m_aolQrgScan = new OutlookList("aolQrgScan", kScanColumns);
    // Column 0 is a frequency, column 1 the on-air value, and every other column is shown as
    // stored.
    m_aolQrgScan->setValueText([](int value, const QString &text) {
        if (value == 0)
            return qrgText(text);
        return value == 1 ? OnAirText(text) : text;
    });
    // The row's look depends only on its on-air value in column 1.
    m_aolQrgScan->setItemLook([](const QStringList &values) { return ScanItemLook(values.value(1)); });
    // A lost selection comes back on the remembered entry.
    connect(m_aolQrgScan, &QTreeWidget::itemSelectionChanged, this, [this] {
        const int remembered = m_station.frequencyLists().selectedQrgScanIndex();
        if (m_aolQrgScan->selectedItems().isEmpty() && remembered >= 0 && remembered < m_aolQrgScan->count())
            m_aolQrgScan->selectIndex(remembered);
    });
    auto *page = new QWidget;
    auto *box = new QVBoxLayout(page);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(m_aolQrgScan);
    return page;
}

QWidget *TfrmMain::buildTrxDebugTab()
{
    auto *page = new QWidget;
    auto *box = new QVBoxLayout(page);
    box->setContentsMargins(0, 0, 0, 0);
    m_rvTrxData = new RichView("rvTrxData", page);
    auto *row = new QHBoxLayout;
    m_edtCmdTrx = named(new QLineEdit(page), "edtCmdTrx", "TEdit");
    m_mbtnTrxBinMon = addButton(page, "mbtnTrxBinMon", QStringLiteral("BIN"));
    m_mbtnTrxBinMon->setChecker(true);
    m_mfcbxAddCRLF = named(new TMyFlatCombobox(page), "mfcbxAddCRLF", "TMyFlatCombobox");
    // The line-end choice is passed as text to TrxDebugBytes when SEND is pressed.
    m_mfcbxAddCRLF->addItems({QString(), QStringLiteral("CR"), QStringLiteral("CRLF"), QStringLiteral("LFCR")});
    m_mfcbxAddCRLF->setCurrentIndex(0);
    TMyButton *send = addButton(page, "MyButton1", QStringLiteral("SEND"));
    row->addWidget(m_edtCmdTrx, 1);
    row->addWidget(m_mbtnTrxBinMon);
    row->addWidget(m_mfcbxAddCRLF);
    row->addWidget(send);
    box->addWidget(m_rvTrxData, 1);
    box->addLayout(row);
    connect(send, &TMyButton::OnClick, this, &TfrmMain::MyButton1Click);
    connect(m_mbtnTrxBinMon, &TMyButton::OnClick, this,
            [this] { m_station.radio().setTrxBinMon(m_mbtnTrxBinMon->Down()); });
    return page;
}

QWidget *TfrmMain::buildBottom()
{
    m_mpnlMainBottom = panel("mpnlMainBottom", kBottomHeight);
    auto *box = new QVBoxLayout(m_mpnlMainBottom);
    box->setContentsMargins(0, 0, 0, 0);
    // Receives the log's event lines through addEventListLine.
    m_lbxEvents = named(new EventListBox(m_mpnlMainBottom), "lbxEvents", "TListBox");
    box->addWidget(m_lbxEvents);
    return m_mpnlMainBottom;
}

void TfrmMain::buildMailListPanel()
{
    // Starts parked in the hidden mail-list tab; ShowMailListPanel moves it over the monitor tab.
    m_mpnlMailList = panel("mpnlMailList", 0, m_atabMailList);
    auto *box = new QVBoxLayout(m_mpnlMailList);
    box->setContentsMargins(2, 2, 2, 2);
    m_aolMailList = new OutlookList("aolMailList", kMailColumns, m_mpnlMailList);
    // Only column 4, the action, is turned into display text; the look of a row also comes from
    // that column.
    m_aolMailList->setValueText([](int value, const QString &text) { return value == 4 ? MailActionText(text) : text; });
    m_aolMailList->setItemLook([](const QStringList &values) { return MailItemLook(values.value(4)); });
    m_apbarClientTimeOut = named(new TMyProgressBar(m_mpnlMailList), "apbarClientTimeOut", "TMyProgressBar");
    m_apbarClientTimeOut->setFixedHeight(10);
    m_mbtnSendSelect = addButton(m_mpnlMailList, "mbtnSendSelect", QStringLiteral("SEND SELECTION NOW"));
    box->addWidget(m_aolMailList, 1);
    box->addWidget(m_apbarClientTimeOut);
    box->addWidget(m_mbtnSendSelect);
    connect(m_mbtnSendSelect, &TMyButton::OnClick, this, &TfrmMain::mbtnSendSelectClick);
    // Moving over the list tells the client's time-out that the user is choosing.
    connect(m_aolMailList, &OutlookList::mouseMoved, this,
            [this] { m_station.protocol().processor().restartClientTimeOut(); });
    m_mpnlMailList->hide();
}

void TfrmMain::buildChatPanel()
{
    // Starts parked in the hidden chat tab; placeChatPanel moves it over the tab area.
    m_mpnlChatMode = panel("mpnlChatMode", 0, m_atabChatAblage);
    m_mimMain = named(new TMyInputMemo(m_mpnlChatMode), "mimMain", "TMyInputMemo");
    m_rvChatTxOut = new RichView("rvChatTxOut", m_mpnlChatMode);
    m_rvChatRxIn = new RichView("rvChatRxIn", m_mpnlChatMode);
    // Each line typed into the chat is converted to bytes with the program's codec before it
    // reaches the engine.
    connect(m_mimMain, &TMyInputMemo::OnNewTextInput, this,
            [this](const QString &line) { m_station.engine().mimMainNewTextInput(AnsiCodec::fromUnicode(line)); });
    m_mpnlChatMode->hide();
}

void TfrmMain::buildMenus()
{
    // Each entry is named (menu prefix + entry) so that translation files reach it.
    const auto menuEntry = [](QMenu *menu, const QString &name, const QString &caption) {
        QAction *action = menu->addAction(caption);
        setWindowIdentity(*action, name.toLatin1().constData(), "TMenuItem");
        return action;
    };
    // Fills one list menu. handler is a member function pointer, and each action captures its
    // QrgMenuEntry, so a trigger calls the right handler with the right entry.
    auto entries = [this, menuEntry](QMenu *menu, const QString &prefix, bool withSetFrequency, auto handler) {
        const auto add = [menu, this, handler, menuEntry, prefix](const char *name, const QString &caption,
                                                                  QrgMenuEntry entry) {
            connect(menuEntry(menu, prefix + QLatin1String(name), caption), &QAction::triggered, this,
                    [this, handler, entry] { (this->*handler)(entry); });
        };
        // Set frequency is offered for the scan and frequency lists, not for the station list.
        if (withSetFrequency) {
            add("SetQrg", QStringLiteral("Set frequency"), QrgMenuEntry::SetFrequency);
            menu->addSeparator();
        }
        add("New", QStringLiteral("New"), QrgMenuEntry::New);
        add("Edit", QStringLiteral("Edit"), QrgMenuEntry::Edit);
        add("Delete", QStringLiteral("Delete"), QrgMenuEntry::Delete);
    };
    m_apmnuQrgScanList = named(new QMenu(this), "apmnuQrgScanList", "TAdvPopupMenu");
    entries(m_apmnuQrgScanList, QStringLiteral("mnuQrgScan"), true, &TfrmMain::mnuQrgScanClick);
    m_apmnuStnList = named(new QMenu(this), "apmnuStnList", "TAdvPopupMenu");
    entries(m_apmnuStnList, QStringLiteral("mnuStn"), false, &TfrmMain::mnuStnClick);
    m_apmnuQrgList = named(new QMenu(this), "apmnuQrgList", "TAdvPopupMenu");
    entries(m_apmnuQrgList, QStringLiteral("mnuQrgList"), true, &TfrmMain::mnuQrgListClick);

    m_apmnuMain = named(new QMenu(this), "apmnuMain", "TAdvPopupMenu");
    const auto mainEntry = [this, menuEntry](const char *name, const QString &caption, int entry) {
        QAction *action = menuEntry(m_apmnuMain, QString::fromLatin1(name), caption);
        connect(action, &QAction::triggered, this, [this, entry] { mnuMainMenuClick(entry); });
        return action;
    };
    // Both clear entries and their separator are kept together, so showLoadedSetup can hide them
    // in the server role.
    m_clientMenuEntries << mainEntry("mnuClearInbox", QStringLiteral("Clear Inbox"), kClearInbox)
                        << mainEntry("mnuClearOutbox", QStringLiteral("Clear Outbox"), kClearOutbox)
                        << m_apmnuMain->addSeparator();
    mainEntry("mnuInfo", QStringLiteral("Info"), kInfo);
    mainEntry("mnuExit", QStringLiteral("Exit"), kExit);

    // The mail list gets the same connections, but aolItemClick and aolItemRightClick leave it
    // alone; only a double click acts on it.
    for (OutlookList *list : {m_aolQrgScan, m_aolStnList, m_aolQrgList, m_aolMailList}) {
        connect(list, &OutlookList::aolItemClick, this, [this, list](int index) { aolItemClick(list, index); });
        connect(list, &OutlookList::aolItemDblClick, this, [this, list](int index) { aolItemDblClick(list, index); });
        connect(list, &OutlookList::aolItemRightClick, this,
                [this, list](int index, const QPoint &at) { aolItemRightClick(list, index, at); });
    }
}

// --- wiring ---

void TfrmMain::wireStation()
{
    // Connects the station's notices, log and link text, then the radio and frequency lists, then
    // the modem kind and the setup display.
    Station &station = m_station;
    // Every notice of the station takes one path: boxes through the notice
    // dialogs, the short notices here.
    connect(&station.notices(), &UserNotices::smartMsg, this, &TfrmMain::ShowSmartMsg);
    connect(&station.notices(), &UserNotices::smartConMsg, this, &TfrmMain::ShowSmartConMsg);
    // Queued, so a log line is added only after control returns to the window's event loop, even
    // when it is emitted from inside a display update.
    connect(&station.log(), &ProgramLog::eventListLine, this, &TfrmMain::addEventListLine, Qt::QueuedConnection);
    // Each log-pane line is ended with a carriage return before it reaches the rich view.
    connect(&station.log(), &ProgramLog::logPaneLine, this,
            [this](const QString &line) { AddRichViewText(m_rvLog, line + QLatin1Char('\r'), 0); }, Qt::QueuedConnection);
    connect(&station.link(), &ModemLink::kdxTerminalText, this,
            [this](const QString &text, LineKind kind) { AddRichViewText(m_rvKdx, text, kind); });
    connect(&station.notices(), &UserNotices::beep, this, [] { QApplication::beep(); });
    connect(&station.link(), &ModemLink::monitorText, this,
            [this](const QString &text, LineKind kind) { AddRichViewText(m_rvMon, text, kind); });
    wireRadioControl();
    wireFrequencyLists();
    // The audio display is offered while a modem that sends its samples is identified.
    connect(&station.link(), &ModemLink::statusChanged, this,
            [this](const LinkStatus &status) { m_mbtnPollAdw->setVisible(status.audioSamples); });
    // Direct: the role is shown while the load runs, like the settings dialog's reactions.
    connect(&station.settings(), &Settings::setupLoaded, this, &TfrmMain::showLoadedSetup, Qt::DirectConnection);
    // The settings dialog's modem kind reshapes the window at once.
    connect(&station.settings(), &Settings::valueChanged, this, [this](SettingId id) {
        // Only the modem setting matters here; other setting changes are ignored.
        if (id == SettingId::mfcbxModem)
            showModemKind(ChosenModemKind(*m_station.settings().snapshot()));
    });
    // Shows the modem kind already chosen, before any change arrives.
    showModemKind(ChosenModemKind(*station.settings().snapshot()));

    connect(m_mainMenu, &MainMenuCommands::beep, this, [] { QApplication::beep(); });

    connect(m_ticoMain, &TMyTrayIcon::OnDblClick, this, &TfrmMain::ticoMainDblClick);
}

// The start, the main timer's notices, the call and the close are the
// station's; the window shows them and carries out what only it can: minimise
// and close itself.
void TfrmMain::wireController()
{
    // Connects the controller's start-up, call and close signals, then shows the current call.
    StationController &controller = m_station.controller();
    connect(&controller, &StationController::startupPendingChanged, this, &TfrmMain::showStartupPending);
    connect(&controller, &StationController::hisCallChanged, this, &TfrmMain::showHisCall);
    CloseSequence &close = controller.closeSequence();
    // The station goes on running: the window gets out of the way as minimised.
    connect(&close, &CloseSequence::keptRunningOnClose, this, &TfrmMain::mbtnMinimizeClick);
    // A requested close and a later permission both go through closeEvent, which asks the
    // controller again.
    connect(&close, &CloseSequence::closeRequested, this, &QWidget::close);
    connect(&close, &CloseSequence::mayCloseNow, this, &QWidget::close);
    // Fills the call field from the station at once.
    showHisCall(controller.hisCall());
}

void TfrmMain::wireRadioControl()
{
    RadioControl &radio = m_station.radio();
    connect(&radio, &RadioControl::trxDataText, this,
            [this](const QString &text, LineKind kind) { AddRichViewText(m_rvTrxData, text, kind); });
    connect(&radio, &RadioControl::antennaSwitchOffered, this, &TfrmMain::setAntennaButtonsShown);
    // Latches only the button whose index matches. Antenna 2 latches button 2 and releases 0, 1
    // and 3; any value outside 0 to 3 releases all four.
    connect(&radio, &RadioControl::antennaSelected, this, [this](int antenna) {
        for (int i = 0; i < kAntennaButtons; ++i)
            m_mbtnAnt[i]->setDown(i == antenna);
    });
    connect(&radio, &RadioControl::trxBinMonChanged, m_mbtnTrxBinMon, &TMyButton::setDown);
}

void TfrmMain::wireFrequencyLists()
{
    FrequencyLists &lists = m_station.frequencyLists();
    connect(&lists, &FrequencyLists::qrgScanViewLoaded, this, &TfrmMain::showQrgScanList);
    connect(&lists, &FrequencyLists::stnListViewLoaded, this, &TfrmMain::showStnList);
    connect(&lists, &FrequencyLists::qrgListViewLoaded, this, &TfrmMain::showQrgList);
    Scanner &scanner = m_station.scanner();
    // The countdown label is visible exactly while the scanner is switched on.
    connect(&scanner, &Scanner::scanDownChanged, this, [this](bool down) {
        m_mbtnScan->setDown(down);
        m_lblScanTimer->setVisible(down);
    });
    connect(&scanner, &Scanner::scanTimerChanged, this,
            [this](int secondsLeft) { m_lblScanTimer->setText(QStringLiteral("%1 s").arg(secondsLeft)); });
    connect(&scanner, &Scanner::scanEntrySelected, this, &TfrmMain::selectQrgScanEntry);
    // Fills all three lists from the station once, before any reload signal arrives.
    showQrgScanList();
    showStnList();
    showQrgList();
}

void TfrmMain::wireEngine()
{
    ProtocolEngine &engine = m_station.engine();
    DataReceiveProcessor &processor = m_station.protocol().processor();
    connect(&m_station.session(), &SessionControl::statusChanged, this, &TfrmMain::showSessionStatus);
    connect(&engine, &ProtocolEngine::mailListChanged, this, &TfrmMain::LoadMailListToView);
    connect(&processor, &DataReceiveProcessor::chatRxText, this,
            [this](const QString &text) { AddRichViewText(m_rvChatRxIn, text, LineKind::Received); });
    connect(&processor, &DataReceiveProcessor::chatTxText, this,
            [this](const QString &text) { AddRichViewText(m_rvChatTxOut, text, LineKind::Sent); });
    // The time-out bar runs from the engine's selection time-out down to the time left now.
    m_apbarClientTimeOut->setMax(DataReceiveProcessor::kWaitClientTimeOutSeconds);
    m_apbarClientTimeOut->setPosition(processor.selectionTimeLeft());
    connect(&processor, &DataReceiveProcessor::selectionTimeLeftChanged, m_apbarClientTimeOut,
            &TMyProgressBar::setPosition);
    // Lays out the window for the session status that holds now.
    showSessionStatus(m_station.session().status());
}

// Everything of the session the window shows, from the session's status; a
// change of the chat, the connect or the mail selection moves panels.
void TfrmMain::showSessionStatus(const SessionStatus &status)
{
    // Keeps the last status shown, so changes in chat, connect and mail-list state can be told
    // apart from steady state.
    const SessionStatus before = m_sessionShown;
    m_sessionShown = status;
    // The byte counts are the status area's; nothing here changes with them alone.
    SessionStatus uncounted = status;
    uncounted.bytesSent = before.bytesSent;
    uncounted.bytesQueued = before.bytesQueued;
    uncounted.bytesReceived = before.bytesReceived;
    // Returns when only byte counts changed, e.g. bytesSent from 100 to 200 with all else the
    // same. It never returns while the previous status is the default, so the first call always
    // lays everything out.
    if (uncounted == before && before != SessionStatus())
        return;
    const bool idle = status.step == psIdle;
    // With the link closed the step reads STOPPED, whatever step is stored.
    const QByteArray stepText = status.linkOpen ? status.stepText : QByteArray("STOPPED");
    showCSInfo((status.serverRole ? QStringLiteral("TOVmail SERVER - ") : QStringLiteral("TOVmail CLIENT - "))
               + AnsiCodec::toUnicode(stepText));
    // White when the link is closed, light blue for a server and light green for a client.
    SetGlowColor(m_mpnlCSInfo, !status.linkOpen ? gsWhiteOff : status.serverRole ? gsLightBlue : gsLightGreen);
    // A server shows its caller while a session runs; a client shows whom it
    // calls while the link is open and takes a call to call only when idle.
    m_mpnlHisCall->setCaption(AnsiCodec::toUnicode(status.hisCall));
    m_mpnlHisCall->setVisible(status.serverRole ? !idle : status.linkOpen);
    m_aedtHisCall->setVisible(!status.serverRole && idle);
    // CONNECT, T and C appear only for an idle client on an open link.
    const bool callOffered = idle && status.linkOpen && !status.serverRole;
    for (TMyButton *b : {m_mbtnCall, m_mbtnConTest, m_mbtnConChat})
        b->setVisible(callOffered);
    m_mbtnDisc->setVisible(!idle);
    m_mbtnTxFile->setEnabled(!idle);
    m_mbtnChov->setEnabled(!idle);
    m_mbtnConTest->setDown(status.conTest);
    m_mbtnConChat->setDown(status.conChat);
    m_mbtnSendSelect->setEnabled(status.sendSelectEnabled);
    // The mail-list panel is moved only when its flag changes, so repeated statuses leave its
    // place alone.
    if (status.mailListShown != before.mailListShown)
        ShowMailListPanel(status.mailListShown);
    // A new link shows the modem pane.
    if (status.connected && !before.connected)
        m_apctrlMain->setCurrentWidget(m_atabMon);
    if (status.chatActive && !before.chatActive)
        showChatStarted();
    else if (!status.chatActive && before.chatActive)
        showChatEnded();
}

// A chat starts with its button shown and down, its panel laid out, and
// nothing left of an earlier chat in the panes or the typing field.
void TfrmMain::showChatStarted()
{
    // Clicked only when not yet latched, so a chat that starts while the button is already down
    // does not release it.
    m_mbtnChat->show();
    if (!m_mbtnChat->Down())
        m_mbtnChat->Click();
    ClearRichView(m_rvChatTxOut);
    ClearRichView(m_rvChatRxIn);
    m_mimMain->ClearAllLines();
    m_mimMain->setFocus();
}

// The chat ends with its link: the panel goes back to its parking tab and the
// button away, so it takes no room or click from the idle buttons.
void TfrmMain::showChatEnded()
{
    // Released first, so the handler takes its not-down branch and parks the panel.
    m_mbtnChat->setDown(false);
    mbtnChatClick();
    m_mbtnChat->hide();
}

// The status area and the speed graph follow the station; the window adds
// what only it holds: the debug strip, the monitor top, the modem pane and CHOV.
void TfrmMain::wireStatusDisplays()
{
    ConnectStatusDisplays(m_station, *m_statusPanel, *m_speedPanel);
    // The status panel may have no debug strip; if it has one, the strip joins the designer
    // panel's rows.
    if (QWidget *strip = m_statusPanel->debugLabels()) {
        m_mpnlDesigner->layout()->addWidget(strip);
        strip->show();
    }
    // The queue counters open the queues' viewers.
    m_statusPanel->lblCmdCount->installEventFilter(this);
    m_statusPanel->lblDataChnCount->installEventFilter(this);
    m_statusPanel->lblSta->installEventFilter(this);
    connect(m_speedPanel, &SpeedPanel::panelShown, m_mpnlMonTop, &QWidget::setVisible);
    connect(m_speedPanel, &SpeedPanel::terminalScrollWanted, this, [this] { ScrollRichViewToEnd(m_rvKdx); });
    connect(m_statusPanel, &StatusPanel::changeoverColorChanged, this,
            [this](const QColor &color) { m_mbtnChov->setColor(color); });
    // In the server role the message counters are hidden.
    connect(this, &TfrmMain::roleShown, this, [this](bool server) {
        m_statusPanel->lblMsgIn->setVisible(!server);
        m_statusPanel->lblMsgOut->setVisible(!server);
    });
    // Starts the speed display empty.
    m_speedPanel->ResetSpeedDisplay();
    m_speedPanel->FinishSpeedDisplay();
}

// The RUN/STOP button, the start-up timer and the close sequence all go
// through the station's RUN/STOP; the window shows what it reports.
void TfrmMain::wireRunControl()
{
    RunControl &run = m_station.runControl();
    connect(&run, &RunControl::statusChanged, this, &TfrmMain::showRunStatus);
}

// The main progress bar and its hide timer belong to the status panel; these accessors pass them
// through.
TMyProgressBar &TfrmMain::mpbMain()
{
    return *m_statusPanel->mpbMain;
}

QTimer &TfrmMain::timHideMainProBar()
{
    return m_statusPanel->timHideMainProBar();
}

void TfrmMain::showLoadedSetup(const SetupLoadResult &result)
{
    // Applies one loaded setup: modem kind, role-dependent tabs and menu entries, debug parts and
    // the stored window place.
    const SettingsSnapshot &values = *result.settings;
    const bool server = values.flag(SettingId::mbtnServer);
    showModemKind(ChosenModemKind(values));
    // Clients get the frequency tab, servers the scan tab.
    setTabShown(m_atabQrg, !server);
    setTabShown(m_atabScan, server);
    for (QAction *entry : std::as_const(m_clientMenuEntries))
        entry->setVisible(!server);
    const bool debug = values.flag(SettingId::bolDebugOn);
    m_mbtnBin->setVisible(debug);
    m_statusPanel->lblSta->setVisible(debug);
    setTabShown(m_atabRawMon, debug);
    // Once shown, the debug panel stays for the rest of the run.
    if (debug)
        m_mpnlDesigner->show();
    setTabShown(m_atabTrxDebug, values.flag(SettingId::mbtnShowTrxData));
    // The window's place; the exit values were written before any later load.
    placeAtStoredPosition(values.position(SettingId::MainLeft), values.position(SettingId::MainTop));
    // Emitted last, so the status panel's counters follow the role after everything else is shown.
    emit roleShown(server);
}

// Where the user left the window, as far as a screen still shows it; centred
// on the screen when no place is stored, a step aside for each station
// running before this one, so that stations started together open apart.
void TfrmMain::placeAtStoredPosition(std::optional<int> left, std::optional<int> top)
{
    // Sizes the window to its visible panels first, so the frame size used for keeping it on
    // screen is current.
    adjustSize();
    const QSize size = frameGeometry().size();
    if (left && top) {
        const QPoint stored(*left, *top);
        move(KeptInside(ScreenAreaAt(stored), stored, size));
    } else {
        constexpr int kStationStep = 40;
        const QRect screen = ScreenAreaAt(QPoint());
        // Rank among the stations already running. Rank 2 moves the centred spot 80 pixels right
        // and down, and KeptInside then keeps it on the screen.
        const int rank = InstanceGuard::rankAmongRunning(m_station.appDir());
        move(KeptInside(screen, CentredTopLeft(screen, size) + QPoint(rank, rank) * kStationStep, size));
    }
}

// --- start ---

void TfrmMain::showAtStart(bool startInTray)
{
    // Without a tray the window is the only way back to the program.
    if (!(startInTray && m_ticoMain->IconShown()))
        show();
    // The controller starts after the window is shown, so its first notices find a visible window.
    m_station.controller().start();
}

// RUN and SETUP wait for the start-up timer while the command line holds arguments.
void TfrmMain::showStartupPending(bool pending)
{
    // RUN and SETUP share the pending flag.
    m_mbtnConKdx->setEnabled(!pending);
    m_mbtnSetup->setEnabled(!pending);
}

// --- notices ---

QRect TfrmMain::noticeArea() const
{
    // In the tray or hidden, notices go to the available area of the window's screen, or of the
    // primary screen; with no screen at all the area is empty. Otherwise they go over the window's
    // frame.
    if (m_station.settings().bolLoadInTray() || !isVisible()) {
        const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
        return screen ? screen->availableGeometry() : QRect();
    }
    return frameGeometry();
}

void TfrmMain::ShowSmartMsg(const QString &text)
{
    // Both kinds of notice use the one message box, placed in noticeArea.
    m_asmbMain->showNotice(SmartMsgHtml(text), noticeArea());
}

void TfrmMain::ShowSmartConMsg(const QString &line1, const QString &line2, const QString &line3)
{
    m_asmbMain->showNotice(SmartConMsgHtml(line1, line2, line3), noticeArea());
}

void TfrmMain::addEventListLine(const QString &line)
{
    m_lbxEvents->addLine(line);
}

// --- header, tray, close ---

void TfrmMain::mbtnCloseClick()
{
    // The close button only asks the controller; the window closes when the close sequence says
    // so.
    m_station.controller().closeButtonClick();
}

void TfrmMain::closeEvent(QCloseEvent *event)
{
    // The controller may refuse and keeps the window; on acceptance the notice box is hidden and
    // the whole application quits.
    if (!m_station.controller().FormClose(pos())) {
        event->ignore();
        return;
    }
    event->accept();
    m_asmbMain->hide();
    QCoreApplication::quit();
}

// Reports whether the window really went to the tray; the caller stores that as the load-in-tray
// flag.
bool TfrmMain::AnimateWindowToTray()
{
    // Only where the tray icon leads back to the window.
    if (!m_ticoMain->IconShown())
        return false;
    hide();
    return true;
}

// Brings the window back as normal, in front and active; reports false when no tray icon is shown.
bool TfrmMain::RestoreWindowFromTray()
{
    if (!m_ticoMain->IconShown())
        return false;
    showNormal();
    raise();
    activateWindow();
    return true;
}

// Notes whether the audio window was open, so a restore from the tray can show it again, then
// hides it with the main window.
void TfrmMain::mbtnMinimizeClick()
{
    m_bolAudioInTray = m_audioWindow && m_audioWindow->isVisible();
    m_station.settings().setAudioInTray(m_bolAudioInTray);
    if (m_bolAudioInTray)
        m_audioWindow->hide();
    m_station.settings().setFlag(SettingId::bolLoadInTray, AnimateWindowToTray());
    m_ticoMain->Minimize();
}

void TfrmMain::ticoMainDblClick()
{
    // Acts only while the window is in the tray or minimised by the tray icon.
    if (!m_station.settings().bolLoadInTray() && !m_ticoMain->Minimized())
        return;
    // The load-in-tray flag stays set only if the restore failed.
    m_station.settings().setFlag(SettingId::bolLoadInTray, !RestoreWindowFromTray());
    show();
    m_ticoMain->Restore();
    if (m_bolAudioInTray && m_audioWindow)
        m_audioWindow->show();
    // Brings the scanner's current entry into view after the restore.
    showScannerEntry();
}

// The scanner has moved on while the window was away: its entry (the one
// before the next to search) comes into view.
void TfrmMain::showScannerEntry()
{
    // The entry before the next one, wrapping round. With 5 entries, next 0 gives 4 and next 3
    // gives 2; an index past the end, e.g. 7, is clamped to give 4.
    const int count = m_aolQrgScan->count();
    if (!m_station.scanner().isRunning() || count == 0)
        return;
    const int next = m_station.scanner().intQrgScanIndex();
    selectQrgScanEntry(next == 0 ? count - 1 : qMin(next, count) - 1);
}

void TfrmMain::imgMainIconClick()
{
    // Pops the menu up at the window's left edge, just below the header.
    m_apmnuMain->popup(QPoint(frameGeometry().left(), frameGeometry().top() + m_mpnlHeader->height()));
}

bool TfrmMain::eventFilter(QObject *watched, QEvent *event)
{
    // Click-like actions for labels, the icon and two edit fields, taken from their raw mouse and
    // key events; each handled event is consumed.
    if (watched == m_statusPanel->lblSta && event->type() == QEvent::MouseButtonRelease) {
        lblStaClick();
        return true;
    }
    if (watched == m_statusPanel->lblCmdCount && event->type() == QEvent::MouseButtonRelease) {
        lblCmdCountClick();
        return true;
    }
    // The data queue opens on a double click, the others on a release.
    if (watched == m_statusPanel->lblDataChnCount && event->type() == QEvent::MouseButtonDblClick) {
        lblDataChnCountDblClick();
        return true;
    }
    if (watched == m_imgMainIcon) {
        if (event->type() == QEvent::MouseButtonPress) {
            imgMainIconClick();
            return true;
        }
        // A double click is preceded by its press, so the menu has already popped up when close is
        // clicked.
        if (event->type() == QEvent::MouseButtonDblClick) {
            m_mbtnClose->Click();
            return true;
        }
    }
    // Enter in the call field connects; Enter in the command field sends the command.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
        if (enter && watched == m_aedtHisCall) {
            m_mbtnCall->Click();
            return true;
        }
        if (enter && watched == m_edtCmd) {
            m_myButton4->Click();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// --- buttons ---

void TfrmMain::mbtnSetupClick()
{
    emit setupRequested();
}

void TfrmMain::lblStaClick()
{
    // Shows the window's current height in pixels.
    TfrmMyMsgDialog::MyShowInfo(QString::number(height()));
}

namespace {

// Converts each queued byte line with the program's codec and joins them one per line.
QString queueDetails(const QList<QByteArray> &lines)
{
    QStringList texts;
    for (const QByteArray &line : lines)
        texts << AnsiCodec::toUnicode(line);
    return texts.join(QLatin1Char('\n'));
}

} // namespace

// Lists the link's command queue as it stands at the click.
void TfrmMain::lblCmdCountClick()
{
    TfrmMyMsgDialog::MyShowInfoDetails(QStringLiteral("Noch zu sendende Kommandos..."),
                                       queueDetails(m_station.link().commandLines()));
}

void TfrmMain::lblDataChnCountDblClick()
{
    TfrmMyMsgDialog::MyShowInfoDetails(QStringLiteral("Noch zu sendende Daten..."),
                                       queueDetails(m_station.link().dataLines()));
}

// RUN and STOP both go through the controller; the caption follows showRunStatus.
void TfrmMain::mbtnConKdxClick()
{
    m_station.controller().runStop();
}

// Stopping also hides SCAN; starting never shows it, which is left to setScanButtonShown.
void TfrmMain::SetRunState(bool running)
{
    m_mbtnSetup->setVisible(!running);
    if (!running)
        m_mbtnScan->hide();
}

// SETUP and SCAN follow their parts' changes only: the start-up timer holds
// SETUP too, and the user may have been offered SCAN otherwise.
void TfrmMain::showRunStatus(const RunStatus &status)
{
    // SetRunState and the RUN caption follow every report. SETUP and SCAN change only when their
    // own field changes, so a report that repeats them leaves SETUP's start-up hold and SCAN's
    // visibility alone.
    const RunStatus before = m_runShown;
    m_runShown = status;
    SetRunState(status.running);
    showRunButton(status.stopOffered);
    if (status.setupEnabled != before.setupEnabled)
        setSetupButtonEnabled(status.setupEnabled);
    if (status.scanOffered != before.scanOffered)
        setScanButtonShown(status.scanOffered);
}

// The button reads what a press leads to: STOP from RUN's first press on.
void TfrmMain::showRunButton(bool stopOffered)
{
    m_mbtnConKdx->setCaption(stopOffered ? QStringLiteral("STOP") : QStringLiteral("RUN"));
    m_mbtnConKdx->setDown(stopOffered);
}

void TfrmMain::setScanButtonShown(bool shown)
{
    m_mbtnScan->setVisible(shown);
}

// Asks the scanner; the button latches through scanDownChanged.
void TfrmMain::pressScanButton()
{
    m_station.scanner().setScanDown(true);
}

void TfrmMain::setSetupButtonEnabled(bool enabled)
{
    m_mbtnSetup->setEnabled(enabled);
}

void TfrmMain::showHisCall(const QByteArray &call)
{
    // What the user typed stays as typed while it means the same call; the
    // field holds it in upper case, cut to its length.
    if (AnsiCodec::fromUnicode(m_aedtHisCall->text()) != call)
        m_aedtHisCall->setText(AnsiCodec::toUnicode(call).toUpper());
}

// The step's caption in the largest font that lets it fit the column; a
// caption too long even then is cut short, and its hint holds it whole.
void TfrmMain::showCSInfo(const QString &text)
{
    // Room is the button column's width less a margin on each side.
    const int room = m_mpnlCSInfo->parentWidget()->width() - 2 * kCSInfoMargin;
    QFont font = m_lblCSInfo->font();
    int pixels = kCSInfoFontPixels;
    // Tries 10, 9 and 8 pixels and stops at the first that fits. With room 150 and widths 170, 153
    // and 136, 8 is chosen. If none fits, 7 is used untested and the text is cut short.
    for (; pixels > kCSInfoSmallestPixels; --pixels) {
        font.setPixelSize(pixels);
        if (QFontMetrics(font).horizontalAdvance(text) <= room)
            break;
    }
    font.setPixelSize(pixels);
    m_lblCSInfo->setFont(font);
    m_lblCSInfo->setText(QFontMetrics(font).elidedText(text, Qt::ElideRight, room));
    m_lblCSInfo->setToolTip(text);
}

// The level panel's hint, the HF state panels and the call field's length;
// no kind chosen changes nothing.
void TfrmMain::showModemKind(const ModemKind *kind)
{
    // A null kind leaves the status panel and the call length as they are.
    if (!kind)
        return;
    m_statusPanel->showModemKind(*kind);
    m_aedtHisCall->setMaxLength(kind->callFieldLength);
}

void TfrmMain::setAntennaButtonsShown(bool shown)
{
    // All four antenna buttons show or hide together.
    for (TMyButton *antenna : m_mbtnAnt)
        antenna->setVisible(shown);
}

// Sets the latches back from the audio display and mail windows' real state.
void TfrmMain::showAudioDisplayOn(bool on)
{
    m_mbtnPollAdw->setDown(on);
}

void TfrmMain::showMailServerWindowShown(bool shown)
{
    m_mbtnMms->setDown(shown);
}

void TfrmMain::showMailClientWindowShown(bool shown)
{
    m_mbtnMmc->setDown(shown);
}

// Each of these buttons forwards to the station with no state kept in the window.
void TfrmMain::mbtnCallClick()
{
    m_station.controller().call();
}

void TfrmMain::mbtnDiscClick()
{
    m_station.engine().disconnectPressed();
}

void TfrmMain::mbtnConTestClick(TMyButton *sender)
{
    ProtocolEngine &engine = m_station.engine();
    // T sets the connection test switch and C the chat switch, each from its own Down state.
    if (sender == m_mbtnConTest)
        engine.setConTest(sender->Down());
    else
        engine.setConChat(sender->Down());
}

void TfrmMain::mbtnSendSelectClick()
{
    m_station.engine().sendSelection();
}

// Released: the panel is hidden and parked again. Latched: it is placed over the tab area.
void TfrmMain::mbtnChatClick()
{
    if (!m_mbtnChat->Down()) {
        m_mpnlChatMode->hide();
        m_mpnlChatMode->setParent(m_atabChatAblage);
        return;
    }
    placeChatPanel();
}

// Over the tab area and the event list, below the status area and the debug panel.
void TfrmMain::placeChatPanel()
{
    // Moved into the central widget so it can cover the tab area. Top is the status area's bottom
    // plus one, e.g. 28 + 174 = 202, and 281 when the 79-pixel debug panel shows.
    m_mpnlChatMode->setParent(centralWidget());
    int top = m_mpnlStatusArea->geometry().bottom() + 1;
    if (m_mpnlDesigner->isVisible())
        top += m_mpnlDesigner->height();
    const int width = m_mpnlStatusArea->width();
    // The height spans tab area and event list: 232 + 74 = 306 pixels.
    m_mpnlChatMode->setGeometry(m_mpnlStatusArea->x(), top, width,
                                m_mpnlMainTabArea->height() + m_mpnlMainBottom->height());
    // Memo at y 5 and 56 high, sent pane at y 66, received pane at 66 + 115 + 5 = 186; each is 10
    // narrower than the panel.
    m_mimMain->setGeometry(5, 5, width - 10, kChatMemoHeight);
    m_rvChatTxOut->setGeometry(5, kChatMemoHeight + 10, width - 10, kChatPaneHeight);
    m_rvChatRxIn->setGeometry(5, kChatMemoHeight + 10 + kChatPaneHeight + 5, width - 10, kChatPaneHeight);
    m_mpnlChatMode->show();
    // Raised, so it is drawn over the tab area beneath it.
    m_mpnlChatMode->raise();
}

void TfrmMain::MyButton4Click()
{
    bool ok = false;
    const int channel = m_edtPort->text().toInt(&ok);
    // An empty or non-numeric port, or one outside 0 to 255, gives an error box and sends nothing;
    // after the check the cast to quint8 cannot wrap.
    if (!ok || channel < 0 || channel > 255) {
        TfrmMyMsgDialog::MyShowError(QStringLiteral("'%1' is not a valid integer value").arg(m_edtPort->text()));
        return;
    }
    m_station.link().AddKdxCmd(quint8(channel), AnsiCodec::fromUnicode(m_edtCmd->text()), true, true);
    // Cleared only after the command is queued.
    m_edtCmd->clear();
}

void TfrmMain::MyButton1Click()
{
    const std::optional<QByteArray> bytes = TrxDebugBytes(AnsiCodec::fromUnicode(m_edtCmdTrx->text()),
                                                          m_mbtnTrxBinMon->Down(), m_mfcbxAddCRLF->currentText());
    // No bytes from TrxDebugBytes means the input could not be turned into data; nothing is sent.
    if (!bytes) {
        TfrmMyMsgDialog::MyShowError(QStringLiteral("HEX data error!"));
        return;
    }
    m_station.radio().SendTrxData(*bytes);
}


// --- lists ---

void TfrmMain::showQrgScanList()
{
    const FrequencyLists &lists = m_station.frequencyLists();
    // Rows are replaced and the station's remembered entry is selected again.
    m_aolQrgScan->setRows(lists.qrgScanItems());
    // The remembered entry stays across a reload.
    m_aolQrgScan->selectIndex(lists.selectedQrgScanIndex());
}

void TfrmMain::showStnList()
{
    const FrequencyLists &lists = m_station.frequencyLists();
    m_aolStnList->setRows(lists.stnListItems());
    m_aolStnList->selectIndex(lists.selectedStnListIndex());
}

void TfrmMain::showQrgList()
{
    const FrequencyLists &lists = m_station.frequencyLists();
    // One single-column row per frequency.
    QList<QStringList> rows;
    for (const QString &frequency : lists.qrgListItems())
        rows << QStringList{frequency};
    m_aolQrgList->setRows(rows);
    m_aolQrgList->selectIndex(lists.selectedQrgListIndex());
}

// The choice always reaches the station, but the list's selection changes only while the window is
// not in the tray.
void TfrmMain::selectQrgScanEntry(int index)
{
    m_station.frequencyChoices().selectScanEntry(index);
    if (!m_station.settings().bolLoadInTray())
        m_aolQrgScan->selectIndex(index);
}

// A single click chooses; clicks on the mail list are ignored here.
void TfrmMain::aolItemClick(OutlookList *list, int index)
{
    FrequencyChoices &choices = m_station.frequencyChoices();
    if (list == m_aolQrgScan)
        choices.selectScanEntry(index);
    else if (list == m_aolStnList)
        choices.chooseStation(index);
    else if (list == m_aolQrgList)
        choices.chooseStationFrequency(index);
}

void TfrmMain::aolItemDblClick(OutlookList *list, int index)
{
    FrequencyChoices &choices = m_station.frequencyChoices();
    // On the scan list a double click selects the entry and opens its Edit dialog.
    if (list == m_aolQrgScan) {
        choices.selectScanEntry(index);
        mnuQrgScanClick(QrgMenuEntry::Edit);
    } else if (list == m_aolStnList) {
        choices.selectStation(index);
    } else if (list == m_aolQrgList) {
        choices.selectStationFrequency(index);
    } else if (list == m_aolMailList) {
        ProtocolEngine &engine = m_station.engine();
        const QList<MailListItem> &rows = engine.mailListRows();
        // Indexes outside the engine's rows are ignored.
        if (index < 0 || index >= rows.size())
            return;
        // Moves the row to its next action, then reads it back from the engine's list and rewrites
        // only column 4 of the shown row.
        engine.setMailAction(index, NextMailAction(rows[index].action));
        QStringList values = m_aolMailList->values(index);
        values[4] = rows[index].action;
        m_aolMailList->setValues(index, values);
    }
}

void TfrmMain::aolItemRightClick(OutlookList *list, int index, const QPoint &globalPos)
{
    // An empty place keeps the selection: an empty list still offers "New".
    FrequencyChoices &choices = m_station.frequencyChoices();
    // A click on an empty place passes index -1, which keeps the current choice but still opens
    // the menu.
    if (list == m_aolQrgScan) {
        if (index >= 0)
            choices.selectScanEntry(index);
        m_apmnuQrgScanList->popup(globalPos);
    } else if (list == m_aolQrgList) {
        if (index >= 0)
            choices.selectStationFrequency(index);
        m_apmnuQrgList->popup(globalPos);
    } else if (list == m_aolStnList) {
        if (index >= 0)
            choices.selectStation(index);
        m_apmnuStnList->popup(globalPos);
    }
}

// The list menus' actions are carried out by the frequency-list menu object.
void TfrmMain::mnuQrgScanClick(QrgMenuEntry entry)
{
    m_qrgMenus->mnuQrgScanClick(entry);
}

void TfrmMain::mnuStnClick(QrgMenuEntry entry)
{
    m_qrgMenus->mnuStnClick(entry);
}

void TfrmMain::mnuQrgListClick(QrgMenuEntry entry)
{
    m_qrgMenus->mnuQrgListClick(entry);
}

void TfrmMain::mnuMainMenuClick(int entry)
{
    // Inbox, outbox and exit go to the main menu commands; Info is left to whoever handles
    // infoRequested.
    switch (entry) {
    case kClearInbox:
        m_mainMenu->ClearInbox();
        break;
    case kClearOutbox:
        m_mainMenu->ClearOutbox();
        break;
    case kInfo:
        emit infoRequested();
        break;
    case kExit:
        m_mainMenu->Exit();
        break;
    }
}

void TfrmMain::ShowMailListPanel(bool show)
{
    // Moved over the monitor page, filling it, in front of the monitor, and the monitor tab is
    // selected. Hiding parks the panel again in its hidden tab.
    if (show) {
        m_mpnlMailList->setParent(m_atabMon);
        m_mpnlMailList->setGeometry(m_atabMon->rect());
        m_mpnlMailList->show();
        m_mpnlMailList->raise();
        m_apctrlMain->setCurrentWidget(m_atabMon);
    } else {
        m_mpnlMailList->hide();
        m_mpnlMailList->setParent(m_atabMailList);
    }
}

void TfrmMain::LoadMailListToView()
{
    QList<QStringList> rows;
    for (const MailListItem &item : m_station.engine().mailListRows())
        rows << QStringList{item.number, item.sender, item.subject, item.size, item.action};
    m_aolMailList->setRows(rows);
}
