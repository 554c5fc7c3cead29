#pragma once

#include "transfer_speed.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class StatusDisplay;
class Station;
class TSpeedDisplay;

// The speed panel pnlSpeed: the graph spdTransfer and its labels, driven by
// the transfer statistics it owns. The main window places it on mpnlMonTop
// and shows that panel while panelShown says so.
class SpeedPanel : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kWidth = 590;
    static constexpr int kHeight = 66;

    SpeedPanel(Station &station, StatusDisplay &status, QWidget *parent = nullptr);

    TransferSpeed &speed() { return m_speed; }

    // The entry points of the binary transfer and the session end.
    void ResetSpeedDisplay() { m_speed.ResetSpeedDisplay(); }
    void FinishSpeedDisplay() { m_speed.FinishSpeedDisplay(); }
    // The link-status decoder saw a repeat.
    void MarkRetry();

    // The widget painted into the picture files: mpnlMonTop once the main
    // window has placed the panel there, the panel itself until then.
    void setCaptureWidget(QWidget *widget) { m_captureWidget = widget; }
    // Paints the capture widget into a bitmap file; false when that failed.
    bool captureTo(const QString &path);

    TSpeedDisplay *spdTransfer = nullptr;
    QLabel *lblSpeedA = nullptr;
    QLabel *lblSpeedAMax = nullptr;
    QLabel *lblSpeedD = nullptr;
    QLabel *lblTimeElap = nullptr;
    QLabel *lblTimeRemain = nullptr;
    QLabel *lblTimeTrans = nullptr;
    QLabel *lblPercent = nullptr;

signals:
    // mpnlMonTop (with this panel) shows or hides.
    void panelShown(bool shown);
    // The modem terminal pane scrolls to its end.
    void terminalScrollWanted();
    // The main progress bar hides a little later.
    void hideMainProgressLater();

private:
    QLabel *addLabel(const char *name, const QRect &place, const QString &hint);
    void showLabels(const SpeedLabels &labels);
    void resetGraph(int maxSpeed);
    void insertMarker(int speedLevel, int speedA, int speedD, int percent);

    TransferSpeed m_speed;
    QPointer<QWidget> m_captureWidget{this};
};
