/*
 * Handles the three frequency-list menus. Each click checks the current selection, then tunes the
 * radio, asks before deleting, or opens the single frequency editor with a fill step and an OK
 * step. Changes are made by deleting and adding lines, after which the list file is saved and the
 * views are reloaded. A station's frequencies live in field 3 of its station line, so editing them
 * rebuilds that field and rewrites the line. Indices and lines are read when the menu is used, and
 * the callbacks use those values later.
 */
#include "frequency_list_menus.h"

#include "ansi_codec.h"
#include "field_lines.h"
#include "station.h"
#include "tfrm_my_msg_dialog.h"
#include "tfrm_qrg_edit.h"
#include "user_notices.h"

namespace {

// The frequency the editor starts at for a new entry.
constexpr double kNewQrgMhz = 1.0;

QString text(const char *latin1)
{
    // The message constants are plain Latin-1 text.
    return QString::fromLatin1(latin1);
}

// The frequency text of a quoted single-field entry ("07050000").
QString qrgOf(const QString &entry)
{
    // Field 0 only, so entries compare by their frequency whatever follows it.
    return GetCsvField(0, entry);
}

} // namespace

// The main window becomes the parent of each editor opened here.
FrequencyListMenus::FrequencyListMenus(Station &station, QWidget *mainWindow, QObject *parent)
    : QObject(parent)
    , m_station(station)
    , m_mainWindow(mainWindow)
{
}

void FrequencyListMenus::openEditor(const std::function<void(TfrmQrgEdit &editor)> &fill, EditorAnswer onOk)
{
    // One editor at a time; it frees itself when it closes.
    if (m_editor)
        return;
    // A second request while an editor is open is dropped; m_editor, a QPointer, becomes null once
    // the editor is destroyed.
    m_editor = new TfrmQrgEdit(m_station.link().kind(), m_mainWindow);
    fill(*m_editor);
    // onOk is moved into the answer callback, because the answer arrives after this method
    // returns. The OK step runs only on an accepted answer.
    m_editor->showModal([onOk = std::move(onOk)](TfrmQrgEdit &editor, bool ok) {
        if (ok)
            onOk(editor);
    });
}

void FrequencyListMenus::afterYes(const std::function<void()> &action)
{
    // The action is copied into the callback because the answer comes later. Any answer but Yes
    // leaves the lists unchanged.
    TfrmMyMsgDialog::MyShowConfirm(text(kDeleteQuestion), [action](int result) {
        if (result == UserNotices::mrYes)
            action();
    });
}

// --- scan list ---

void FrequencyListMenus::mnuQrgScanClick(Entry entry)
{
    // While scanDown() is true, every scan menu entry only shows a message, tuning included.
    if (m_station.scanner().scanDown()) {
        TfrmMyMsgDialog::MyShowInfo(text(kStopScannerText));
        return;
    }
    const FrequencyLists &lists = m_station.frequencyLists();
    // The index must lie inside the list; for example, index 3 of a 3-line list counts as no
    // selection.
    const bool selected = lists.selectedQrgScanIndex() >= 0 && lists.selectedQrgScanIndex() < lists.strlQrgScan().size();
    // Only New works without a selection.
    if (entry != Entry::New && !selected)
        return;
    switch (entry) {
    case Entry::SetFrequency:
        scanSetFrequency();
        break;
    case Entry::New:
        scanNew();
        break;
    case Entry::Edit:
        scanEdit();
        break;
    case Entry::Delete:
        scanDelete();
        break;
    }
}

void FrequencyListMenus::scanSetFrequency()
{
    m_station.frequencyChoices().tuneToScanEntry();
}

void FrequencyListMenus::scanNew()
{
    openEditor(
        [](TfrmQrgEdit &editor) {
            editor.SetQrgScanLayout();
            editor.setOnAir(true);
            editor.setQrg(kNewQrgMhz);
            editor.setRemark(text(kDefaultRemark));
        },
        [this](TfrmQrgEdit &editor) {
            FrequencyLists &lists = m_station.frequencyLists();
            // Duplicates are found by the frequency text; on a duplicate nothing is added or
            // saved.
            if (lists.findQrgScanLine(editor.GetFloatQrgAsStr()) >= 0) {
                TfrmMyMsgDialog::MyShowError(text(kQrgExistsText));
            } else {
                lists.addQrgScanLine(editor.GetInputAsScanQrgCsv());
                lists.SaveQrgScan();
            }
            // Reloaded after an error too.
            lists.LoadQrgScanToView();
        });
}

void FrequencyListMenus::scanEdit()
{
    // The index is read now; the OK step uses it, not whatever is selected when OK comes.
    const qsizetype index = m_station.frequencyLists().selectedQrgScanIndex();
    const QString line = m_station.frequencyLists().strlQrgScan().at(index);
    openEditor(
        [line](TfrmQrgEdit &editor) {
            editor.SetQrgScanLayout();
            // A scan line holds frequency, on-air flag ("1" for on) and remark in fields 0, 1 and
            // 2.
            editor.setQrg(TfrmQrgEdit::GetStrQrgAsFloat(GetCsvField(0, line)));
            editor.setOnAir(GetCsvField(1, line) == QLatin1String("1"));
            editor.setRemark(GetCsvField(2, line));
        },
        [this, index](TfrmQrgEdit &editor) {
            FrequencyLists &lists = m_station.frequencyLists();
            // The line is replaced by deleting the old one and adding the edited one.
            lists.deleteQrgScanLine(index);
            lists.addQrgScanLine(editor.GetInputAsScanQrgCsv());
            lists.SaveQrgScan();
            lists.LoadQrgScanToView();
        });
}

void FrequencyListMenus::scanDelete()
{
    // The index is read now and used when Yes comes.
    const qsizetype index = m_station.frequencyLists().selectedQrgScanIndex();
    afterYes([this, index] {
        FrequencyLists &lists = m_station.frequencyLists();
        lists.deleteQrgScanLine(index);
        lists.SaveQrgScan();
        lists.LoadQrgScanToView();
    });
}

// --- station list ---

qsizetype FrequencyListMenus::selectedStnLine() const
{
    const FrequencyLists &lists = m_station.frequencyLists();
    // The view's selection is mapped to a line of the station list; with no selection (-1), -1 is
    // returned without mapping.
    return lists.selectedStnListIndex() < 0 ? -1 : lists.stnLineIndex(lists.selectedStnListIndex());
}

void FrequencyListMenus::mnuStnClick(Entry entry)
{
    // New needs no selection; Edit and Delete need a selected station line, and SetFrequency does
    // nothing here.
    if (entry == Entry::New) {
        stnNew();
        return;
    }
    if (selectedStnLine() < 0)
        return;
    if (entry == Entry::Edit)
        stnEdit();
    else if (entry == Entry::Delete)
        stnDelete();
}

void FrequencyListMenus::stnNew()
{
    openEditor(
        [](TfrmQrgEdit &editor) {
            editor.SetStnLayout();
            editor.setRemark(text(kDefaultRemark));
        },
        [this](TfrmQrgEdit &editor) {
            FrequencyLists &lists = m_station.frequencyLists();
            const QString line = editor.GetInputAsStnCsv();
            // The call sign is field 0, trimmed; a blank call is refused before the duplicate
            // check.
            const QString call = GetCsvField(0, line).trimmed();
            if (call.isEmpty()) {
                TfrmMyMsgDialog::MyShowError(text(kCallEmptyText));
                // Returns without saving or reloading.
                return;
            }
            if (lists.findStnLine(call) >= 0) {
                TfrmMyMsgDialog::MyShowError(text(kStationExistsText));
            } else {
                lists.addStnLine(line);
                lists.SaveStnList();
            }
            // The frequency view is reloaded too, because its entries come from the selected
            // station's line.
            lists.LoadStnListToView();
            lists.LoadQrgListToView();
        });
}

void FrequencyListMenus::stnEdit()
{
    const qsizetype lineIndex = selectedStnLine();
    const QString line = m_station.frequencyLists().strlStnList().at(lineIndex);
    openEditor(
        [line](TfrmQrgEdit &editor) {
            editor.SetStnLayout();
            // A station line holds call, name, remark and the frequency list in fields 0 to 3.
            editor.setCall(GetCsvField(0, line));
            editor.setStationName(GetCsvField(1, line));
            editor.setRemark(GetCsvField(2, line));
        },
        [this, lineIndex, line](TfrmQrgEdit &editor) {
            FrequencyLists &lists = m_station.frequencyLists();
            // The station keeps its frequencies.
            QString edited = editor.GetInputAsStnCsv();
            // Field 3 is taken from the line as read when the menu opened.
            SetCsvField(3, GetCsvField(3, line), edited);
            lists.deleteStnLine(lineIndex);
            lists.addStnLine(edited);
            lists.SaveStnList();
            lists.LoadStnListToView();
            lists.LoadQrgListToView();
        });
}

void FrequencyListMenus::stnDelete()
{
    // The line index is read now and used when Yes comes.
    const qsizetype lineIndex = selectedStnLine();
    afterYes([this, lineIndex] {
        FrequencyLists &lists = m_station.frequencyLists();
        lists.deleteStnLine(lineIndex);
        lists.SaveStnList();
        lists.LoadStnListToView();
        lists.LoadQrgListToView();
    });
}

// --- a station's frequencies ---

void FrequencyListMenus::rewriteStationQrgs(const QStringList &frequencies)
{
    FrequencyLists &lists = m_station.frequencyLists();
    const qsizetype lineIndex = selectedStnLine();
    if (lineIndex < 0)
        return;
    QString line = lists.strlStnList().at(lineIndex);
    // The station is looked up again by its call in field 0, and the found line is the one
    // rewritten; if the call is not found, nothing is written.
    const qsizetype found = lists.findStnLine(GetCsvField(0, line));
    if (found < 0)
        return;
    line = lists.strlStnList().at(found);
    QString field;
    // The frequency strings are joined into the field 3 text.
    FrequencyLists::StringsToQrgList(frequencies, field);
    SetCsvField(3, field, line);
    lists.deleteStnLine(found);
    lists.addStnLine(line);
    lists.SaveStnList();
}

void FrequencyListMenus::mnuQrgListClick(Entry entry)
{
    FrequencyLists &lists = m_station.frequencyLists();
    // A selected station that maps to a line is required, even for New.
    if (lists.selectedStnListIndex() < 0 || selectedStnLine() < 0)
        return;
    const int selected = lists.selectedQrgListIndex();
    // selected indexes the frequency view's items.
    const bool hasSelection = selected >= 0 && selected < lists.qrgListItems().size();
    if (entry != Entry::New && !hasSelection)
        return;
    if (entry == Entry::SetFrequency) {
        m_station.frequencyChoices().tuneToStationFrequency();
        return;
    }
    QStringList frequencies;
    // The station's frequencies are split out of field 3 of its line; each is an entry whose field
    // 0 is the frequency.
    FrequencyLists::QrgListToStrings(GetCsvField(3, lists.strlStnList().at(selectedStnLine())), frequencies);
    // Every path below that changes the station ends by reloading the frequency view.
    const auto reload = [this] { m_station.frequencyLists().LoadQrgListToView(); };
    if (entry == Entry::Delete) {
        // Every entry whose frequency equals the selected item is removed, duplicates included.
        const QString removed = lists.qrgListItems().at(selected);
        frequencies.erase(std::remove_if(frequencies.begin(), frequencies.end(),
                                         [&removed](const QString &f) { return qrgOf(f) == removed; }),
                          frequencies.end());
        rewriteStationQrgs(frequencies);
        reload();
        return;
    }
    // An empty current marks New; Edit starts from the selected item's text.
    const QString current = entry == Entry::Edit ? lists.qrgListItems().at(selected) : QString();
    openEditor(
        [current](TfrmQrgEdit &editor) {
            editor.SetQrgStnLayout();
            // A new entry starts at kNewQrgMhz; an edited one starts at its own frequency.
            editor.setQrg(current.isEmpty() ? kNewQrgMhz : TfrmQrgEdit::GetStrQrgAsFloat(current));
        },
        [this, frequencies, current, reload](TfrmQrgEdit &editor) mutable {
            const QString entered = editor.GetInputAsStnQrgCsv();
            if (current.isEmpty()) {
                // Compared by field 0, so an entry with a different tail still counts as the same
                // frequency.
                const bool exists = std::any_of(frequencies.begin(), frequencies.end(),
                                                [&](const QString &f) { return qrgOf(f) == qrgOf(entered); });
                if (exists) {
                    TfrmMyMsgDialog::MyShowError(text(kQrgExistsText));
                    reload();
                    return;
                }
                // A new frequency is placed by AddSortedLine; an edit replaces entries where they
                // stand.
                FrequencyLists::AddSortedLine(frequencies, entered);
            } else {
                // Every entry equal to the edited frequency is replaced with the entered one.
                for (QString &f : frequencies) {
                    if (qrgOf(f) == current)
                        f = entered;
                }
            }
            rewriteStationQrgs(frequencies);
            reload();
        });
}

TfrmQrgEdit *FrequencyListMenus::editor() const
{
    // Null when no editor is open, since the QPointer clears itself when the editor is destroyed.
    return m_editor;
}
