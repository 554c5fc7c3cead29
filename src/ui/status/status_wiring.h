#pragma once

class SpeedPanel;
class StatusPanel;
class Station;

// Feeds the status panel and the speed panel from the station: every signal
// of the link, the modem session, RUN/STOP, the binary transfer and session
// control
// that they show. The main window calls it once after creating both panels.
// The main window itself still brings: the deferred refresh of its 1000 ms timer
// (bolNeedStatusUpdate -> StatusPanel::UpdateStatus), mpnlMonTop for
// SpeedPanel::panelShown, the modem pane for terminalScrollWanted and
// mbtnChov for changeoverColorChanged.
void ConnectStatusDisplays(Station &station, StatusPanel &status, SpeedPanel &speed);
