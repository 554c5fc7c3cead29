/*
 * Keeps the station's settings as an immutable snapshot behind a shared pointer. An edit copies
 * the current snapshot, changes the copy and publishes it under a mutex, so a reader that holds an
 * older snapshot keeps one consistent set. LoadSetup() builds a fresh snapshot from settings.ini
 * and reports it through setupLoaded. SaveSetup() and SaveSetupExit() write only the keys of their
 * access kind back into the file as it stands on disk.
 */
#include "settings.h"

#include "autostart.h"
#include "ini_file.h"
#include "program_folder.h"
#include "program_log.h"
#include "stored_password.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

Settings::Settings(const QString &appDir, QObject *parent)
    : QObject(parent)
    , m_appDir(appDir)
    , m_filePath(QDir(appDir).filePath(QString::fromLatin1(kFileName)))
    , m_current(std::make_shared<const SettingsSnapshot>(SettingsSnapshot::defaults()))
{
}

std::shared_ptr<const SettingsSnapshot> Settings::snapshot() const
{
    QMutexLocker lock(&m_mutex);
    // Only the pointer is taken under the lock; a published snapshot is const, so it is read
    // afterwards without the lock.
    return m_current;
}

void Settings::publish(std::shared_ptr<const SettingsSnapshot> next)
{
    QMutexLocker lock(&m_mutex);
    m_current = std::move(next);
}

QByteArray Settings::password(SettingId id) const
{
    return GetDecodedPw(text(id));
}

template <typename Change>
void Settings::edit(SettingId id, Change change)
{
    const std::shared_ptr<const SettingsSnapshot> current = snapshot();
    auto next = std::make_shared<SettingsSnapshot>(*current);
    // A value that the model normalises to what it already holds, such as a clamped number at its
    // bound set again, changes nothing and emits no valueChanged.
    change(*next);
    if (*next == *current)
        return;
    publish(std::move(next));
    emit valueChanged(id);
}

void Settings::setNumber(SettingId id, int value)
{
    edit(id, [&](SettingsSnapshot &s) { s.setNumber(id, value); });
}

void Settings::setFlag(SettingId id, bool on)
{
    edit(id, [&](SettingsSnapshot &s) { s.setFlag(id, on); });
}

void Settings::setText(SettingId id, const QByteArray &value)
{
    edit(id, [&](SettingsSnapshot &s) { s.setText(id, value); });
}

void Settings::setPassword(SettingId id, const QByteArray &password)
{
    Q_ASSERT(settingDef(id).kind == SettingKind::CodedText);
    // Coding is stable on one PC, so an unchanged password leaves the model unchanged.
    setText(id, GetCodedPw(password));
}

void Settings::setPosition(SettingId id, std::optional<int> value)
{
    edit(id, [&](SettingsSnapshot &s) { s.setPosition(id, value); });
}

SetupLoadResult Settings::LoadSetup()
{
    m_loaded.store(false);
    SetupLoadResult result;
    result.fileFound = QFileInfo::exists(m_filePath);
    QString reason;
    const std::optional<IniFile> ini = IniFile::read(m_filePath, &reason);
    if (!ini)
        result.readError = QStringLiteral("Can't read %1: %2").arg(m_filePath, reason);
    QStringList notes;
    // An unreadable file still yields a full set of defaults, published like a set read from the
    // file.
    result.settings = std::make_shared<const SettingsSnapshot>(ini ? SettingsSnapshot::fromIni(*ini, &notes)
                                                                   : SettingsSnapshot::defaults());
    // Notes are compared with the path already prefixed, and m_lastNotes keeps them prefixed, so
    // reloading an unchanged file reports each note only once.
    for (QString &note : notes) {
        note.prepend(m_filePath + QStringLiteral(": "));
        if (!m_lastNotes.contains(note))
            result.readNotes << note;
    }
    m_lastNotes = notes;
    result.firstLoad = !m_loadedOnce;
    m_loadedOnce = true;
    publish(result.settings);
    // The switch is read from the autostart entry itself, not from settings.ini.
    m_autostart.store(IsAutostart(QString::fromLatin1(kAutostartName)));

    emit setupLoaded(result);
    m_loaded.store(true);
    return result;
}

// Reads the file as it is now, so keys set by hand since the last load survive,
// sets the keys of this access, and writes it back only when a line changed.
bool Settings::saveKeys(SettingAccess access, QString *error) const
{
    QString reason;
    std::optional<IniFile> ini = IniFile::read(m_filePath, &reason);
    // When the file can't be read, nothing is written, so the content the model never saw is not
    // replaced.
    if (!ini) {
        *error = QStringLiteral("Can't read %1: %2").arg(m_filePath, reason);
        return false;
    }
    snapshot()->writeTo(*ini, access);
    // An existing file whose lines all match is not rewritten; only its permissions are narrowed
    // to the owner.
    if (!ini->isModified() && QFileInfo::exists(m_filePath)) {
        // Nothing to write; still, the file holds coded passwords.
        QFile::setPermissions(m_filePath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return true;
    }
    if (!ini->write(m_filePath, &reason)) {
        *error = QStringLiteral("Can't write %1: %2").arg(m_filePath, reason);
        return false;
    }
    return true;
}

bool Settings::setAutostartEntry(QString *error) const
{
    const QString name = QString::fromLatin1(kAutostartName);
    QString reason;
    bool ok = true;
    if (autostart()) {
        // A station whose folder isn't the user's default must start with its own folder.
        const QString home =
            QDir(m_appDir) == QDir(defaultProgramFolder()) ? QString() : QDir(m_appDir).absolutePath();
        ok = AddAutostart(name, QCoreApplication::applicationFilePath(), home, &reason);
    } else {
        ok = RemoveAutostart(name, &reason);
    }
    if (!ok)
        *error = QStringLiteral("Can't set autostart: %1").arg(reason);
    return ok;
}

SetupSaveResult Settings::SaveSetup()
{
    SetupSaveResult result;
    result.fileWritten = saveKeys(SettingAccess::Setup, &result.fileError);
    // The autostart entry is tried even when the file failed, so each failure is reported on its
    // own.
    result.autostartSet = setAutostartEntry(&result.autostartError);
    return result;
}

SetupSaveResult Settings::SaveSetupExit(std::optional<QPoint> mainWindowPos, const QByteArray &hisCall)
{
    if (mainWindowPos) {
        // These edits go through setPosition and setText, so valueChanged is emitted before the
        // Exit keys are written.
        setPosition(SettingId::MainLeft, mainWindowPos->x());
        setPosition(SettingId::MainTop, mainWindowPos->y());
    }
    setText(SettingId::aedtHisCall, hisCall);
    SetupSaveResult result;
    result.fileWritten = saveKeys(SettingAccess::Exit, &result.fileError);
    return result;
}

bool applyLogSettings(const SettingsSnapshot &settings, ProgramLog &log)
{
    // Both switches are set before the log file is (re)created, so the file opens with them.
    log.setAutoLog(settings.flag(SettingId::mbtnAutoLog));
    log.setAdvLogOn(settings.flag(SettingId::bolAdvLogOn));
    return log.CreateProgramLogFile();
}
