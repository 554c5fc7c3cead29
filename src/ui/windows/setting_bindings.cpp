/*
 * Keeps each bound control and its setting in step both ways. Every bind function connects the
 * control's change signal to the matching setter of the Settings model. It also stores, in the
 * slot for the setting's id, a function that writes the model's value back into the control. The
 * constructor hooks Settings::valueChanged to that stored function, and showValues runs every
 * stored one. Binding the same id a second time replaces the earlier function, so only the last
 * control bound to an id follows the model.
 */
#include "setting_bindings.h"

#include "ansi_codec.h"
#include "my_button.h"
#include "password_field.h"
#include "port_enumeration.h"
#include "settings.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>

namespace {

// Collects the combo's item texts in list order, the form ComPortChoiceIndex takes.
QStringList itemTexts(const QComboBox &box)
{
    QStringList texts;
    for (int i = 0; i < box.count(); ++i)
        texts.append(box.itemText(i));
    return texts;
}

void showText(QLineEdit &edit, const QString &text)
{
    // Setting the same text again would move the cursor under the user's hands.
    if (edit.text() == text)
        return;
    // Blocked so the textChanged handlers of bindEdit and bindPassword do not store the shown
    // value straight back into the model.
    const QSignalBlocker quiet(&edit);
    edit.setText(text);
}

} // namespace

SettingBindings::SettingBindings(Settings &settings, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
{
    // Every setter call that changes a value comes back here, including those made by the
    // controls' own handlers. Those return calls show the same value again, and showText skips
    // them.
    connect(&m_settings, &Settings::valueChanged, this, &SettingBindings::onValueChanged);
}

void SettingBindings::bindSwitch(TMyButton &button, SettingId id)
{
    button.setChecker(true);
    // The button's Down state after the click becomes the flag.
    connect(&button, &TMyButton::OnClick, this, [this, &button, id] { m_settings.setFlag(id, button.Down()); });
    shower(id) = [this, &button, id] { button.setDown(m_settings.flag(id)); };
}

void SettingBindings::bindEdit(QLineEdit &edit, SettingId id, bool callSign)
{
    connect(&edit, &QLineEdit::textChanged, this, [this, &edit, id, callSign](const QString &text) {
        // The setText below is not blocked, so it emits textChanged again and this handler runs a
        // second time with the capitals. The return keeps the lower-case text from being stored.
        // Example: "dl1a" becomes "DL1A", and only "DL1A" reaches the model.
        if (callSign) {
            const QString capitals = text.toUpper();
            if (capitals != text) {
                // Comes back here with the capitals.
                const int cursor = edit.cursorPosition();
                edit.setText(capitals);
                // setText puts the cursor at the end; putting it back keeps typing in mid-text in
                // place.
                edit.setCursorPosition(cursor);
                return;
            }
        }
        m_settings.setText(id, AnsiCodec::fromUnicode(text));
    });
    shower(id) = [this, &edit, id] { showText(edit, AnsiCodec::toUnicode(m_settings.text(id))); };
}

void SettingBindings::bindPassword(QLineEdit &edit, SettingId id)
{
    MakePasswordField(edit);
    connect(&edit, &QLineEdit::textChanged, this,
            [this, id](const QString &text) { m_settings.setPassword(id, AnsiCodec::fromUnicode(text)); });
    shower(id) = [this, &edit, id] { showText(edit, AnsiCodec::toUnicode(m_settings.password(id))); };
}

void SettingBindings::bindSpin(QSpinBox &spin, SettingId id)
{
    connect(&spin, &QSpinBox::valueChanged, this, [this, id](int value) { m_settings.setNumber(id, value); });
    shower(id) = [this, &spin, id] {
        const QSignalBlocker quiet(&spin);
        spin.setValue(m_settings.number(id));
    };
}

void SettingBindings::bindChoice(QComboBox &box, SettingId id)
{
    // A list already filled (by choiceRow's items) is kept; only an empty one gets the setting's
    // own items.
    if (box.count() == 0) {
        for (const char *item : settingDef(id).items)
            box.addItem(QString::fromLatin1(item));
    }
    // The index itself is the stored number, -1 when nothing is chosen.
    connect(&box, &QComboBox::currentIndexChanged, this, [this, id](int index) { m_settings.setNumber(id, index); });
    shower(id) = [this, &box, id] {
        const int index = m_settings.number(id);
        const QSignalBlocker quiet(&box);
        // A stored number past the list shows no choice: with 3 items, a stored 5 sets index -1.
        box.setCurrentIndex(index < box.count() ? index : -1);
    };
}

void SettingBindings::bindPort(QComboBox &box, SettingId id)
{
    connect(&box, &QComboBox::currentIndexChanged, this, [this, &box, id](int index) {
        // The number comes from the chosen item's text, not its position; no choice stores -1.
        m_settings.setNumber(id, index < 0 ? -1 : ComPortFromText(box.itemText(index)));
    });
    shower(id) = [this, &box, id] {
        const QSignalBlocker quiet(&box);
        box.setCurrentIndex(ComPortChoiceIndex(itemTexts(box), m_settings.number(id)));
    };
}

void SettingBindings::showValues()
{
    // Ids with no bound control hold empty functions and are skipped.
    for (const std::function<void()> &show : m_show) {
        if (show)
            show();
    }
}

void SettingBindings::showValue(SettingId id)
{
    if (const std::function<void()> &show = shower(id))
        show();
}

void SettingBindings::onValueChanged(SettingId id)
{
    showValue(id);
}
