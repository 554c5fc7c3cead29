/*
 * Puts the sound system on Qt Multimedia. It lists the input and output devices with the system
 * default first and describes each by its sample-rate and channel ranges and by whether it
 * supports 8-bit unsigned and 16-bit signed samples. record picks a device by its index in that
 * same ordering, checks that it can record 16-bit mono at the rate, and starts a QAudioSource. It
 * returns a recording that owns the source and exposes its stream. After that, a stop caused by an
 * error reaches the caller through the stopped callback.
 */
#include "qt_sound_system.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>

#include <algorithm>

namespace {

QList<QAudioDevice> defaultFirst(QList<QAudioDevice> devices, const QAudioDevice &preferred)
{
    // rotate moves the preferred device to the front and keeps the others in order: with A, B, C,
    // D and C preferred, the list becomes C, A, B, D. If the default is absent or already first,
    // the list is left unchanged.
    const auto at = std::find(devices.begin(), devices.end(), preferred);
    if (at != devices.end() && at != devices.begin())
        std::rotate(devices.begin(), at, at + 1);
    return devices;
}

QList<QAudioDevice> recordingDeviceList()
{
    // record indexes this same ordering, so device number 0 is the default input.
    return defaultFirst(QMediaDevices::audioInputs(), QMediaDevices::defaultAudioInput());
}

SoundDeviceCaps capsOf(const QAudioDevice &device)
{
    const QList<QAudioFormat::SampleFormat> formats = device.supportedSampleFormats();
    return SoundDeviceCaps{
        device.description(),
        device.minimumSampleRate(),
        device.maximumSampleRate(),
        device.minimumChannelCount(),
        device.maximumChannelCount(),
        formats.contains(QAudioFormat::UInt8),
        formats.contains(QAudioFormat::Int16),
    };
}

QList<SoundDeviceCaps> capsOf(const QList<QAudioDevice> &devices)
{
    QList<SoundDeviceCaps> caps;
    for (const QAudioDevice &device : devices)
        caps << capsOf(device);
    return caps;
}

QAudioFormat monoPcm16(int sampleRate)
{
    QAudioFormat format;
    format.setSampleRate(sampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

// NoError gives empty text.
QString audioErrorText(QAudio::Error error)
{
    switch (error) {
    case QAudio::OpenError:
        return QStringLiteral("the device could not be opened");
    case QAudio::IOError:
        return QStringLiteral("reading from the device failed");
    case QAudio::UnderrunError:
        return QStringLiteral("the device delivered no data");
    case QAudio::FatalError:
        return QStringLiteral("the device is no longer available");
    case QAudio::NoError:
        break;
    }
    return QString();
}

class QtSoundRecording final : public SoundRecording
{
public:
    QtSoundRecording(std::unique_ptr<QAudioSource> source, QIODevice *stream)
        : m_source(std::move(source))
        , m_stream(stream)
    {
    }

    ~QtSoundRecording() override
    {
        // Disconnecting before stop keeps the state change that stop causes from reaching the
        // stopped callback while the recording is being destroyed.
        m_source->disconnect();
        m_source->stop();
    }

    QIODevice *stream() override { return m_stream; }

private:
    std::unique_ptr<QAudioSource> m_source;
    QIODevice *m_stream; // the source's own
};

} // namespace

QList<SoundDeviceCaps> QtSoundSystem::recordingDevices()
{
    return capsOf(recordingDeviceList());
}

QList<SoundDeviceCaps> QtSoundSystem::playbackDevices()
{
    return capsOf(defaultFirst(QMediaDevices::audioOutputs(), QMediaDevices::defaultAudioOutput()));
}

std::unique_ptr<SoundRecording> QtSoundSystem::record(int deviceNumber, int sampleRate,
                                                      std::function<void(const QString &reason)> stopped,
                                                      QString *error)
{
    // The list is fetched again here, so deviceNumber refers to the devices and default as they
    // are now.
    const QList<QAudioDevice> devices = recordingDeviceList();
    if (devices.isEmpty()) {
        *error = QStringLiteral("No sound recording device found.");
        return nullptr;
    }
    if (deviceNumber < 0 || deviceNumber >= devices.size()) {
        *error = QStringLiteral("There is no sound recording device %1.").arg(deviceNumber);
        return nullptr;
    }
    const QAudioDevice &device = devices.at(deviceNumber);
    const QAudioFormat format = monoPcm16(sampleRate);
    // The format is checked before a source is made, so this failure can name both the device and
    // the rate.
    if (!device.isFormatSupported(format)) {
        *error = QStringLiteral("The sound recording device \"%1\" cannot record %2 samples per second, 16 bit mono.")
                     .arg(device.description())
                     .arg(sampleRate);
        return nullptr;
    }
    auto source = std::make_unique<QAudioSource>(device, format);
    QIODevice *stream = source->start();
    // A null stream and an error state after start both count as a failed start.
    if (!stream || source->error() != QAudio::NoError) {
        *error = QStringLiteral("The sound recording device \"%1\" did not start: %2.")
                     .arg(device.description(), audioErrorText(source->error()));
        return nullptr;
    }
    // Watched from here on: a failure within start() is told by its result.
    QAudioSource *watched = source.get();
    // The connection's context is the source itself, so it ends when the source is destroyed. Only
    // a stop with an error calls stopped, so a stop without one stays silent.
    QObject::connect(watched, &QAudioSource::stateChanged, watched, [watched, stopped = std::move(stopped)] {
        if (watched->state() == QAudio::StoppedState && watched->error() != QAudio::NoError)
            stopped(audioErrorText(watched->error()));
    });
    // The recording takes ownership of the source; the stream stays the source's, so it lives only
    // as long as the recording does.
    return std::make_unique<QtSoundRecording>(std::move(source), stream);
}
