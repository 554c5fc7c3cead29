/*
 * Checks that a speak record (window name, component name, class, text and an optional hint,
 * joined by speakLine) changes only the named component of the named window, and what each kind of
 * control does with the text. TestForm builds one window holding a component of each class the
 * records use, plus a separate tool window with its own name. Its apply() runs a line through
 * SpeakRecord::fromLine and ApplySpeakRecord with both windows. The SpeakFileLoading fixture
 * writes files with writeSpeakFile and loads them through TfrmSpeak::LoadSpeakFile. Those tests
 * check which files are accepted, how records are replaced, and that an unreadable file is
 * reported through speakFileDestroyed.
 */
#include "my_button.h"
#include "my_hint.h"
#include "my_hint_window.h"
#include "my_panel.h"
#include "show_hint.h"
#include "speak_applier.h"
#include "speak_file.h"
#include "speak_test_files.h"
#include "temp_program_folder.h"
#include "tfrm_speak.h"
#include "window_identity.h"

#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Counts the tooltip requests that reach it.
class HintProbe : public QLabel
{
public:
    using QLabel::QLabel;
    // Public so a test can read how many ToolTip events got through to the label's own handler.
    int toolTipEvents = 0;

protected:
    // Every event is passed on to QLabel unchanged; the count only shows whether a ToolTip event
    // reached this handler or was stopped earlier.
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::ToolTip)
            ++toolTipEvents;
        return QLabel::event(e);
    }
};

// The extra arguments come first and the parent last, which fits Qt constructors such as
// QLabel(text, parent). The name and class set by setWindowIdentity are what records are matched
// against.
template <typename W, typename... Args>
W *add(QWidget *parent, const char *name, const char *specClass, Args &&...args)
{
    auto *widget = new W(std::forward<Args>(args)..., parent);
    setWindowIdentity(*widget, name, specClass);
    return widget;
}

// A window with one component of each kind the translation changes.
struct TestForm
{
    // Each component is a child of this widget and is deleted with it.
    std::unique_ptr<QWidget> form = std::make_unique<QWidget>();
    TMyButton *mbtnRun;
    TMyPanel *mpnlQrg;
    QPushButton *btnOk;
    HintProbe *lblInfo;
    QGroupBox *rgrpMode;
    QButtonGroup *modeButtons;
    QTabWidget *apctrlMain;
    QWidget *atabLog;
    QWidget *tabOther;
    QLineEdit *edtCall;
    QComboBox *cbxSpeed;
    QComboBox *mfcbxModem;
    QListWidget *lbxItems;
    QTreeWidget *olvStations;
    QPlainTextEdit *memNotes;
    QTabBar *tabsMode;
    QMenu *menuFile;
    QAction *miExit;
    QAction *actRun;
    // Declared after form, so it is destroyed first; deleting a QWidget removes it from its
    // parent, so form does not delete it a second time.
    std::unique_ptr<QWidget> child;
    QLabel *childLabel;

    TestForm()
    {
        QWidget *f = form.get();
        setWindowIdentity(*f, "frmTest", "TfrmTest");
        f->setWindowTitle(QStringLiteral("Test"));
        mbtnRun = add<TMyButton>(f, "mbtnRun", "TMyButton");
        mbtnRun->setCaption(QStringLiteral("RUN"));
        mpnlQrg = add<TMyPanel>(f, "mpnlQrg", "TMyPanel");
        mpnlQrg->setCaption(QStringLiteral("not set"));
        btnOk = add<QPushButton>(f, "btnOk", "TButton", QStringLiteral("OK"));
        mbtnRun->setToolTip(QStringLiteral("Turn run mode on/off"));
        lblInfo = add<HintProbe>(f, "lblInfo", "TLabel", QStringLiteral("Info"));
        lblInfo->setToolTip(QStringLiteral("old hint"));
        rgrpMode = add<QGroupBox>(f, "rgrpMode", "TRadioGroup", QStringLiteral("Mode"));
        // The button group is a QObject owned by the group box, not a widget; the test reads the
        // buttons through it.
        modeButtons = new QButtonGroup(rgrpMode);
        auto *layout = new QVBoxLayout(rgrpMode);
        for (const char *text : {"one", "two", "three"}) {
            auto *button = new QRadioButton(QString::fromLatin1(text), rgrpMode);
            layout->addWidget(button);
            modeButtons->addButton(button);
        }
        apctrlMain = add<QTabWidget>(f, "apctrlMain", "TAdvPageControl");
        // The pages are made without a parent; addTab takes them into the tab widget.
        atabLog = new QWidget;
        setWindowIdentity(*atabLog, "atabLog", "TAdvTabSheet");
        tabOther = new QWidget;
        setWindowIdentity(*tabOther, "tabOther", "TTabSheet");
        // The spaces around " Monitor " matter: a later record for this page keeps them (" Log ").
        apctrlMain->addTab(atabLog, QStringLiteral(" Monitor "));
        apctrlMain->addTab(tabOther, QStringLiteral("Other"));
        edtCall = add<QLineEdit>(f, "edtCall", "TEdit", QStringLiteral("DL1ABC"));
        cbxSpeed = add<QComboBox>(f, "cbxSpeed", "TComboBox");
        cbxSpeed->addItems({QStringLiteral("slow"), QStringLiteral("fast")});
        mfcbxModem = add<QComboBox>(f, "mfcbxModem", "TMyFlatCombobox");
        mfcbxModem->addItems({QStringLiteral("KDX"), QStringLiteral("KDX PR"), QStringLiteral("Sentrel")});
        lbxItems = add<QListWidget>(f, "lbxItems", "TListBox");
        lbxItems->addItem(QStringLiteral("old"));
        olvStations = add<QTreeWidget>(f, "olvStations", "TAdvOutlookList");
        olvStations->setHeaderLabels({QStringLiteral("Call"), QStringLiteral("Name"), QStringLiteral("QRG")});
        memNotes = add<QPlainTextEdit>(f, "memNotes", "TMemo");
        tabsMode = add<QTabBar>(f, "tabsMode", "TTabSet");
        tabsMode->addTab(QStringLiteral("A"));
        menuFile = add<QMenu>(f, "menuFile", "TMenuItem", QStringLiteral("File"));
        miExit = menuFile->addAction(QStringLiteral("Exit"));
        miExit->setObjectName(QStringLiteral("miExit"));
        // Actions are not widgets, so their name and class are set directly through objectName and
        // the spkClass property.
        miExit->setProperty("spkClass", QStringLiteral("TMenuItem"));
        actRun = new QAction(QStringLiteral("Run"), f);
        actRun->setObjectName(QStringLiteral("actRun"));
        actRun->setProperty("spkClass", QStringLiteral("TAction"));
        // Another window below this one: its components are its own.
        child = std::make_unique<QWidget>(f, Qt::Tool);
        setWindowIdentity(*child, "frmChild", "TfrmChild");
        childLabel = add<QLabel>(child.get(), "lblOnlyChild", "TLabel", QStringLiteral("child"));
    }

    // Each record makes the round trip through the line format before it is applied.
    void apply(const QStringList &fields) const { ApplySpeakRecord(SpeakRecord::fromLine(speakLine(fields)), forms()); }
    QList<QWidget *> forms() const { return {form.get(), child.get()}; }
    QStringList radioTexts() const
    {
        QStringList texts;
        // Finds every radio button under the group box, so buttons left over from before a refill
        // would show up here.
        for (QRadioButton *b : rgrpMode->findChildren<QRadioButton *>())
            texts.append(b->text());
        return texts;
    }
};

QString str(const char *text)
{
    return QString::fromUtf8(text);
}

} // namespace

TEST(SpeakApplier, CaptionsAndHintsOfNamedComponents)
{
    TestForm t;
    // Two-line caption; the class written in lower case applies as well.
    t.apply({str("frmTest"), str("mbtnRun"), str("tmybutton"), str("Start%cr%now"), str("Run on%cr%off")});
    EXPECT_EQ(t.mbtnRun->Caption(), str("Start\nnow"));
    EXPECT_EQ(t.mbtnRun->toolTip(), str("Run on\noff"));
    // A non-empty hint turns the hint display on.
    EXPECT_TRUE(ShowHint(*t.mbtnRun));

    t.apply({str("frmTest"), str("mpnlQrg"), str("TMyPanel"), str("nicht gesetzt")});
    EXPECT_EQ(t.mpnlQrg->Caption(), str("nicht gesetzt"));
    t.apply({str("frmTest"), str("btnOk"), str("TButton"), str("Gut"), str("Fertig")});
    EXPECT_EQ(t.btnOk->text(), str("Gut"));
    EXPECT_EQ(t.btnOk->toolTip(), str("Fertig"));

    t.apply({str("frmTest"), str("atabLog"), str("TAdvTabSheet"), str("Log")});
    // The spaces around the old tab text are kept around the new text.
    EXPECT_EQ(t.apctrlMain->tabText(0), str(" Log "));
    t.apply({str("frmTest"), str("tabOther"), str("TTabSheet"), str("Andere")});
    EXPECT_EQ(t.apctrlMain->tabText(1), str("Andere"));

    // An empty component name with the class TForm addresses the window itself and sets its title.
    t.apply({str("frmTest"), {}, str("TForm"), str("Testfenster")});
    EXPECT_EQ(t.form->windowTitle(), str("Testfenster"));
    // The caption of a window is set even when empty.
    t.apply({str("frmTest"), {}, str("TFORM"), {}});
    EXPECT_EQ(t.form->windowTitle(), QString());
}

TEST(SpeakApplier, AnEmptyHintTurnsTheHintDisplayOff)
{
    TestForm t;
    // With no hint field the hint display goes off, while the old tooltip text stays on the label.
    t.apply({str("frmTest"), str("lblInfo"), str("TLabel"), str("Information")});
    EXPECT_EQ(t.lblInfo->text(), str("Information"));
    EXPECT_FALSE(ShowHint(*t.lblInfo));
    EXPECT_EQ(t.lblInfo->toolTip(), str("old hint")) << "the hint itself stays";
    // A ToolTip help event is sent straight to the label; a count of 0 means it was stopped before
    // the label's handler.
    QHelpEvent request(QEvent::ToolTip, QPoint(1, 1), t.lblInfo->mapToGlobal(QPoint(1, 1)));
    QCoreApplication::sendEvent(t.lblInfo, &request);
    EXPECT_EQ(t.lblInfo->toolTipEvents, 0);

    // An empty text leaves the caption, a hint turns the display back on.
    t.apply({str("frmTest"), str("lblInfo"), str("TLabel"), {}, str("new hint")});
    EXPECT_EQ(t.lblInfo->text(), str("Information"));
    EXPECT_TRUE(ShowHint(*t.lblInfo));
    EXPECT_EQ(t.lblInfo->toolTip(), str("new hint"));
    QCoreApplication::sendEvent(t.lblInfo, &request);
    // With the display on again, the same request reaches the label.
    EXPECT_EQ(t.lblInfo->toolTipEvents, 1);
}

// The program's own tip style also keeps the tip of a control whose hint display is off.
TEST(SpeakApplier, TheOwnHintStyleRespectsTheHintDisplay)
{
    TestForm t;
    // The window is shown so the button has a place on screen for mapToGlobal and the program's
    // tip window.
    t.form->show();
    TMyHint style(t.form.get());
    style.setActive(true);
    t.apply({str("frmTest"), str("btnOk"), str("TButton"), str("OK")});
    QHelpEvent request(QEvent::ToolTip, QPoint(1, 1), t.btnOk->mapToGlobal(QPoint(1, 1)));
    QCoreApplication::sendEvent(t.btnOk, &request);
    // The record has no hint, so the hint display is off and the tip window stays hidden.
    EXPECT_FALSE(style.hintWindow().isVisible());

    t.apply({str("frmTest"), str("btnOk"), str("TButton"), str("OK"), str("Fertig")});
    QCoreApplication::sendEvent(t.btnOk, &request);
    EXPECT_TRUE(style.hintWindow().isVisible());
    EXPECT_EQ(style.hintWindow().hintText(), str("Fertig"));
}

TEST(SpeakApplier, ListsAreRefilledLineByLine)
{
    TestForm t;
    // The first line becomes the group title and each further line a radio button. The three old
    // buttons are gone, two new ones take their place, and none of them is checked.
    t.apply({str("frmTest"), str("rgrpMode"), str("TRadioGroup"), str("Betrieb%cr%ein%cr%zwei")});
    EXPECT_EQ(t.rgrpMode->title(), str("Betrieb"));
    EXPECT_EQ(t.radioTexts(), (QStringList{str("ein"), str("zwei")}));
    EXPECT_EQ(t.modeButtons->buttons().size(), 2);
    EXPECT_EQ(t.modeButtons->checkedButton(), nullptr);

    // Counts currentIndexChanged signals during the refill.
    QSignalSpy changed(t.cbxSpeed, &QComboBox::currentIndexChanged);
    t.apply({str("frmTest"), str("cbxSpeed"), str("TComboBox"), str("langsam%cr%schnell%cr%sehr schnell")});
    EXPECT_EQ(t.cbxSpeed->count(), 3);
    EXPECT_EQ(t.cbxSpeed->itemText(2), str("sehr schnell"));
    // After the refill no item is selected.
    EXPECT_EQ(t.cbxSpeed->currentIndex(), -1);
    EXPECT_EQ(changed.size(), 0) << "a translation runs no reaction of the control";

    t.apply({str("frmTest"), str("lbxItems"), str("TListBox"), str("a%cr%b")});
    ASSERT_EQ(t.lbxItems->count(), 2);
    EXPECT_EQ(t.lbxItems->item(1)->text(), str("b"));

    // More titles than columns: the extra ones find no column.
    t.apply({str("frmTest"), str("olvStations"), str("TAdvOutlookList"), str("Rufzeichen%cr%Name%cr%Frequenz%cr%Extra")});
    EXPECT_EQ(t.olvStations->headerItem()->text(0), str("Rufzeichen"));
    EXPECT_EQ(t.olvStations->headerItem()->text(2), str("Frequenz"));
    EXPECT_EQ(t.olvStations->columnCount(), 3);

    t.apply({str("frmTest"), str("tabsMode"), str("TTabSet"), str("X%cr%Y")});
    ASSERT_EQ(t.tabsMode->count(), 2);
    EXPECT_EQ(t.tabsMode->tabText(1), str("Y"));

    t.apply({str("frmTest"), str("memNotes"), str("TMemo"), str("line 1%cr%line 2")});
    EXPECT_EQ(t.memNotes->toPlainText(), str("line 1\nline 2"));
}

TEST(SpeakApplier, EditsAreEmptiedAndChoicesSelected)
{
    TestForm t;
    // An edit is always emptied, whatever text the record carries.
    t.apply({str("frmTest"), str("edtCall"), str("TEdit"), str("anything")});
    EXPECT_TRUE(t.edtCall->text().isEmpty());

    // For this flat combo box the text picks the matching item (index 2) instead of refilling the
    // list, so the count stays 3.
    t.apply({str("frmTest"), str("mfcbxModem"), str("TMyFlatCombobox"), str("Sentrel")});
    EXPECT_EQ(t.mfcbxModem->currentIndex(), 2);
    EXPECT_EQ(t.mfcbxModem->count(), 3);
}

TEST(SpeakApplier, ActionsAndMenuItems)
{
    TestForm t;
    // The action's hint falls back to its text.
    t.apply({str("frmTest"), str("actRun"), str("TAction"), str("Starten")});
    EXPECT_EQ(t.actRun->text(), str("Starten"));
    EXPECT_EQ(t.actRun->toolTip(), str("Starten"));

    t.apply({str("frmTest"), str("miExit"), str("TMenuItem"), str("Beenden"), str("Programm beenden")});
    EXPECT_EQ(t.miExit->text(), str("Beenden"));
    EXPECT_EQ(t.miExit->toolTip(), str("Programm beenden"));
    // A TMenuItem record for the menu itself sets the menu title and leaves the tooltip of its
    // item alone.
    t.apply({str("frmTest"), str("menuFile"), str("TMenuItem"), str("Datei")});
    EXPECT_EQ(t.menuFile->title(), str("Datei"));
    EXPECT_EQ(t.miExit->toolTip(), str("Programm beenden"));
}

TEST(SpeakApplier, RecordsThatMatchNothingChangeNothing)
{
    TestForm t;
    // Window and component names must match exactly, the class must match its component, the
    // component must belong to the named window, and a record with no fields at all is accepted
    // too.
    const QStringList records[] = {
        {str("frmNone"), str("mbtnRun"), str("TMyButton"), str("x")},
        {str("frmtest"), str("mbtnRun"), str("TMyButton"), str("x")},   // window names compare exactly
        {str("frmTest"), str("mbtnrun"), str("TMyButton"), str("x")},   // so do component names
        {str("frmTest"), str("mbtnRun"), str("TButton"), str("x")},     // wrong class
        {str("frmTest"), str("mbtnRun"), str("TUnknown"), str("x")},
        {str("frmTest"), str("lblOnlyChild"), str("TLabel"), str("x")}, // another window's component
        {str("frmTest"), {}, str("TMyButton"), str("x")},
        {},
    };
    // None of these records may change anything, which the checks below confirm on the button and
    // on the child window's label.
    for (const QStringList &record : records)
        t.apply(record);
    EXPECT_EQ(t.mbtnRun->Caption(), str("RUN"));
    EXPECT_EQ(t.mbtnRun->toolTip(), str("Turn run mode on/off"));
    EXPECT_TRUE(ShowHint(*t.mbtnRun));
    EXPECT_EQ(t.childLabel->text(), str("child"));

    // The child window is a window of its own.
    t.apply({str("frmChild"), str("lblOnlyChild"), str("TLabel"), str("Kind")});
    EXPECT_EQ(t.childLabel->text(), str("Kind"));
}

// The first component with the name is found by going into each child's subtree before its later
// siblings, in creation order. So the nested label, made before the later label, is found first.
// An empty name finds nothing, even though the unnamed inner widget has an empty name.
TEST(SpeakApplier, ComponentsAreFoundInCreationOrder)
{
    QWidget form;
    auto *first = new QLabel(&form);
    auto *inner = new QWidget(&form);
    auto *nested = new QLabel(inner);
    nested->setObjectName(QStringLiteral("lbl"));
    first->setObjectName(QStringLiteral("other"));
    auto *later = new QLabel(&form);
    later->setObjectName(QStringLiteral("lbl"));
    EXPECT_EQ(FindSpeakComponent(form, QStringLiteral("lbl")), nested);
    EXPECT_EQ(FindSpeakComponent(form, QString()), nullptr);
}

class SpeakFileLoading : public ::testing::Test
{
protected:
    // Declared in this order, so the speak window is destroyed first and the test window before
    // the folder.
    TempProgramFolder home;
    TestForm t;
    TfrmSpeak speak;

    QString file(const char *name) const { return home.filePath(QString::fromLatin1(name)); }
};

TEST_F(SpeakFileLoading, LoadingAppliesAndReplacesTheRecords)
{
    // Four lines, one of them without fields and one naming a component the window lacks;
    // strlSpeak still keeps all four.
    writeSpeakFile(file("deutsch.spk"), {
                                            speakLine({str("frmTest"), str("mbtnRun"), str("TMyButton"), str("START"), str("an/aus")}),
                                            speakLine({str("frmTest"), str("lblInfo"), str("TLabel"), str("Größe"), str("Hinweis")}),
                                            str("garbage line without fields"),
                                            speakLine({str("frmTest"), str("edtNone"), str("TEdit"), str("x")}),
                                        });
    writeSpeakFile(file("other.spk"), {speakLine({str("frmTest"), str("mbtnRun"), str("TMyButton"), str("LOS")})});

    speak.LoadSpeakFile(file("deutsch.spk"));
    EXPECT_EQ(t.mbtnRun->Caption(), str("START"));
    EXPECT_EQ(t.lblInfo->text(), str("Größe"));
    EXPECT_EQ(speak.strlSpeak().size(), 4);

    // Loading the same file again leaves the same result.
    speak.LoadSpeakFile(file("deutsch.spk"));
    EXPECT_EQ(t.mbtnRun->Caption(), str("START"));
    EXPECT_EQ(t.lblInfo->text(), str("Größe"));

    // The new file replaces the records; what it doesn't name stays.
    speak.LoadSpeakFile(file("other.spk"));
    EXPECT_EQ(speak.strlSpeak().size(), 1);
    EXPECT_EQ(t.mbtnRun->Caption(), str("LOS"));
    // The label keeps the text from the earlier file, which the new file does not name.
    EXPECT_EQ(t.lblInfo->text(), str("Größe"));
}

TEST_F(SpeakFileLoading, WrongFilesChangeNothing)
{
    const QStringList lines{speakLine({str("frmTest"), str("mbtnRun"), str("TMyButton"), str("START")})};
    writeSpeakFile(file("deutsch.txt"), lines);
    QSignalSpy destroyed(&speak, &TfrmSpeak::speakFileDestroyed);
    // A file without the .spk extension and a missing file are both refused without reporting a
    // destroyed file.
    speak.LoadSpeakFile(file("deutsch.txt"));
    speak.LoadSpeakFile(file("missing.spk"));
    EXPECT_EQ(t.mbtnRun->Caption(), str("RUN"));
    EXPECT_TRUE(speak.strlSpeak().isEmpty());
    EXPECT_EQ(destroyed.size(), 0);

    // The extension is compared ignoring case, so .SPK loads.
    writeSpeakFile(file("DEUTSCH.SPK"), lines);
    speak.LoadSpeakFile(file("DEUTSCH.SPK"));
    EXPECT_EQ(t.mbtnRun->Caption(), str("START"));
}

TEST_F(SpeakFileLoading, ADestroyedFileIsReportedAndTheRecordsStay)
{
    writeSpeakFile(file("good.spk"), {speakLine({str("frmTest"), str("mbtnRun"), str("TMyButton"), str("START")})});
    speak.LoadSpeakFile(file("good.spk"));
    // QFile::link makes a symbolic link; reading /proc/self/mem from its start fails on Linux, so
    // loading runs into a read error.
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc/self/mem"), file("broken.spk")));

    QSignalSpy destroyed(&speak, &TfrmSpeak::speakFileDestroyed);
    speak.LoadSpeakFile(file("broken.spk"));
    ASSERT_EQ(destroyed.size(), 1);
    // The message names the file by its name alone, not by its full path.
    EXPECT_TRUE(destroyed[0][0].toString().startsWith(str("The SPEAK file \"broken.spk\" is destroyed!")));
    // The records from the earlier good file stay, and so does the caption they set.
    EXPECT_EQ(speak.strlSpeak().size(), 1);
    EXPECT_EQ(t.mbtnRun->Caption(), str("START"));
}

// A file scrambled with another key reads as lines that match nothing.
TEST_F(SpeakFileLoading, AFileWithAnotherKeyMatchesNothing)
{
    QFile plain(file("plain.spk"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    // The line is written as plain Latin-1 without going through writeSpeakFile.
    plain.write(speakLine({str("frmTest"), str("mbtnRun"), str("TMyButton"), str("START")}).toLatin1());
    plain.close();
    speak.LoadSpeakFile(file("plain.spk"));
    EXPECT_EQ(t.mbtnRun->Caption(), str("RUN"));
}
