#include "status_wiring.h"

#include "settings.h"
#include "speed_panel.h"
#include "station.h"
#include "status_panel.h"

#include <QLabel>

void ConnectStatusDisplays(Station &station, StatusPanel &status, SpeedPanel &speed)
{
    ModemLink &link = station.link();
    QObject::connect(&link, &ModemLink::statusChanged, &status, &StatusPanel::showLinkStatus);
    QObject::connect(&link, &ModemLink::modemStatusShown, &status, &StatusPanel::ShowModemStatus);
    QObject::connect(&link, &ModemLink::linkStatusShown, &status, &StatusPanel::ShowLinkStatus);

    QObject::connect(&station.runControl(), &RunControl::runDisplayChanged, &status, &StatusPanel::ShowRunDisplay);
    QObject::connect(&station.radio(), &RadioControl::frequencySet, &status, &StatusPanel::showFrequency);
    QObject::connect(&station.scanner(), &Scanner::scanGlowChanged, &status, &StatusPanel::showScanGlow);

    // The expert panels follow the expert switch as the model holds it: at
    // every load and at once when the switch is clicked.
    Settings &settings = station.settings();
    const auto showExpert = [&settings, &status] { status.showExpertPanels(settings.flag(SettingId::mbtnExpert)); };
    QObject::connect(&settings, &Settings::setupLoaded, &status, showExpert, Qt::DirectConnection);
    QObject::connect(&settings, &Settings::valueChanged, &status, [showExpert](SettingId id) {
        if (id == SettingId::mbtnExpert)
            showExpert();
    });
    showExpert();

    // A block's start prepares the progress bar and starts the speed graph;
    // its end closes the graph; the session's reset empties the bar.
    BinaryTransfer &binary = station.protocol().binary();
    QObject::connect(&binary, &BinaryTransfer::transferChanged, &status,
                     [&status, &speed, shown = binary.transferStatus()](const TransferStatus &now) mutable {
                         if (now.running && !shown.running) {
                             status.PrepareMainProgress(now.total, now.sending);
                             speed.ResetSpeedDisplay();
                         } else if (!now.running && shown.running) {
                             speed.FinishSpeedDisplay();
                         }
                         if (now == TransferStatus{})
                             status.ResetMainProgress();
                         shown = now;
                     });
    QObject::connect(&speed, &SpeedPanel::hideMainProgressLater, &status, &StatusPanel::RestartHideMainProBar);
}
