#pragma once

#include "link_types.h"
#include "settings_table.h"

#include <QByteArray>
#include <QStringList>

#include <array>
#include <optional>

class IniFile;

// One complete set of the values of settings.ini. Immutable once published by
// Settings, so any thread may read the one it holds.
class SettingsSnapshot
{
public:
    // Every key at its default, as the dialog shows it (so the packet-radio TXD
    // default of 250 is 127, the most its box holds).
    static SettingsSnapshot defaults();
    // A missing key or one that isn't a number where a number belongs reads as
    // its default; numbers outside a spin box's range are clamped, and a choice
    // index that selects nothing falls back as the table says. Each value and
    // each line that is not taken as it stands adds a sentence to notes: the
    // key and its value (or the line), what was not understood, and what is
    // used instead.
    static SettingsSnapshot fromIni(const IniFile &ini, QStringList *notes = nullptr);
    // Sets every key of the given access in the file; read-only keys are never written.
    void writeTo(IniFile &ini, SettingAccess access) const;

    // Integer, ComPort and Index values (an Index of -1 selects nothing).
    int number(SettingId id) const;
    bool flag(SettingId id) const;
    // The item text that an Index value selects; empty when it selects none.
    QByteArray choiceText(SettingId id) const;
    // Text values, and passwords in their coded form.
    QByteArray text(SettingId id) const;
    // MainLeft and MainTop; nothing when not stored (the window is then centred).
    std::optional<int> position(SettingId id) const;

    // Edits take the value as the dialog's control would hold it: clamped to a
    // spin box's range, an index that selects nothing becomes -1.
    void setNumber(SettingId id, int value);
    void setFlag(SettingId id, bool on);
    void setText(SettingId id, const QByteArray &value);
    void setPosition(SettingId id, std::optional<int> value);

    // The modem kind and link kind; nothing when the stored index selects none.
    std::optional<TModemTyp> modemTyp() const;
    std::optional<TComLan> comLan() const;
    // The antenna switch port, 0 for none; a stored number that no byte holds is none.
    quint8 antPort() const;

    // The link fields of TDeviceData that the settings decide: modem kind with
    // its data channel and CRC mode, link kind, and the scanner's times. A kind
    // whose index selects nothing leaves its fields as they are.
    void copyLinkSettingsTo(TDeviceData &device) const;

    bool operator==(const SettingsSnapshot &other) const = default;

private:
    struct Value
    {
        int number = 0;
        QByteArray text;
        bool present = true; // Position only
        bool operator==(const Value &other) const = default;
    };

    static Value normalised(const SettingDef &def, int number);
    static Value defaultOf(const SettingDef &def);
    static Value fromText(const SettingDef &def, const std::optional<QByteArray> &stored, QStringList *notes);
    static QString usedText(const SettingDef &def, const Value &value);
    static std::optional<QByteArray> fileText(const SettingDef &def, const Value &value);

    Value &at(SettingId id) { return m_values[static_cast<std::size_t>(id)]; }
    const Value &at(SettingId id) const { return m_values[static_cast<std::size_t>(id)]; }

    std::array<Value, kSettingCount> m_values;
};
