/*
 * Applies translation records to the open windows. ApplySpeakRecord finds the record's window by
 * object name, and a TFORM record sets that window's title. Otherwise it finds the named component
 * depth first and requires its spkClass property to match the record's class, ignoring case. The
 * class rule then says what the record's text and hint do to that component. Text is applied only
 * when not empty; the hint follows its own rule. A record whose window, component, class or rule
 * does not match changes nothing.
 */
#include "speak_applier.h"

#include "my_button.h"
#include "my_panel.h"
#include "show_hint.h"
#include "speak_file.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

// What a record's text field does to a component of its class.
enum class TextUse {
    None,
    Caption,
    // The tab's text with a space on each side.
    PaddedTabCaption,
    TabCaption,
    // One line of text per column title, from the left.
    ColumnTitles,
    Tabs,
    ComboItems,
    ListItems,
    // The record's text is not shown; the edit is emptied.
    ClearEdit,
    // The whole text becomes the memo's contents.
    MemoText,
    RadioGroup,
    // A single text chosen in the list or, if editable, typed into it.
    ComboText,
    ActionCaption,
    MenuItemCaption,
};

// What the hint field does.
enum class HintUse {
    None,
    Hint,
    // The hint is used only when the record also has text.
    HintWhenText,
    // An empty hint falls back to the record's text.
    ActionHint,
    // Applied only when the hint is not empty.
    MenuItemHint,
};

// The pair of uses for one component class.
struct ClassRule
{
    TextUse text;
    HintUse hint;
};

// Keys are upper case because ApplySpeakRecord upper-cases the record's class before looking it
// up. The table is built once, on first call.
const QHash<QString, ClassRule> &classRules()
{
    // No window holds a TBitmapMask, TCompass, TVesko or TNumberEdit: their
    // records find no component, so they have no rule.
    static const QHash<QString, ClassRule> rules{
        {QStringLiteral("TACTION"), {TextUse::ActionCaption, HintUse::ActionHint}},
        {QStringLiteral("TADVEDIT"), {TextUse::None, HintUse::Hint}},
        {QStringLiteral("TADVTABSHEET"), {TextUse::PaddedTabCaption, HintUse::Hint}},
        {QStringLiteral("TADVSPINEDIT"), {TextUse::None, HintUse::Hint}},
        {QStringLiteral("TADVTOOLBARBUTTON"), {TextUse::Caption, HintUse::Hint}},
        {QStringLiteral("TADVOUTLOOKLIST"), {TextUse::ColumnTitles, HintUse::Hint}},
        {QStringLiteral("TTABSET"), {TextUse::Tabs, HintUse::Hint}},
        {QStringLiteral("TBITMAPFONT"), {TextUse::Caption, HintUse::Hint}},
        {QStringLiteral("TBUTTON"), {TextUse::Caption, HintUse::Hint}},
        {QStringLiteral("TCHECKBOX"), {TextUse::Caption, HintUse::Hint}},
        {QStringLiteral("TCOMBOBOX"), {TextUse::ComboItems, HintUse::Hint}},
        {QStringLiteral("TIMAGE"), {TextUse::None, HintUse::Hint}},
        {QStringLiteral("TEDIT"), {TextUse::ClearEdit, HintUse::Hint}},
        {QStringLiteral("TMASKEDIT"), {TextUse::ClearEdit, HintUse::Hint}},
        {QStringLiteral("TGROUPBOX"), {TextUse::Caption, HintUse::Hint}},
        {QStringLiteral("TLABEL"), {TextUse::Caption, HintUse::Hint}},
        {QStringLiteral("TLISTBOX"), {TextUse::ListItems, HintUse::Hint}},
        {QStringLiteral("TLISTVIEW"), {TextUse::ColumnTitles, HintUse::None}},
        {QStringLiteral("TMEMO"), {TextUse::MemoText, HintUse::Hint}},
        {QStringLiteral("TMENUITEM"), {TextUse::MenuItemCaption, HintUse::MenuItemHint}},
        {QStringLiteral("TMYBUTTON"), {TextUse::Caption, HintUse::Hint}},
        {QStringLiteral("TMYCOMBOBOX"), {TextUse::ComboText, HintUse::Hint}},
        {QStringLiteral("TMYFLATCOMBOBOX"), {TextUse::ComboText, HintUse::Hint}},
        {QStringLiteral("TMYINETLABEL"), {TextUse::Caption, HintUse::Hint}},
        {QStringLiteral("TMYLABEL"), {TextUse::Caption, HintUse::Hint}},
        {QStringLiteral("TMYPANEL"), {TextUse::Caption, HintUse::Hint}},
        {QStringLiteral("TMYPROGRESSBAR"), {TextUse::None, HintUse::Hint}},
        {QStringLiteral("TPANEL"), {TextUse::Caption, HintUse::Hint}},
        {QStringLiteral("TRADIOBUTTON"), {TextUse::Caption, HintUse::Hint}},
        {QStringLiteral("TRADIOGROUP"), {TextUse::RadioGroup, HintUse::HintWhenText}},
        {QStringLiteral("TSPEEDBUTTON"), {TextUse::Caption, HintUse::Hint}},
        {QStringLiteral("TSTATICTEXT"), {TextUse::Caption, HintUse::Hint}},
        {QStringLiteral("TTABCONTROL"), {TextUse::Tabs, HintUse::Hint}},
        {QStringLiteral("TTABSHEET"), {TextUse::TabCaption, HintUse::Hint}},
        {QStringLiteral("TTOOLBUTTON"), {TextUse::Caption, HintUse::Hint}},
        {QStringLiteral("TTRACKBAR"), {TextUse::None, HintUse::Hint}},
    };
    return rules;
}

// Property whose text holds the component's class, compared with the record's class name.
const char *const kClassProperty = "spkClass";

// Qt breaks lines at LF; the records carry CR LF.
QString qtText(const QString &text)
{
    QString result = text;
    // Example: "Line1\r\nLine2" becomes "Line1\nLine2".
    result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return result;
}

// A window of its own below this one, whose components are not this one's.
// Menus pop up as windows but belong to the window that holds them.
bool isOtherWindow(const QObject *object)
{
    const auto *widget = qobject_cast<const QWidget *>(object);
    // Menus are searched through because they pop up as their own windows yet belong to this one.
    return widget && widget->isWindow() && !qobject_cast<const QMenu *>(widget);
}

// Searches in pre-order, so with two objects of one name the one found first in child order wins,
// even above a shallower one later in the order.
QObject *findDepthFirst(const QObject &parent, const QString &name)
{
    for (QObject *child : parent.children()) {
        if (isOtherWindow(child))
            continue;
        if (child->objectName() == name)
            return child;
        if (QObject *found = findDepthFirst(*child, name))
            return found;
    }
    return nullptr;
}

// Only top-level windows count; null entries are skipped.
QWidget *findForm(const QList<QWidget *> &forms, const QString &name)
{
    for (QWidget *form : forms) {
        if (form && form->isWindow() && form->objectName() == name)
            return form;
    }
    return nullptr;
}

// TMyButton and TMyPanel are tried first so their own setCaption is used. A component of any other
// type is left unchanged.
void setCaption(QObject &component, const QString &text)
{
    if (auto *myButton = qobject_cast<TMyButton *>(&component))
        myButton->setCaption(text);
    else if (auto *panel = qobject_cast<TMyPanel *>(&component))
        panel->setCaption(text);
    else if (auto *button = qobject_cast<QAbstractButton *>(&component))
        button->setText(text);
    else if (auto *label = qobject_cast<QLabel *>(&component))
        label->setText(text);
    else if (auto *group = qobject_cast<QGroupBox *>(&component))
        group->setTitle(text);
    else if (auto *menu = qobject_cast<QMenu *>(&component))
        menu->setTitle(text);
    else if (auto *action = qobject_cast<QAction *>(&component))
        action->setText(text);
}

// The nearest tab widget above the page decides. If the page is not one of its tabs, no tab widget
// higher up is tried.
QTabWidget *tabWidgetOf(QWidget &page)
{
    // A page sits in the tab widget's stack.
    for (QWidget *up = page.parentWidget(); up; up = up->parentWidget()) {
        if (auto *tabs = qobject_cast<QTabWidget *>(up))
            return tabs->indexOf(&page) >= 0 ? tabs : nullptr;
    }
    return nullptr;
}

void setTabCaption(QObject &component, const QString &text)
{
    auto *page = qobject_cast<QWidget *>(&component);
    if (!page)
        return;
    if (QTabWidget *tabs = tabWidgetOf(*page))
        tabs->setTabText(tabs->indexOf(page), text);
}

void setColumnTitles(QObject &component, const QStringList &lines)
{
    auto *view = qobject_cast<QAbstractItemView *>(&component);
    QAbstractItemModel *model = view ? view->model() : nullptr;
    if (!model)
        return;
    // Lines beyond the column count are dropped; with fewer lines the remaining titles stay as
    // they were.
    const int columns = model->columnCount();
    for (int i = 0; i < lines.size() && i < columns; ++i)
        model->setHeaderData(i, Qt::Horizontal, lines[i]);
}

void setTabs(QObject &component, const QStringList &lines)
{
    if (auto *bar = qobject_cast<QTabBar *>(&component)) {
        const QSignalBlocker quiet(bar);
        // The bar is trimmed, then extended, to exactly one tab per line. Four tabs and two lines:
        // two are removed and two renamed. One tab and three lines: one renamed and two added.
        // Blocking keeps currentChanged from firing meanwhile.
        while (bar->count() > lines.size())
            bar->removeTab(bar->count() - 1);
        for (int i = 0; i < lines.size(); ++i) {
            if (i < bar->count())
                bar->setTabText(i, lines[i]);
            else
                bar->addTab(lines[i]);
        }
    } else if (auto *tabs = qobject_cast<QTabWidget *>(&component)) {
        // A tab widget's tabs are its pages: only their texts change.
        for (int i = 0; i < lines.size() && i < tabs->count(); ++i)
            tabs->setTabText(i, lines[i]);
    }
}

// Programmatic changes of a list run none of the control's reactions.
void refillCombo(QComboBox &combo, const QStringList &lines)
{
    const QSignalBlocker quiet(&combo);
    combo.clear();
    combo.addItems(lines);
    // After a refill no item is chosen.
    combo.setCurrentIndex(-1);
}

void setComboText(QComboBox &combo, const QString &text)
{
    const QSignalBlocker quiet(&combo);
    // A non-editable combo selects the exact match, or nothing (-1) when no item has that text.
    if (combo.isEditable())
        combo.setEditText(text);
    else
        combo.setCurrentIndex(combo.findText(text, Qt::MatchExactly));
}

void refillList(QListWidget &list, const QStringList &lines)
{
    const QSignalBlocker quiet(&list);
    list.clear();
    list.addItems(lines);
}

void clearEdit(QObject &component)
{
    // Components other than line edits are left as they are.
    if (auto *edit = qobject_cast<QLineEdit *>(&component))
        edit->clear();
}

void setMemoText(QObject &component, const QString &text)
{
    if (auto *memo = qobject_cast<QPlainTextEdit *>(&component))
        memo->setPlainText(text);
    else if (auto *rich = qobject_cast<QTextEdit *>(&component))
        rich->setPlainText(text);
}

// A radio group is a group box of radio buttons: the caption, then one
// button per further line, none chosen.
void refillRadioGroup(QObject &component, const QStringList &lines)
{
    auto *group = qobject_cast<QGroupBox *>(&component);
    // With no lines the group is left unchanged.
    if (!group || lines.isEmpty())
        return;
    group->setTitle(lines.first());
    const QList<QRadioButton *> old = group->findChildren<QRadioButton *>(QString(), Qt::FindDirectChildrenOnly);
    // Only direct child radio buttons are deleted; deleting a button also drops it from its button
    // group.
    qDeleteAll(old);
    QButtonGroup *buttons = group->findChild<QButtonGroup *>(QString(), Qt::FindDirectChildrenOnly);
    QLayout *layout = group->layout();
    if (!layout)
        layout = new QVBoxLayout(group);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        auto *button = new QRadioButton(lines[i], group);
        layout->addWidget(button);
        // Ids start at 0 for the first button, which comes from the second line.
        if (buttons)
            buttons->addButton(button, int(i - 1));
    }
}

void applyText(QObject &component, TextUse use, const QString &text)
{
    // Single-text uses take the CR-free text; list uses split the raw text through SpeakTextLines.
    const QString plain = qtText(text);
    switch (use) {
    case TextUse::None:
        break;
    case TextUse::Caption:
    case TextUse::ActionCaption:
    case TextUse::MenuItemCaption:
        setCaption(component, plain);
        break;
    case TextUse::PaddedTabCaption:
        // Example: "Mail" becomes " Mail ".
        setTabCaption(component, QLatin1Char(' ') + plain + QLatin1Char(' '));
        break;
    case TextUse::TabCaption:
        setTabCaption(component, plain);
        break;
    case TextUse::ColumnTitles:
        setColumnTitles(component, SpeakTextLines(text));
        break;
    case TextUse::Tabs:
        setTabs(component, SpeakTextLines(text));
        break;
    case TextUse::ComboItems:
        if (auto *combo = qobject_cast<QComboBox *>(&component))
            refillCombo(*combo, SpeakTextLines(text));
        break;
    case TextUse::ListItems:
        if (auto *list = qobject_cast<QListWidget *>(&component))
            refillList(*list, SpeakTextLines(text));
        break;
    case TextUse::ClearEdit:
        clearEdit(component);
        break;
    case TextUse::MemoText:
        setMemoText(component, plain);
        break;
    case TextUse::RadioGroup:
        refillRadioGroup(component, SpeakTextLines(text));
        break;
    case TextUse::ComboText:
        if (auto *combo = qobject_cast<QComboBox *>(&component))
            setComboText(*combo, plain);
        break;
    }
}

void setWidgetHint(QObject &component, const QString &hint)
{
    auto *widget = qobject_cast<QWidget *>(&component);
    if (!widget)
        return;
    // An empty hint keeps the old tooltip but switches hint showing off.
    if (!hint.isEmpty())
        widget->setToolTip(qtText(hint));
    SetShowHint(*widget, !hint.isEmpty());
}

void setActionHint(QObject &component, const QString &hint)
{
    if (auto *action = qobject_cast<QAction *>(&component))
        action->setToolTip(qtText(hint));
    else if (auto *menu = qobject_cast<QMenu *>(&component))
        menu->menuAction()->setToolTip(qtText(hint));
}

void applyHint(QObject &component, HintUse use, const SpeakRecord &record)
{
    switch (use) {
    case HintUse::None:
        break;
    case HintUse::Hint:
        setWidgetHint(component, record.hint);
        break;
    case HintUse::HintWhenText:
        if (!record.text.isEmpty())
            setWidgetHint(component, record.hint);
        break;
    case HintUse::ActionHint:
        // For an action, an empty hint gives the record's text as its tooltip.
        setActionHint(component, record.hint.isEmpty() ? record.text : record.hint);
        break;
    case HintUse::MenuItemHint:
        if (!record.hint.isEmpty())
            setActionHint(component, record.hint);
        break;
    }
}

} // namespace

// Finds the object with this name under the window, skipping other windows below it except menus.
QObject *FindSpeakComponent(QWidget &form, const QString &name)
{
    // Unnamed objects are the toolkit's own parts, never a component.
    return name.isEmpty() ? nullptr : findDepthFirst(form, name);
}

void ApplySpeakRecord(const SpeakRecord &record, const QList<QWidget *> &forms)
{
    QWidget *form = findForm(forms, record.form);
    if (!form)
        return;
    // Upper-casing makes the class comparison and the rule lookup ignore case.
    const QString className = record.className.toUpper();
    // A TFORM record addresses the window itself, so no component is looked up.
    if (className == QLatin1String("TFORM")) {
        form->setWindowTitle(qtText(record.text));
        return;
    }
    QObject *component = FindSpeakComponent(*form, record.component);
    // A component of that name but another class is left alone.
    if (!component || component->property(kClassProperty).toString().toUpper() != className)
        return;
    const auto rule = classRules().constFind(className);
    if (rule == classRules().constEnd())
        return;
    // Empty text leaves the component's text as it is; its hint is still applied.
    if (!record.text.isEmpty())
        applyText(*component, rule->text, record.text);
    applyHint(*component, rule->hint, record);
}
