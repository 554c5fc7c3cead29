#pragma once

#include "settings_table.h"

#include <QObject>

#include <array>
#include <functional>

class QComboBox;
class QLineEdit;
class QSpinBox;
class Settings;
class TMyButton;

// Ties the settings windows' controls to the settings model. An edit in a
// control is at once the model's value; a change of the model (a reaction that
// corrects a choice) shows in its control at once, and showValues() shows a
// whole load. Nothing here reacts beyond that: the windows do.
class SettingBindings : public QObject
{
    Q_OBJECT

public:
    explicit SettingBindings(Settings &settings, QObject *parent = nullptr);

    // A toggle switch for a Boolean value.
    void bindSwitch(TMyButton &button, SettingId id);
    // A text field; callSign fields turn typed letters into capitals.
    void bindEdit(QLineEdit &edit, SettingId id, bool callSign = false);
    // A password field: it shows the password, the model keeps it coded.
    void bindPassword(QLineEdit &edit, SettingId id);
    void bindSpin(QSpinBox &spin, SettingId id);
    // A choice list holding the items of the value, by index.
    void bindChoice(QComboBox &box, SettingId id);
    // A port list of "COM" + number + " / " + name texts, by port number.
    void bindPort(QComboBox &box, SettingId id);

    // Every bound control shows the model's value.
    void showValues();
    void showValue(SettingId id);

private:
    void onValueChanged(SettingId id);
    std::function<void()> &shower(SettingId id) { return m_show[static_cast<std::size_t>(id)]; }

    Settings &m_settings;
    std::array<std::function<void()>, kSettingCount> m_show;
};
