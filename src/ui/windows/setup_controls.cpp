/*
 * Builds the widgets of the settings pages and binds each setting control through the
 * SettingBindings it owns. Each widget gets a name and a class text through setWindowIdentity;
 * bound controls are named by their setting's shownAs. A row function makes the control, binds it,
 * then addRow places label and control side by side in the group's next grid row. addRow also
 * records the label under the control, which lets showRow hide or show both together. Rows need a
 * group made by group(), since grid() takes its layout to be a grid.
 */
#include "setup_controls.h"

#include "my_button.h"
#include "my_flat_combobox.h"
#include "settings.h"
#include "window_identity.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

namespace {

const QColor kSwitchDownColor(0x00, 0xC0, 0x00);

const char *nameOf(SettingId id)
{
    return settingDef(id).shownAs;
}

} // namespace

SetupControls::SetupControls(Settings &settings, QObject *parent)
    : QObject(parent)
    , m_bindings(settings)
{
}

QGridLayout &SetupControls::grid(QGroupBox &group)
{
    // Valid only for groups made by group(), whose layout is a QGridLayout.
    return *static_cast<QGridLayout *>(group.layout());
}

QGroupBox *SetupControls::group(QWidget &page, const char *name, const QString &title)
{
    auto *box = new QGroupBox(title, &page);
    setWindowIdentity(*box, name, "TGroupBox");
    auto *layout = new QGridLayout(box);
    // Column 1 takes the spare width, so the labels in column 0 keep their natural size.
    layout->setColumnStretch(1, 1);
    // A page without a layout only parents the box; the caller must place it.
    if (page.layout())
        page.layout()->addWidget(box);
    return box;
}

QLabel *SetupControls::label(QWidget &parent, const char *name, const QString &text)
{
    auto *label = new QLabel(text, &parent);
    setWindowIdentity(*label, name, "TLabel");
    return label;
}

TMyButton *SetupControls::switchButton(QWidget &parent, const char *name)
{
    auto *button = new TMyButton(&parent);
    setWindowIdentity(*button, name, "TMyButton");
    // A latching button stays down after a click until clicked again.
    button->setChecker(true);
    SetLatchLook(*button, kSwitchDownColor);
    button->setFixedSize(kSwitchSize);
    return button;
}

TMyButton *SetupControls::button(QWidget &parent, const char *name, const QString &caption)
{
    auto *button = new TMyButton(&parent);
    setWindowIdentity(*button, name, "TMyButton");
    button->setCaption(caption);
    button->setFixedSize(90, 24);
    return button;
}

void SetupControls::addRow(QGroupBox &group, QLabel *label, QWidget *control)
{
    QGridLayout &layout = grid(group);
    // The row count is the next free row, so rows stack in the order they are added.
    const int row = layout.rowCount();
    layout.addWidget(label, row, 0);
    layout.addWidget(control, row, 1, Qt::AlignLeft);
    // Remembered so showRow and rowLabel can find the label from its control.
    m_rowLabels.insert(control, label);
}

TMyButton *SetupControls::switchRow(QGroupBox &group, SettingId id, const char *labelName, const QString &caption)
{
    // The control is named after the setting; the label carries its own given name.
    TMyButton *button = switchButton(group, nameOf(id));
    m_bindings.bindSwitch(*button, id);
    addRow(group, label(group, labelName, caption), button);
    return button;
}

QLineEdit *SetupControls::edit(QWidget &parent, SettingId id)
{
    auto *edit = new QLineEdit(&parent);
    setWindowIdentity(*edit, nameOf(id), "TAdvEdit");
    edit->setMinimumWidth(160);
    return edit;
}

QLineEdit *SetupControls::editRow(QGroupBox &group, SettingId id, const char *labelName, const QString &caption)
{
    QLineEdit *field = edit(group, id);
    m_bindings.bindEdit(*field, id);
    addRow(group, label(group, labelName, caption), field);
    return field;
}

QLineEdit *SetupControls::callRow(QGroupBox &group, SettingId id, const char *labelName, const QString &caption,
                                  int maxLength)
{
    QLineEdit *field = edit(group, id);
    // The length limit also cuts text set later through the binding.
    field->setMaxLength(maxLength);
    m_bindings.bindEdit(*field, id, true);
    addRow(group, label(group, labelName, caption), field);
    return field;
}

QLineEdit *SetupControls::passwordRow(QGroupBox &group, SettingId id, const char *labelName, const QString &caption)
{
    QLineEdit *field = edit(group, id);
    m_bindings.bindPassword(*field, id);
    addRow(group, label(group, labelName, caption), field);
    return field;
}

QSpinBox *SetupControls::spin(QWidget &parent, SettingId id)
{
    const SettingDef &def = settingDef(id);
    auto *box = new QSpinBox(&parent);
    setWindowIdentity(*box, def.shownAs, "TAdvSpinEdit");
    // The spin box clamps to the setting's minimum and maximum, so no value outside that range is
    // stored from it.
    box->setRange(def.minimum, def.maximum);
    box->setMinimumWidth(80);
    // Unlike edit and choice, spin binds here, so a spin box placed outside a row is bound as
    // well.
    m_bindings.bindSpin(*box, id);
    return box;
}

QSpinBox *SetupControls::spinRow(QGroupBox &group, SettingId id, const char *labelName, const QString &caption)
{
    QSpinBox *box = spin(group, id);
    addRow(group, label(group, labelName, caption), box);
    return box;
}

TMyFlatCombobox *SetupControls::choice(QWidget &parent, SettingId id)
{
    auto *box = new TMyFlatCombobox(&parent);
    setWindowIdentity(*box, nameOf(id), "TMyFlatCombobox");
    box->setMinimumWidth(160);
    return box;
}

TMyFlatCombobox *SetupControls::choiceRow(QGroupBox &group, SettingId id, const char *labelName,
                                          const QString &caption, const QStringList &items)
{
    TMyFlatCombobox *box = choice(group, id);
    // Items go in before binding, so bindChoice falls back to the setting's own list only when
    // items is empty.
    box->addItems(items);
    m_bindings.bindChoice(*box, id);
    addRow(group, label(group, labelName, caption), box);
    return box;
}

TMyFlatCombobox *SetupControls::portRow(QGroupBox &group, SettingId id, const char *labelName, const QString &caption)
{
    TMyFlatCombobox *box = choice(group, id);
    // Wider than other choice lists to fit the port texts.
    box->setMinimumWidth(220);
    m_bindings.bindPort(*box, id);
    addRow(group, label(group, labelName, caption), box);
    return box;
}

void SetupControls::showRow(QWidget &control, bool shown)
{
    control.setVisible(shown);
    // A control placed without addRow has no label, and only the control changes.
    if (QLabel *label = rowLabel(control))
        label->setVisible(shown);
}
