#pragma once

#include <QObject>

class FrequencyLists;
class RadioControl;
class StationController;

// What a choice in the frequency lists does: choosing a station shows its
// frequencies, makes it the station to call and tunes the radio to its first
// frequency; choosing one of its frequencies, or "set frequency" in a list's
// menu, tunes the radio (a scan entry with the antenna its remark names).
// The windows pass the position the user chose; the lists keep what is
// chosen. Main thread.
class FrequencyChoices : public QObject
{
    Q_OBJECT

public:
    FrequencyChoices(FrequencyLists &lists, RadioControl &radio, StationController &controller,
                     QObject *parent = nullptr);

    // An item the user points at (for a menu, or a double click): it is
    // selected, a station with its frequencies shown. A position outside the
    // list selects nothing.
    void selectStation(int item);
    void selectStationFrequency(int item);
    void selectScanEntry(int item);
    // A click on an item of the station list or the station's frequency list.
    void chooseStation(int item);
    void chooseStationFrequency(int item);

    // "Set frequency": tunes to the chosen entry, when one is chosen.
    void tuneToStationFrequency();
    void tuneToScanEntry();

private:
    FrequencyLists &m_lists;
    RadioControl &m_radio;
    StationController &m_controller;
};
