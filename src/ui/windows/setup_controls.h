#pragma once

#include "setting_bindings.h"

#include <QHash>
#include <QObject>
#include <QSize>
#include <QString>

class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QWidget;
class Settings;
class TMyButton;
class TMyFlatCombobox;

// Builds the settings windows' rows, each a label and a control bound to its
// setting (the control named after the setting), and shows or hides a row as
// a whole. Rows go into the grid of a group, one below the other.
class SetupControls : public QObject
{
    Q_OBJECT

public:
    static constexpr QSize kSwitchSize{36, 18};

    SetupControls(Settings &settings, QObject *parent = nullptr);

    SettingBindings &bindings() { return m_bindings; }

    // A titled group with an empty grid on the page.
    QGroupBox *group(QWidget &page, const char *name, const QString &title);
    QLabel *label(QWidget &parent, const char *name, const QString &text);
    // A switch: green while down.
    TMyButton *switchButton(QWidget &parent, const char *name);
    TMyButton *button(QWidget &parent, const char *name, const QString &caption);

    TMyButton *switchRow(QGroupBox &group, SettingId id, const char *labelName, const QString &caption);
    QLineEdit *editRow(QGroupBox &group, SettingId id, const char *labelName, const QString &caption);
    // Letters typed turn into capitals; at most maxLength characters.
    QLineEdit *callRow(QGroupBox &group, SettingId id, const char *labelName, const QString &caption, int maxLength);
    QLineEdit *passwordRow(QGroupBox &group, SettingId id, const char *labelName, const QString &caption);
    QSpinBox *spinRow(QGroupBox &group, SettingId id, const char *labelName, const QString &caption);
    // A spin box with the setting's range that is not yet in a row.
    QSpinBox *spin(QWidget &parent, SettingId id);
    // items empty: the setting's own list.
    TMyFlatCombobox *choiceRow(QGroupBox &group, SettingId id, const char *labelName, const QString &caption,
                               const QStringList &items = {});
    TMyFlatCombobox *portRow(QGroupBox &group, SettingId id, const char *labelName, const QString &caption);
    // Puts a label and a control into the group's next row.
    void addRow(QGroupBox &group, QLabel *label, QWidget *control);

    // The control and the label of its row.
    void showRow(QWidget &control, bool shown);
    QLabel *rowLabel(QWidget &control) const { return m_rowLabels.value(&control); }

private:
    static QGridLayout &grid(QGroupBox &group);
    TMyFlatCombobox *choice(QWidget &parent, SettingId id);
    QLineEdit *edit(QWidget &parent, SettingId id);

    SettingBindings m_bindings;
    QHash<QWidget *, QLabel *> m_rowLabels;
};
