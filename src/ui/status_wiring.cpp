/*
 * Connects the modem link, its receive dispatcher, the run control, the settings, the binary
 * transfer and the session to the status and speed panels; nothing is computed here, each signal
 * goes to the matching slot. The expert switch is read from the settings at every load, whenever
 * that switch changes, and once right after connecting, so the expert panels match the settings
 * from the start.
 */
#include "status_wiring.h"

#include "modem_session.h"
#include "settings.h"
#include "speed_panel.h"
#include "station.h"
#include "status_panel.h"

#include <QLabel>

void ConnectStatusDisplays(Station &station, StatusPanel &status, SpeedPanel &speed)
{
    ModemLink &link = station.link();
    QObject::connect(&link, &ModemLink::statusChanged, &status, &StatusPanel::showLinkStatus);
    QObject::connect(&link.dispatcher(), &ReceiveDispatcher::modemStatusShown, &status,
                     &StatusPanel::ShowModemStatus);
    QObject::connect(&link.dispatcher(), &ReceiveDispatcher::linkStatusShown, &status,
                     &StatusPanel::ShowLinkStatus);

    QObject::connect(&station.runControl(), &RunControl::runDisplayChanged, &status, &StatusPanel::ShowRunDisplay);

    // The expert panels follow the expert switch as the model holds it: at
    // every load and at once when the switch is clicked.
    Settings &settings = station.settings();
    const auto showExpert = [&settings, &status] { status.showExpertPanels(settings.flag(SettingId::mbtnExpert)); };
    // The direct connection runs the lambda inside the emit, so the panels match the loaded setup
    // as soon as setupLoaded returns.
    QObject::connect(&settings, &Settings::setupLoaded, &status, showExpert, Qt::DirectConnection);
    // Every setting change arrives here; only the expert switch is acted on.
    QObject::connect(&settings, &Settings::valueChanged, &status, [showExpert](SettingId id) {
        if (id == SettingId::mbtnExpert)
            showExpert();
    });
    showExpert();

    BinaryTransfer &binary = station.protocol().binary();
    QObject::connect(&binary, &BinaryTransfer::progressStarted, &status, &StatusPanel::PrepareMainProgress);
    QObject::connect(&station.session(), &SessionControl::mainProgressReset, &status,
                     &StatusPanel::ResetMainProgress);

    QObject::connect(&binary, &BinaryTransfer::resetSpeedDisplay, &speed, &SpeedPanel::ResetSpeedDisplay);
    QObject::connect(&binary, &BinaryTransfer::finishSpeedDisplay, &speed, &SpeedPanel::FinishSpeedDisplay);
    // The binary transfer and the session both close the speed display through the same slot.
    QObject::connect(&station.session(), &SessionControl::finishSpeedDisplay, &speed,
                     &SpeedPanel::FinishSpeedDisplay);
    // When the speed panel asks, the status panel's hide timer restarts, hiding the main progress
    // bar later.
    QObject::connect(&speed, &SpeedPanel::hideMainProgressLater, &status, &StatusPanel::RestartHideMainProBar);
}
