#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class Station;
class TfrmQrgEdit;
class QWidget;

// The menus of the scan list, the station list and a station's frequency
// list: tuning the radio to an entry, and adding, changing and removing
// entries through the frequency editor, with scan.dat and frequency.dat saved
// after each change and the lists reloaded. The selection is the frequency
// lists' own (selected...Index). Main thread.
class FrequencyListMenus : public QObject
{
    Q_OBJECT

public:
    enum class Entry { SetFrequency, New, Edit, Delete };

    static constexpr const char *kStopScannerText = "Please stop the scanner before!";
    static constexpr const char *kQrgExistsText = "This frequeny already exist!";
    static constexpr const char *kStationExistsText = "This station already exist!";
    static constexpr const char *kCallEmptyText = "Callsign data is empty!";
    static constexpr const char *kDeleteQuestion = "Do you realy want delete the selected entry?";
    static constexpr const char *kDefaultRemark = "city / operator";

    FrequencyListMenus(Station &station, QWidget *mainWindow, QObject *parent = nullptr);

    void mnuQrgScanClick(Entry entry);
    void mnuStnClick(Entry entry);
    void mnuQrgListClick(Entry entry);

    // The editor while a menu entry uses it.
    TfrmQrgEdit *editor() const;

private:
    using EditorAnswer = std::function<void(TfrmQrgEdit &editor)>;
    void openEditor(const std::function<void(TfrmQrgEdit &editor)> &fill, EditorAnswer onOk);
    void afterYes(const std::function<void()> &action);
    void scanSetFrequency();
    void scanNew();
    void scanEdit();
    void scanDelete();
    void stnNew();
    void stnEdit();
    void stnDelete();
    // The selected station's line, -1 for none.
    qsizetype selectedStnLine() const;
    // Writes the selected station's frequencies back into its line and saves.
    void rewriteStationQrgs(const QStringList &frequencies);

    Station &m_station;
    QPointer<QWidget> m_mainWindow;
    QPointer<TfrmQrgEdit> m_editor;
};
