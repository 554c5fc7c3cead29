#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QIODevice;

// What the device listing tells about one sound device.
struct SoundDeviceCaps
{
    QString name;
    int minimumSampleRate = 0;
    int maximumSampleRate = 0;
    int minimumChannelCount = 0;
    int maximumChannelCount = 0;
    bool unsigned8 = false; // 8-bit samples
    bool signed16 = false;  // 16-bit samples
};

// A recording from a sound device; destroying it stops the recording.
class SoundRecording
{
public:
    virtual ~SoundRecording() = default;
    // The samples as they come (readyRead): 16-bit little-endian mono.
    virtual QIODevice *stream() = 0;
};

// The sound card as the audio tool uses it. Built on Qt Multimedia in a
// module of its own (sound_module.h loads it), so that only a station whose
// user tests the sound card loads the sound system's libraries. Main thread.
class SoundSystem
{
public:
    virtual ~SoundSystem() = default;

    // The devices by number: the desktop's default first, then the others as
    // the system lists them.
    virtual QList<SoundDeviceCaps> recordingDevices() = 0;
    virtual QList<SoundDeviceCaps> playbackDevices() = 0;

    // Starts recording device n in 16-bit mono at sampleRate. Null, with the
    // reason in *error, when there is no such device or it refuses. When the
    // recording later stops by itself (the device unplugged), stopped is
    // called with the reason from within the device's own signal: the
    // recording may not be destroyed in that call.
    virtual std::unique_ptr<SoundRecording> record(int deviceNumber, int sampleRate,
                                                   std::function<void(const QString &reason)> stopped,
                                                   QString *error) = 0;
};

// The version in the name: a module of another build is refused, not misused.
#define TOVMAIL_SOUND_SYSTEM_IID "org.tovmail.SoundSystem/1"
Q_DECLARE_INTERFACE(SoundSystem, TOVMAIL_SOUND_SYSTEM_IID)
