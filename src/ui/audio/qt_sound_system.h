#pragma once

#include "sound_system.h"

#include <QObject>

// The sound system on Qt Multimedia: the module's one object, which the
// program reaches through SoundSystem only.
class QtSoundSystem final : public QObject, public SoundSystem
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID TOVMAIL_SOUND_SYSTEM_IID)
    Q_INTERFACES(SoundSystem)

public:
    QList<SoundDeviceCaps> recordingDevices() override;
    QList<SoundDeviceCaps> playbackDevices() override;
    std::unique_ptr<SoundRecording> record(int deviceNumber, int sampleRate,
                                           std::function<void(const QString &reason)> stopped,
                                           QString *error) override;
};
