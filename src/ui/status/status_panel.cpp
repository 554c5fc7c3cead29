/*
 * Builds and drives the status panel: the modem picture with its type and level labels, the state
 * panels and offset bars along the top, the info panel with counters and expert panels, the
 * frequency panel, the main progress bar, the mailbox lines and hidden debug labels. A new
 * StationStatus enters through show, which draws at most once per kDrawIntervalMs except at
 * transfer block edges. draw sets the parts that depend on comparing old and new status, then
 * hands the status to the owned StatusDisplay, whose signals fill the rest through applyUpdate and
 * the lambda. showModemKind lays out the level panel separately.
 */
#include "status_panel.h"

#include "modem_kinds.h"
#include "my_panel.h"
#include "my_progress_bar.h"
#include "show_hint.h"
#include "window_identity.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <limits>

namespace {

const QColor kWhite(0xFF, 0xFF, 0xFF);
const QColor kLevel4Colour(0x00, 0x80, 0x00);
// The level label's square, placed in the top right corner of the modem picture.
constexpr int kMyLevelSize = 20;
// The level panel between the direction and speed-level panels; without them
// (packet radio) it takes their place too, room for a mode such as "19200".
const QRect kLevelPanelHf(StatusPanel::kRight + 122, 4, 30, 24);
// Starts where mpnlSend would be (kRight + 82) and is 104 wide, so it ends at kRight + 186, the
// right edge of mpnlSL.
const QRect kLevelPanelPacket(StatusPanel::kRight + 82, 4, 104, 24);
const QColor kGrey(0x80, 0x80, 0x80);
constexpr int kOffsetBarMax = 128; // the largest offset the status byte holds

void applyLook(TMyPanel *panel, const std::optional<PanelLook> &look)
{
    // An empty look leaves the panel's caption and glow as they are.
    if (!look)
        return;
    panel->setCaption(look->caption);
    SetGlowColor(panel, look->glow);
}

void applyLook(TMyPanel *panel, const PanelLook &look) { applyLook(panel, std::optional<PanelLook>(look)); }

void applyMailbox(QLabel *label, const MailboxLine &line)
{
    label->setText(line.text);
    QPalette colours = label->palette();
    // The text colour goes through the palette's WindowText role.
    colours.setColor(QPalette::WindowText, line.color);
    label->setPalette(colours);
    QFont font = label->font();
    font.setBold(line.bold);
    label->setFont(font);
}

struct PictureLook
{
    const char *caption;
    QColor body;
    QColor lamp;
};

// The pictures of imglKdxStatus: a modem front with its kind and a lamp.
const PictureLook kPictures[StatusPanel::kPictureCount] = {
    {"MODEM", QColor(0x90, 0x90, 0x90), QColor(0xFF, 0xFF, 0x00)},
    {"OFF", QColor(0x60, 0x60, 0x60), QColor(0x40, 0x00, 0x00)},
    {"KDX", QColor(0x30, 0x50, 0x90), QColor(0x00, 0xFF, 0x00)},
    {"KDX PR", QColor(0x30, 0x70, 0x50), QColor(0x00, 0xFF, 0x00)},
    {"KDX 4", QColor(0x20, 0x30, 0x70), QColor(0x00, 0xFF, 0x00)},
    {"TNC", QColor(0x70, 0x50, 0x30), QColor(0x00, 0xFF, 0x00)},
};

} // namespace

StatusPanel::StatusPanel(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(kWidth, kHeight);
    imgKdxStatus = addLabel(this, "imgKdxStatus", QRect(4, 4, kPictureSize, kPictureSize));
    imgKdxStatus->setProperty("spkClass", QStringLiteral("TImage"));
    lblKdxTyp = addLabel(this, "lblKdxTyp", QRect(4, 88, kPictureSize, 14));
    lblKdxTyp->setAlignment(Qt::AlignHCenter);
    lblKdxTyp->setToolTip(QString::fromLatin1(kKdxTypHint));
    // The level in the picture's free top right corner.
    lblMyLevel = addLabel(this, "lblMyLevel", QRect(4 + kPictureSize - kMyLevelSize, 4, kMyLevelSize, kMyLevelSize));
    lblMyLevel->setAlignment(Qt::AlignCenter);
    QFont levelFont = lblMyLevel->font();
    levelFont.setBold(true);
    levelFont.setPixelSize(16);
    lblMyLevel->setFont(levelFont);
    lblMyLevel->setToolTip(QString::fromLatin1(kMyLevelHint));
    // Hints start off; draw turns them on only while the link runs.
    for (QLabel *label : {lblKdxTyp, lblMyLevel})
        SetShowHint(*label, false);
    // The status bytes above the offset: two lines under the picture.
    lblSta = addLabel(this, "lblSta", QRect(4, 104, kPictureSize, 40));
    lblSta->setWordWrap(true);
    lblSta->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // Hidden from the start; its text still follows modemStatusText.
    lblSta->hide();
    buildStatePanels();
    buildInfoPanel();
    mpnlQrg = addPanel(this, "mpnlQrg", QRect(kRight, 90, 120, 20), QStringLiteral("not set"));
    SetGlowColor(mpnlQrg, gsWhiteOff);
    mpbMain = addBar(this, "mpbMain", QRect(kRight + 124, 92, kRightWidth - 124, 16), 100);
    lblMsgOut = addLabel(this, "lblMsgOut", QRect(kRight, 114, kRightWidth, 14));
    lblMsgIn = addLabel(this, "lblMsgIn", QRect(kRight, 130, kRightWidth, 14));
    // The boxes count the files as stored (a container is packed and coded):
    // not the sizes the e-mail program's POP3 list gives for the same messages.
    const QString sizes = QStringLiteral("Bytes of the files as stored; your mail program's POP3 list gives the "
                                         "sizes of the messages, which may differ");
    lblMsgOut->setToolTip(sizes);
    lblMsgIn->setToolTip(sizes);
    // Must run before the connects below: lblLinkStatus is the receiver of linkStatusText and
    // lblStatus is written by the lambda.
    buildDebugLabels();
    // The stopped modem shows from the start, before any RUN.
    SetStatusPicture(m_picture);

    m_timHideMainProBar.setObjectName(QStringLiteral("timHideMainProBar"));
    m_timHideMainProBar.setInterval(kHideMainProBarMs);
    // Single shot: one hide per start, and PrepareMainProgress stops it again.
    m_timHideMainProBar.setSingleShot(true);
    connect(&m_timHideMainProBar, &QTimer::timeout, this, &StatusPanel::hideMainProgress);
    m_drawInterval.setInterval(kDrawIntervalMs);
    // Single shot: drawHeld restarts it only after it has drawn a held status.
    m_drawInterval.setSingleShot(true);
    // Not later than the interval says: a held status shows within it.
    m_drawInterval.setTimerType(Qt::PreciseTimer);
    connect(&m_drawInterval, &QTimer::timeout, this, &StatusPanel::drawHeld);

    connect(&m_display, &StatusDisplay::statusUpdated, this, &StatusPanel::applyUpdate);
    connect(&m_display, &StatusDisplay::modemStatusText, this, [this](const QString &status, const QString &sta) {
        lblStatus->setText(status);
        lblSta->setText(sta);
    });
    connect(&m_display, &StatusDisplay::linkStatusText, lblLinkStatus, &QLabel::setText);
    // The first draw uses a default status, equal to StatusDisplay's default shown status, so no
    // run or transfer change is seen, while the hints, expert panels and the update signals are
    // still applied.
    draw(StationStatus());
}

TMyPanel *StatusPanel::addPanel(QWidget *parent, const char *name, const QRect &place, const QString &caption)
{
    auto *panel = new TMyPanel(parent);
    setWindowIdentity(*panel, name, "TMyPanel");
    panel->setGeometry(place);
    panel->setCaption(caption);
    // Every panel starts with glow painting on and the gsWhiteOff glow until an update changes it.
    panel->setGlowPaint(true);
    SetGlowColor(panel, gsWhiteOff);
    return panel;
}

TMyProgressBar *StatusPanel::addBar(QWidget *parent, const char *name, const QRect &place, int maximum)
{
    auto *bar = new TMyProgressBar(parent);
    setWindowIdentity(*bar, name, "TMyProgressBar");
    bar->setGeometry(place);
    bar->setMax(maximum);
    bar->setColorFillBack(kWhite);
    // The second fill background is the second colour of the gsWhiteOn glow pair.
    bar->setColorFillBack2(GlowColors(gsWhiteOn).second);
    bar->setGlowPaint(true);
    SetGlowColor(bar, gsWhiteOn);
    return bar;
}

QLabel *StatusPanel::addLabel(QWidget *parent, const char *name, const QRect &place)
{
    auto *label = new QLabel(parent);
    setWindowIdentity(*label, name, "TLabel");
    label->setGeometry(place);
    return label;
}

void StatusPanel::buildStatePanels()
{
    // A row with 4 px gaps: TRAFFIC from kRight to +78, DIR +82 to +118, PL +122 to +152, SL +156
    // to +186; the offset panel takes the rest from +190.
    mpnlTraffic = addPanel(this, "mpnlTraffic", QRect(kRight, 4, 78, 24), QStringLiteral("TRAFFIC"));
    mpnlSend = addPanel(this, "mpnlSend", QRect(kRight + 82, 4, 36, 24), QStringLiteral("DIR"));
    mpnlPL = addPanel(this, "mpnlPL", kLevelPanelHf, QStringLiteral("PL"));
    mpnlSL = addPanel(this, "mpnlSL", QRect(kRight + 156, 4, 30, 24), QStringLiteral("SL"));
    const int offsetLeft = kRight + 190;
    const int offsetWidth = kRightWidth - 190;
    mpnlQrgOffset = addPanel(this, "mpnlQrgOffset", QRect(offsetLeft, 4, offsetWidth, 16), QStringLiteral("OFFSET"));
    QFont small = mpnlQrgOffset->font();
    small.setPixelSize(9);
    mpnlQrgOffset->setFont(small);
    // The minus bar fills the left half from right to left, so both bars grow outward from the
    // middle.
    mpbarQrgOffsettM = addBar(this, "mpbarQrgOffsettM", QRect(offsetLeft, 22, offsetWidth / 2, 6), kOffsetBarMax);
    mpbarQrgOffsettM->setOrientation(mpbHorizontalRightLeft);
    mpbarQrgOffsettP = addBar(this, "mpbarQrgOffsettP",
                              QRect(offsetLeft + offsetWidth / 2, 22, offsetWidth - offsetWidth / 2, 6), kOffsetBarMax);
    for (TMyProgressBar *bar : {mpbarQrgOffsettM, mpbarQrgOffsettP}) {
        bar->setShowPercent(false);
        bar->hide();
    }
    // The offset panel and its bars stay hidden until an update's offset says otherwise.
    mpnlQrgOffset->hide();
}

void StatusPanel::buildInfoPanel()
{
    mpnlKdxInfo = addPanel(this, "mpnlKdxInfo", QRect(kRight, 32, kRightWidth, 54), QString());
    // The counters on the left, the expert panels in a column on the right.
    const int expertLeft = kRightWidth - 6 - 3 * 36 - 2 * 4;
    // The counters leave a 6 px left margin and a 4 px gap before the expert column.
    const int counterWidth = expertLeft - 4 - 6;
    lblMyCall = addLabel(mpnlKdxInfo, "lblMyCall", QRect(6, 3, counterWidth, 15));
    QFont bold = lblMyCall->font();
    bold.setBold(true);
    lblMyCall->setFont(bold);
    lblByteTxCount = addLabel(mpnlKdxInfo, "lblByteTxCount", QRect(6, 20, counterWidth, 14));
    lblByteRxCount = addLabel(mpnlKdxInfo, "lblByteRxCount", QRect(6, 36, counterWidth, 14));
    mpnlKdxFP = addPanel(mpnlKdxInfo, "mpnlKdxFP", QRect(kRightWidth - 6 - 26, 4, 26, 14), QStringLiteral("FP"));
    mpbKdxTxBuf = addBar(mpnlKdxInfo, "mpbKdxTxBuf", QRect(expertLeft, 22, kRightWidth - 6 - expertLeft, 8),
                         std::numeric_limits<qint16>::max());
    mpbKdxTxBuf->setShowPercent(false);
    mpnlKdxReq = addPanel(mpnlKdxInfo, "mpnlKdxReq", QRect(expertLeft, 34, 36, 14), QStringLiteral("0"));
    mpnlPcReq = addPanel(mpnlKdxInfo, "mpnlPcReq", QRect(expertLeft + 40, 34, 36, 14), QStringLiteral("0"));
    mpnlPcWd = addPanel(mpnlKdxInfo, "mpnlPcWd", QRect(expertLeft + 80, 34, 36, 14), QStringLiteral("0"));
    showExpertPanels(false);
}

void StatusPanel::showExpertPanels(bool shown)
{
    // The list type is spelt out because the entries are panels and bars of different pointer
    // types, from which a braced list cannot deduce one element type.
    for (QWidget *expert : std::initializer_list<QWidget *>{mpnlKdxReq, mpnlPcReq, mpnlPcWd, mpnlKdxFP, mpbKdxTxBuf})
        expert->setVisible(shown);
}

void StatusPanel::buildDebugLabels()
{
    m_debugLabels = new QWidget(this);
    m_debugLabels->setObjectName(QStringLiteral("statusDebugLabels"));
    m_debugLabels->setGeometry(0, 0, 420, 14);
    lblStatus = addLabel(m_debugLabels, "lblStatus", QRect(0, 0, 120, 14));
    lblLinkStatus = addLabel(m_debugLabels, "lblLinkStatus", QRect(124, 0, 170, 14));
    lblCmdCount = addLabel(m_debugLabels, "lblCmdCount", QRect(298, 0, 36, 14));
    lblDataChnCount = addLabel(m_debugLabels, "lblDataChnCount", QRect(338, 0, 82, 14));
    // The debug row is hidden, but its labels keep being filled by the signals and applyUpdate.
    m_debugLabels->hide();
}

// A busy station changes its status with every message; the panel draws at
// most once an interval, the newest status. A hidden panel paints nothing,
// so it takes every status as it comes. A block's start and end are drawn at
// once: the progress bar is prepared for each block, and two blocks may come
// within one interval.
void StatusPanel::show(const StationStatus &status)
{
    // Any difference in the transfer status counts as a block edge and is drawn at once.
    const bool blockEdge = status.transfer != m_display.shown().transfer;
    if (m_drawInterval.isActive() && !blockEdge) {
        m_held = status;
        // Only the newest held status survives; an earlier one still waiting is overwritten.
        return;
    }
    // Anything still held is older than this status, so it is dropped.
    m_held.reset();
    draw(status);
    // A hidden panel never starts the interval, so each of its statuses takes the draw branch
    // above.
    if (isVisible())
        m_drawInterval.start();
}

void StatusPanel::drawHeld()
{
    // Nothing arrived during the interval: the timer stays stopped and the next show draws at
    // once.
    if (!m_held)
        return;
    // Moved out and cleared before drawing, so a show during draw cannot find this status still
    // held.
    const StationStatus status = std::move(*m_held);
    m_held.reset();
    draw(status);
    m_drawInterval.start();
}

void StatusPanel::draw(const StationStatus &status)
{
    // A reference into StatusDisplay: it names the previous status only until m_display.show below
    // replaces it, so every comparison with it must come first.
    const StationStatus &before = m_display.shown();
    showModem(status.link);
    // The frequency panel shows from the first running or stopped display
    // on only while radio control can work.
    if (status.run != before.run)
        mpnlQrg->setVisible(status.run.qrgPanelVisible);
    // The model and level labels explain themselves only while the link runs.
    for (QLabel *label : {lblKdxTyp, lblMyLevel})
        SetShowHint(*label, status.run.running);
    showExpertPanels(status.expert);
    showTransfer(before.transfer, status.transfer);
    // Last on purpose: after this call before refers to the new status.
    m_display.show(status);
}

// A block's start prepares the progress bar; the session's reset empties it.
void StatusPanel::showTransfer(const TransferStatus &before, const TransferStatus &now)
{
    // Start of a block: running goes from false to true.
    if (now.running && !before.running)
        PrepareMainProgress(now.total, now.sending);
    // The reset: the transfer status returns to its default value from anything else.
    if (now == TransferStatus{} && before != TransferStatus{})
        ResetMainProgress();
}

QImage StatusPanel::StatusPicture(int index)
{
    QImage picture(kPictureSize, kPictureSize, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    // An index outside the table gives a fully transparent picture.
    if (index < 0 || index >= kPictureCount)
        return picture;
    const PictureLook &look = kPictures[index];
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 2));
    painter.setBrush(look.body);
    painter.drawRoundedRect(QRectF(5, 22, 72, 40), 6, 6);
    painter.setBrush(look.lamp);
    painter.drawEllipse(QRectF(60, 28, 10, 10));
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(12);
    painter.setFont(font);
    painter.drawText(QRectF(8, 40, 66, 18), Qt::AlignCenter, QString::fromLatin1(look.caption));
    return picture;
}

int StatusPanel::StatusPictureOf(const LinkStatus &status)
{
    // An unidentified link always shows the stopped picture; only an identified one reads
    // status.kind, which is then expected to be set.
    if (!status.identified)
        return kPictureStopped;
    return status.kind->statusPictureOf(status.level4);
}

void StatusPanel::showModem(const LinkStatus &status)
{
    const int picture = StatusPictureOf(status);
    // The picture is only rendered again when its index changes.
    if (picture != m_picture) {
        m_picture = picture;
        SetStatusPicture(picture);
    }
    lblKdxTyp->setText(status.identified ? QString::fromLatin1(status.modelName) : QString());
    // A level of 0 or less leaves the label blank.
    lblMyLevel->setText(status.ownLevel > 0 ? QString::number(status.ownLevel) : QString());
    QPalette colours = lblMyLevel->palette();
    // The level is drawn dark green for level 4 and black otherwise.
    colours.setColor(QPalette::WindowText, status.level4 ? kLevel4Colour : QColor(Qt::black));
    lblMyLevel->setPalette(colours);
}

void StatusPanel::showModemKind(const ModemKind &kind)
{
    mpnlPL->setToolTip(QString::fromLatin1(kind.levelPanelHint));
    // Packet kinds without the HF state panels get the wide level panel and hide DIR and SL.
    mpnlPL->setGeometry(kind.hfStatePanels ? kLevelPanelHf : kLevelPanelPacket);
    mpnlSend->setVisible(kind.hfStatePanels);
    mpnlSL->setVisible(kind.hfStatePanels);
}

void StatusPanel::SetStatusPicture(int index)
{
    imgKdxStatus->setPixmap(QPixmap::fromImage(StatusPicture(index)));
}

void StatusPanel::PrepareMainProgress(qint64 maximum, bool sending)
{
    // Stops a pending hide from an earlier block, which would otherwise hide this block's bar.
    m_timHideMainProBar.stop();
    // The qint64 total is clamped to the int range: a negative total gives 0 and 3 000 000 000
    // gives 2147483647.
    mpbMain->setMax(int(std::clamp<qint64>(maximum, 0, std::numeric_limits<int>::max())));
    mpbMain->setMin(0);
    mpbMain->setPosition(0);
    SetGlowColor(mpbMain, sending ? gsRed : gsGreen);
    mpbMain->show();
}

void StatusPanel::ResetMainProgress()
{
    // The bar stays visible, emptied and back to the neutral white glow.
    mpbMain->setPosition(0);
    SetGlowColor(mpbMain, gsWhiteOn);
}

void StatusPanel::hideMainProgress() { mpbMain->hide(); }

void StatusPanel::applyOffset(const OffsetLook &offset)
{
    // Both bars are set to red on every update, whichever of them shows.
    SetGlowColor(mpbarQrgOffsettM, gsRed);
    SetGlowColor(mpbarQrgOffsettP, gsRed);
    mpnlQrgOffset->setVisible(offset.panelVisible);
    mpbarQrgOffsettM->setVisible(offset.minusVisible);
    mpbarQrgOffsettP->setVisible(offset.plusVisible);
    // A hidden offset panel keeps its last position and glow.
    if (!offset.panelVisible)
        return;
    mpbarQrgOffsettM->setPosition(offset.position);
    // Both bars get the same position; the visibility flags above decide which of them is seen.
    mpbarQrgOffsettP->setPosition(offset.position);
    SetGlowColor(mpnlQrgOffset, offset.panelGlow);
}

void StatusPanel::applyUpdate(const StatusUpdate &u)
{
    applyLook(mpnlTraffic, u.traffic);
    applyLook(mpnlSend, u.direction);
    applyLook(mpnlPL, u.protocolLevel);
    applyLook(mpnlSL, u.speedLevel);
    if (u.offset)
        applyOffset(*u.offset);
    applyLook(mpnlQrg, u.qrg);
    // The signal goes out only when the changeover colour actually changes.
    if (u.changeoverColor != m_changeoverColor) {
        m_changeoverColor = u.changeoverColor;
        emit changeoverColorChanged(m_changeoverColor);
    }
    applyLook(mpnlKdxReq, u.kdxReq);
    applyLook(mpnlPcReq, u.pcReq);
    applyLook(mpnlPcWd, u.pcWd);
    lblByteTxCount->setText(u.byteTxCount);
    mpbKdxTxBuf->setPosition(u.txBufPosition);
    lblByteRxCount->setText(u.byteRxCount);
    lblCmdCount->setText(u.cmdCount);
    lblDataChnCount->setText(u.dataChnCount);
    imgKdxStatus->setToolTip(u.statusPictureHint);
    SetGlowColor(mpnlKdxInfo, u.kdxInfo);
    SetGlowColor(mpnlKdxFP, u.kdxFP);
    // Without a new hint the frequency panel keeps its last tooltip.
    if (u.qrgHint)
        mpnlQrg->setToolTip(*u.qrgHint);
    if (u.mainProgressPosition)
        mpbMain->setPosition(int(std::clamp<qint64>(*u.mainProgressPosition, 0, std::numeric_limits<int>::max())));
    applyMailbox(lblMsgOut, u.msgOut);
    applyMailbox(lblMsgIn, u.msgIn);
    lblMyCall->setText(u.myCall);
}
