#pragma once

class SpeedPanel;
class StatusPanel;
class Station;

// Feeds the status panel and the speed panel from the station: the station's
// status as it is sent, and the link-status lines that mark the speed graph.
// The main window calls it once after creating both panels. The main window
// itself still brings mpnlMonTop for SpeedPanel::panelShown, the modem pane
// for terminalScrollWanted and mbtnChov for changeoverColorChanged.
void ConnectStatusDisplays(Station &station, StatusPanel &status, SpeedPanel &speed);
