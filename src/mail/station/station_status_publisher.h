#pragma once

#include "station_parts.h"
#include "station_status.h"

#include <QObject>

// Composes the station's status (StationStatus) from its parts and sends it
// whenever it differs from the last one sent: at every change the link, RUN/STOP,
// the session, the binary transfer, radio control, the scanner and the settings
// report, and when the main timer finds the message counts changed (refresh).
// It also holds what no part owns: the frequency the status area shows and the
// modem's last answers for the debug labels. Main thread.
class StationStatusPublisher : public QObject
{
    Q_OBJECT

public:
    // Every part given is built before this and outlives it.
    explicit StationStatusPublisher(const StationParts &parts, QObject *parent = nullptr);

    const StationStatus &status() const { return m_status; }
    // Composes the status anew and sends it when it changed.
    void refresh();

signals:
    void statusChanged(const StationStatus &status);

private:
    StationStatus compose() const;
    void wireLink();
    void wireRadio();
    void onRunStatus(const RunStatus &run);
    void showFrequency(double mhz);

    StationParts m_parts;
    StationStatus m_status;
    std::optional<double> m_frequencyMhz;
    StationStatus::Radio::Hold m_hold = StationStatus::Radio::Hold::Unknown;
    QByteArray m_modemStatus;
    QByteArray m_linkStatusLine;
};
