#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class ProgramLog;

// The station's two frequency lists, kept in the program folder as semicolon
// field lines (8-bit ANSI text, CR LF):
//   scan.dat       frequency text; "1" on air / "0"; remark
//   frequency.dat  call; name; remark; the station's frequency texts joined by "/"
// In memory each file is a sorted list of its lines (case-insensitive text
// order, duplicates dropped), so scan entries come in frequency order and
// stations in call order. Next to the lines the object holds what the
// windows' three lists show (their items) and the selected positions.
// QtCore only; the main window shows the items and reacts to the signals.
class FrequencyLists : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *kScanFileName = "scan.dat";
    static constexpr const char *kStationFileName = "frequency.dat";

    FrequencyLists(ProgramLog &log, const QString &appDir, QObject *parent = nullptr);

    QString scanFilePath() const;
    QString stationFilePath() const;

    // --- the loaders ---
    // Reloads scan.dat into strlQrgScan and the scan list's items. A missing
    // file leaves lines and items as they were; the entry is logged anyway.
    void LoadQrgScanToView();
    // Reloads frequency.dat; lines with an empty call are kept but not shown.
    // Selects the first station, or none when no station is shown.
    void LoadStnListToView();
    // The frequencies of the selected station; selects the first, or none.
    // Without shown stations the frequency items stay as they are.
    void LoadQrgListToView();

    // --- the lines (the files' contents) ---
    const QStringList &strlQrgScan() const { return m_strlQrgScan; }
    const QStringList &strlStnList() const { return m_strlStnList; }
    // Inserts in sorted place; an equal line (ignoring case) is not added
    // again. Returns the line's position.
    qsizetype addQrgScanLine(const QString &line) { return AddSortedLine(m_strlQrgScan, line); }
    qsizetype addStnLine(const QString &line) { return AddSortedLine(m_strlStnList, line); }
    // Nothing happens for a position outside the list.
    void deleteQrgScanLine(qsizetype index);
    void deleteStnLine(qsizetype index);
    // Write the lines to their file as a whole (a reader never sees half a
    // file). false, with an error entry in the log, when it can't be written.
    bool SaveQrgScan();
    bool SaveStnList();

    // The scan line whose field 0 is the frequency text, the station line
    // whose field 0 is the call (ignoring the case of a..z); -1 when none.
    qsizetype findQrgScanLine(const QString &qrgText) const;
    qsizetype findStnLine(const QString &call) const;

    // --- what the lists show ---
    // olgQrgScan: per line of strlQrgScan its frequency, on-air flag and remark.
    const QList<QStringList> &qrgScanItems() const { return m_qrgScanItems; }
    // olgStnList: per shown station its call, name and remark.
    const QList<QStringList> &stnListItems() const { return m_stnListItems; }
    // olgQrgList: the selected station's frequency texts, in text order.
    const QStringList &qrgListItems() const { return m_qrgListItems; }
    // The line of strlStnList that a station item shows; -1 when none. Lines
    // with an empty call sort first and are not shown, so item and line
    // positions differ by their number.
    qsizetype stnLineIndex(int item) const;

    // The selected positions, -1 for none: the user's choice in the lists,
    // and the scanner's current entry in the scan list.
    int selectedQrgScanIndex() const { return intSelQrgScanIndex; }
    int selectedStnListIndex() const { return intSelStnListIndex; }
    int selectedQrgListIndex() const { return intSelQrgListIndex; }
    void selectQrgScanIndex(int index) { intSelQrgScanIndex = index; }
    void selectStnListIndex(int index) { intSelStnListIndex = index; }
    void selectQrgListIndex(int index) { intSelQrgListIndex = index; }

    // --- a station's frequency field ---
    // Split: the field's frequency texts, each as a quoted field ("07050000"),
    // sorted and without duplicates, up to the first empty one.
    static void QrgListToStrings(const QString &qrgField, QStringList &list);
    // Join: field 0 of every entry, in list order, joined by "/".
    static void StringsToQrgList(const QStringList &list, QString &qrgField);

    // The sorted list's insert: case-insensitive order, an equal line ignored.
    static qsizetype AddSortedLine(QStringList &lines, const QString &line);

signals:
    // The items of a list were rebuilt (the window redraws that list).
    void qrgScanViewLoaded();
    void stnListViewLoaded();
    void qrgListViewLoaded();

private:
    int intSelQrgScanIndex = -1;
    int intSelStnListIndex = -1;
    int intSelQrgListIndex = -1;
    // The file's lines in sorted order; nothing when there is no file or it
    // can't be read (an error entry then).
    std::optional<QStringList> readSortedLines(const QString &path);
    bool saveLines(const QStringList &lines, const QString &path);

    ProgramLog &m_log;
    const QString m_appDir;
    QStringList m_strlQrgScan;
    QStringList m_strlStnList;
    QList<QStringList> m_qrgScanItems;
    QList<QStringList> m_stnListItems;
    QList<qsizetype> m_stnItemLines;
    QStringList m_qrgListItems;
};
