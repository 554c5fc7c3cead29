#pragma once

#include "modem_reports.h"
#include "status_view.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class Station;

// The status area's logic without its widgets: works out what every panel
// shows from the station's state, and what the two decoders of the modem's
// answers add. The status panel mirrors what it emits; tests read it directly.
// Main thread only.
class StatusDisplay : public QObject
{
    Q_OBJECT

public:
    explicit StatusDisplay(Station &station, QObject *parent = nullptr);

    // The RUN button is down (the link runs) or up.
    void setLinkRunning(bool running);
    bool linkRunning() const { return m_linkRunning; }

    // The whole refresh: one computed update, emitted and returned. A new
    // frequency from the radio is taken once (its flag cleared) by the KDX panels.
    StatusUpdate UpdateStatus();

    // A new modem status (the link already decoded it into KdxStatus and
    // refreshed): the two debug texts.
    void ShowModemStatus(const QByteArray &status);
    // A new link-status line (the link already read its numbers): the debug
    // text, and the speed graph's retry mark when the fifth number is above 0.
    void ShowLinkStatus(const QByteArray &line, bool complete, const TLinkStatusNumbers &numbers);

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
    Station &m_station;
    bool m_linkRunning = false;
    double m_extBinDone = 0;
};
