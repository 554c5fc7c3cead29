/*
 * Passes the positions chosen in the frequency lists on to FrequencyLists as selections, and tunes
 * the radio from the lists' current selection. Each choose method selects first, so tuning reads
 * the newly selected entry.
 */
#include "frequency_choices.h"

#include "field_lines.h"
#include "frequency_lists.h"
#include "radio_control.h"
#include "station_controller.h"

#include "ansi_codec.h"

FrequencyChoices::FrequencyChoices(FrequencyLists &lists, RadioControl &radio, StationController &controller,
                                   QObject *parent)
    : QObject(parent)
    , m_lists(lists)
    , m_radio(radio)
    , m_controller(controller)
{
}

void FrequencyChoices::selectStation(int item)
{
    m_lists.selectStnListIndex(item);
    m_lists.LoadQrgListToView();
}

void FrequencyChoices::selectStationFrequency(int item)
{
    m_lists.selectQrgListIndex(item);
}

void FrequencyChoices::selectScanEntry(int item)
{
    m_lists.selectQrgScanIndex(item);
}

void FrequencyChoices::chooseStation(int item)
{
    selectStation(item);
    // The station to call is the first column of the chosen row, as ANSI bytes, and is set only
    // for a position inside the list.
    if (item >= 0 && item < m_lists.stnListItems().size())
        m_controller.setHisCall(AnsiCodec::fromUnicode(m_lists.stnListItems().at(item).value(0)));
    tuneToStationFrequency();
}

void FrequencyChoices::chooseStationFrequency(int item)
{
    selectStationFrequency(item);
    tuneToStationFrequency();
}

void FrequencyChoices::tuneToStationFrequency()
{
    // Tunes only when the selected station maps to a line and the selected frequency lies within
    // the shown list.
    if (m_lists.selectedStnListIndex() < 0 || m_lists.stnLineIndex(m_lists.selectedStnListIndex()) < 0)
        return;
    const int selected = m_lists.selectedQrgListIndex();
    if (selected < 0 || selected >= m_lists.qrgListItems().size())
        return;
    m_radio.SetTrxQrgStr(AnsiCodec::fromUnicode(m_lists.qrgListItems().at(selected)));
}

void FrequencyChoices::tuneToScanEntry()
{
    const int selected = m_lists.selectedQrgScanIndex();
    if (selected < 0 || selected >= m_lists.strlQrgScan().size())
        return;
    const QString line = m_lists.strlQrgScan().at(selected);
    // A scan entry is a CSV line: field 0 holds the frequency, and field 2 holds the antenna
    // command, parsed after tuning.
    m_radio.SetTrxQrgStr(AnsiCodec::fromUnicode(GetCsvField(0, line)));
    m_radio.ParseAntennaCmd(AnsiCodec::fromUnicode(GetCsvField(2, line)));
}
