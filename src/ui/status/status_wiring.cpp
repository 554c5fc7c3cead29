/*
 * Feeds the status panel from the station's status publisher and draws the publisher's current
 * status once right after connecting, so the panel is filled before the first change. The speed
 * panel is driven by a lambda that keeps its own copy of the last transfer state and reacts only
 * to the running flag's edges. Link-status lines from the modem link reach the status display, and
 * the speed panel's request to hide the progress bar later restarts the panel's hide timer.
 */
#include "status_wiring.h"

#include "speed_panel.h"
#include "station.h"
#include "status_panel.h"

void ConnectStatusDisplays(Station &station, StatusPanel &status, SpeedPanel &speed)
{
    StationStatusPublisher &publisher = station.statusPublisher();
    QObject::connect(&publisher, &StationStatusPublisher::statusChanged, &status, &StatusPanel::show);
    status.show(publisher.status());

    // The speed graph follows the blocks: a block's start starts it, its end closes it.
    QObject::connect(&publisher, &StationStatusPublisher::statusChanged, &speed,
                     [&speed, shown = publisher.status().transfer](const StationStatus &now) mutable {
                         if (now.transfer.running && !shown.running)
                             speed.ResetSpeedDisplay();
                         else if (!now.transfer.running && shown.running)
                             speed.FinishSpeedDisplay();
                         shown = now.transfer;
                     });
    // A link-status line with repeated packets marks the graph.
    QObject::connect(&station.link(), &ModemLink::linkStatusShown, &status,
                     [&status](const QByteArray &, bool complete, const TLinkStatusNumbers &numbers) {
                         // The raw line is ignored; only the completeness flag and the numbers go
                         // on.
                         status.display().ShowLinkStatus(complete, numbers);
                     });
    QObject::connect(&speed, &SpeedPanel::hideMainProgressLater, &status, &StatusPanel::RestartHideMainProBar);
}
