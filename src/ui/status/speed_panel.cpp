/*
 * Builds the speed panel: a fixed-size widget holding the graph spdTransfer and seven labels, all
 * driven by the TransferSpeed object the panel owns. TransferSpeed talks only through signals:
 * labelsChanged fills the six speed and time labels, displayReset restarts the graph at a new
 * maximum, markerInserted adds one step, and three more are passed on as the panel's own signals.
 * StatusDisplay writes the progress line straight into lblPercent and sets the retry mark, which
 * stays until the next marker has drawn it. Picture files are written through a callback that
 * TransferSpeed calls with a path.
 */
#include "speed_panel.h"

#include "my_tools.h"
#include "speed_display.h"
#include "status_display.h"
#include "window_identity.h"

#include <QLabel>

namespace {
const QColor kSilver(0xC0, 0xC0, 0xC0);
const QColor kLime(0x00, 0xFF, 0x00);
const QColor kYellow(0xFF, 0xFF, 0x00);
const QColor kWhite(0xFF, 0xFF, 0xFF);
constexpr int kSpeedLevelLighter = 80; // the speed level's area over the background
} // namespace

SpeedPanel::SpeedPanel(Station &station, StatusDisplay &status, QWidget *parent)
    : QWidget(parent)
    , m_speed(station, status)
{
    setWindowIdentity(*this, "pnlSpeed", "TPanel");
    setFixedSize(kWidth, kHeight);

    spdTransfer = new TSpeedDisplay(this);
    setWindowIdentity(*spdTransfer, "spdTransfer", "TSpeedDisplay");
    // 3 px margins on the 590 x 66 panel: the graph ends at x = 297 and y = 63, and the labels
    // start at x = 305.
    spdTransfer->setGeometry(3, 3, 294, 60);
    spdTransfer->setColor(Qt::black);
    spdTransfer->setColorScale(kSilver);
    spdTransfer->setColorMarker1(kLime);
    spdTransfer->setColorMarker2(kYellow);
    spdTransfer->setColorMarker3(kWhite);
    spdTransfer->setShowBaudCaption(false);

    lblSpeedA = addLabel("lblSpeedA", QRect(305, 3, 90, 14), QStringLiteral("speed actual"));
    lblSpeedAMax = addLabel("lblSpeedAMax", QRect(305, 19, 90, 14), QStringLiteral("speed peak"));
    lblSpeedD = addLabel("lblSpeedD", QRect(305, 35, 90, 14), QStringLiteral("speed over all"));
    lblTimeElap = addLabel("lblTimeElap", QRect(400, 3, 70, 14), QStringLiteral("elapsed time"));
    lblTimeRemain = addLabel("lblTimeRemain", QRect(400, 19, 70, 14), QStringLiteral("expected remaining time"));
    lblTimeTrans = addLabel("lblTimeTrans", QRect(400, 35, 70, 14), QStringLiteral("expected remaining time"));
    // No hint and no text here: the text comes only from StatusDisplay::progressLineChanged,
    // connected below.
    lblPercent = addLabel("lblPercent", QRect(305, 50, 280, 14), QString());

    // The lambda holds this; m_speed is a member, so it cannot outlive the panel the lambda points
    // to.
    m_speed.setCapturer([this](const QString &path) { return captureTo(path); });
    connect(&m_speed, &TransferSpeed::labelsChanged, this, &SpeedPanel::showLabels);
    connect(&m_speed, &TransferSpeed::displayReset, this, &SpeedPanel::resetGraph);
    connect(&m_speed, &TransferSpeed::markerInserted, this, &SpeedPanel::insertMarker);
    connect(&m_speed, &TransferSpeed::panelShown, this, &SpeedPanel::panelShown);
    connect(&m_speed, &TransferSpeed::terminalScrollWanted, this, &SpeedPanel::terminalScrollWanted);
    connect(&m_speed, &TransferSpeed::hideMainProgressLater, this, &SpeedPanel::hideMainProgressLater);
    connect(&status, &StatusDisplay::progressLineChanged, lblPercent, &QLabel::setText);
    connect(&status, &StatusDisplay::retryMarked, this, &SpeedPanel::MarkRetry);
}

QLabel *SpeedPanel::addLabel(const char *name, const QRect &place, const QString &hint)
{
    auto *label = new QLabel(this);
    setWindowIdentity(*label, name, "TLabel");
    label->setGeometry(place);
    label->setToolTip(hint);
    return label;
}

void SpeedPanel::showLabels(const SpeedLabels &labels)
{
    lblSpeedA->setText(labels.speedA);
    lblSpeedAMax->setText(labels.speedAMax);
    lblSpeedD->setText(labels.speedD);
    lblTimeElap->setText(labels.timeElap);
    lblTimeRemain->setText(labels.timeRemain);
    lblTimeTrans->setText(labels.timeTrans);
}

void SpeedPanel::resetGraph(int maxSpeed)
{
    spdTransfer->setMaxSpeed(maxSpeed);
    // Recomputed from the graph's current background on every reset, before InitialDisplay builds
    // the empty graph.
    spdTransfer->setColorMarkerSL(ChangeColorBrightness(true, spdTransfer->Color(), kSpeedLevelLighter));
    spdTransfer->setShowMarkRetry(true);
    spdTransfer->setMarkRetry(false);
    // Restarts the graph after all the settings above, then the first marker at 0, 0, 0 starts
    // every line from zero.
    spdTransfer->InitialDisplay();
    spdTransfer->InsertMarker(0, 0, 0);
}

void SpeedPanel::insertMarker(int speedLevel, int speedA, int speedD, int percent)
{
    // Set before the marker, so this step is drawn with the new speed level.
    spdTransfer->setSpeedLevel(speedLevel);
    spdTransfer->InsertMarker(speedA, speedD, percent);
    // Cleared after drawing, so a retryMarked that arrives between two markers marks exactly the
    // next step.
    spdTransfer->setMarkRetry(false);
}

void SpeedPanel::MarkRetry() { spdTransfer->setMarkRetry(true); }

bool SpeedPanel::captureTo(const QString &path)
{
    // The QPointer turns null if the capture widget is destroyed; the panel then captures itself
    // again.
    QWidget *source = m_captureWidget ? m_captureWidget.data() : this;
    return SaveControlToBitmapFile(*source, path);
}
