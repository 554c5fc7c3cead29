#pragma once

#include "modem_reports.h"
#include "station_status.h"
#include "status_view.h"

#include <QObject>
#include <QString>

// The status area's logic without its widgets: works out what every panel
// shows from the station's status as it is given, nothing else. The status
// panel mirrors what it emits; tests read it directly. Main thread.
class StatusDisplay : public QObject
{
    Q_OBJECT

public:
    explicit StatusDisplay(QObject *parent = nullptr);

    // The whole refresh from a new station status: one computed update,
    // emitted and returned. Before it go the debug texts of modem answers
    // that changed and, at the start of a block, the emptied progress line.
    StatusUpdate show(const StationStatus &status);
    // The status last shown.
    const StationStatus &shown() const { return m_shown; }

    // A new link-status line (the link read its numbers): the speed graph's
    // retry mark when the fifth number is above 0.
    void ShowLinkStatus(bool complete, const TLinkStatusNumbers &numbers);

    // Percent of the binary transfer, as the last refresh left it.
    double extBinDone() const { return m_extBinDone; }
    // The start of a transfer: no percent yet, the progress line emptied.
    void ResetBinProgress();

signals:
    void statusUpdated(const StatusUpdate &update);
    void progressLineChanged(const QString &text);      // lblPercent
    void modemStatusText(const QString &status, const QString &sta); // lblStatus, lblSta
    void linkStatusText(const QString &text);           // lblLinkStatus
    void retryMarked();                                 // TSpeedDisplay.MarkRetry := true

private:
    void showAnswers(const StationStatus &status);

    StationStatus m_shown;
    double m_extBinDone = 0;
};
