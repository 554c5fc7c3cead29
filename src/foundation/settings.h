#pragma once

#include "settings_snapshot.h"

#include <QMutex>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>

class ProgramLog;

struct SetupLoadResult
{
    std::shared_ptr<const SettingsSnapshot> settings;
    bool fileFound = false;
    // settings.ini exists but couldn't be read: the defaults are in use, and no
    // save replaces the file.
    QString readError;
    // What of the file was not taken as it stands, one sentence each naming
    // the file: those the previous load did not already tell.
    QStringList readNotes;
    // The first LoadSetup of this process.
    bool firstLoad = false;
};

struct SetupSaveResult
{
    bool fileWritten = false;
    QString fileError;
    bool autostartSet = true;
    QString autostartError;

    bool ok() const { return fileWritten && autostartSet; }
};

// The station's configuration: the values of settings.ini plus the few flags
// the settings dialog keeps besides. The dialog edits it directly (an edit is
// at once the current value); every other part reads it here at the moment of
// use. Edits, loads and saves happen on the main thread; any thread may read,
// and a thread that must see one consistent set takes a snapshot.
class Settings : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *kFileName = "settings.ini";
    static constexpr const char *kAutostartName = "TOVmail";

    // appDir is the program folder; settings.ini lies in it.
    explicit Settings(const QString &appDir, QObject *parent = nullptr);

    QString filePath() const { return m_filePath; }
    std::shared_ptr<const SettingsSnapshot> snapshot() const;

    int number(SettingId id) const { return snapshot()->number(id); }
    int index(SettingId id) const { return snapshot()->number(id); }
    bool flag(SettingId id) const { return snapshot()->flag(id); }
    QByteArray text(SettingId id) const { return snapshot()->text(id); }
    std::optional<int> position(SettingId id) const { return snapshot()->position(id); }
    // aedtPopPw or aedtSmtpPw as the password it stands for.
    QByteArray password(SettingId id) const;

    // The public flags of the dialog.
    bool bolAdvLogOn() const { return flag(SettingId::bolAdvLogOn); }
    bool bolDebugOn() const { return flag(SettingId::bolDebugOn); }
    bool bolDebugMsgOn() const { return flag(SettingId::bolDebugMsgOn); }
    bool bolPrgAnsOn() const { return flag(SettingId::bolPrgAnsOn); }
    bool bolReadAdw() const { return flag(SettingId::bolReadAdw); }
    bool bolLoadInTray() const { return flag(SettingId::bolLoadInTray); }
    quint8 bytAntPort() const { return snapshot()->antPort(); }
    // Not stored: the main window's note that the audio window was open when it went to the tray.
    bool bolAudioInTray() const { return m_audioInTray.load(); }
    void setAudioInTray(bool on) { m_audioInTray.store(on); }

    // The dialog's autostart switch; LoadSetup sets it from the autostart entry,
    // SaveSetup makes the entry follow it.
    bool autostart() const { return m_autostart.load(); }
    void setAutostart(bool on) { m_autostart.store(on); }

    // Off while LoadSetup runs (the owner's reactions to the loaded values then ask no questions).
    bool isLoaded() const { return m_loaded.load(); }

    // Edits take the value as the dialog's control holds it: clamped to a spin
    // box's range, an index that selects nothing becomes -1. A port that is not
    // present on this machine keeps its number until the user picks another;
    // so does a language file that is missing.
    void setNumber(SettingId id, int value);
    void setFlag(SettingId id, bool on);
    void setText(SettingId id, const QByteArray &value);
    void setPosition(SettingId id, std::optional<int> value);
    // aedtPopPw or aedtSmtpPw from the password the user typed: the model and
    // settings.ini keep it coded for this PC.
    void setPassword(SettingId id, const QByteArray &password);

    // Reads the whole file into the model (defaults where it says nothing) and
    // emits setupLoaded while isLoaded() is still false.
    SetupLoadResult LoadSetup();
    // Writes every writable key but the exit values, [PRG] first, then makes the
    // autostart entry follow the switch. A failing autostart entry leaves the
    // file written and is reported in the result.
    SetupSaveResult SaveSetup();
    // Writes the exit values: the main window's position (as stored when
    // there is no window), the last called station, and bolLoadInTray.
    SetupSaveResult SaveSetupExit(std::optional<QPoint> mainWindowPos, const QByteArray &hisCall);

signals:
    void valueChanged(SettingId id);
    // The owner applies the loaded values here: the log (applyLogSettings), the
    // link fields (SettingsSnapshot::copyLinkSettingsTo), the windows. Connect
    // it directly, so that the reactions run while isLoaded() is still false.
    void setupLoaded(const SetupLoadResult &result);

private:
    template <typename Change>
    void edit(SettingId id, Change change);
    void publish(std::shared_ptr<const SettingsSnapshot> next);
    bool saveKeys(SettingAccess access, QString *error) const;
    bool setAutostartEntry(QString *error) const;

    const QString m_appDir;
    const QString m_filePath;
    mutable QMutex m_mutex;
    std::shared_ptr<const SettingsSnapshot> m_current;
    std::atomic<bool> m_autostart{false};
    std::atomic<bool> m_audioInTray{false};
    std::atomic<bool> m_loaded{false};
    bool m_loadedOnce = false;
    // The notes of the last load: a cancelled dialog reloads the same file.
    QStringList m_lastNotes;
};

// What loading the settings does to the program log: the daily-file and
// advanced-entry switches, then (re)opening the file. False when the file
// can't be opened (the log reports that itself).
bool applyLogSettings(const SettingsSnapshot &settings, ProgramLog &log);
