#include "sound_input.h"

#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>

#include <algorithm>

namespace {

QList<QAudioDevice> defaultFirst(QList<QAudioDevice> devices, const QAudioDevice &preferred)
{
    const auto at = std::find(devices.begin(), devices.end(), preferred);
    if (at != devices.end() && at != devices.begin())
        std::rotate(devices.begin(), at, at + 1);
    return devices;
}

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

} // namespace

SoundInput::SoundInput(QObject *parent)
    : QObject(parent)
{
}

SoundInput::~SoundInput()
{
    close();
}

QList<QAudioDevice> SoundInput::recordingDevices()
{
    return defaultFirst(QMediaDevices::audioInputs(), QMediaDevices::defaultAudioInput());
}

QList<QAudioDevice> SoundInput::playbackDevices()
{
    return defaultFirst(QMediaDevices::audioOutputs(), QMediaDevices::defaultAudioOutput());
}

QAudioFormat SoundInput::monoPcm16(int sampleRate)
{
    QAudioFormat format;
    format.setSampleRate(sampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

bool SoundInput::openDevice(int deviceNumber, const QAudioFormat &format)
{
    close();
    const QList<QAudioDevice> devices = recordingDevices();
    if (devices.isEmpty()) {
        m_error = QStringLiteral("No sound recording device found.");
        return false;
    }
    if (deviceNumber < 0 || deviceNumber >= devices.size()) {
        m_error = QStringLiteral("There is no sound recording device %1.").arg(deviceNumber);
        return false;
    }
    const QAudioDevice &device = devices.at(deviceNumber);
    if (!device.isFormatSupported(format)) {
        m_error = QStringLiteral("The sound recording device \"%1\" cannot record %2 samples per second, 16 bit mono.")
                      .arg(device.description())
                      .arg(format.sampleRate());
        return false;
    }
    m_source = std::make_unique<QAudioSource>(device, format);
    connect(m_source.get(), &QAudioSource::stateChanged, this, &SoundInput::sourceStateChanged);
    QIODevice *io = m_source->start();
    if (!io || m_source->error() != QAudio::NoError) {
        m_error = QStringLiteral("The sound recording device \"%1\" did not start: %2.")
                      .arg(device.description(), audioErrorText(m_source->error()));
        m_source.reset();
        return false;
    }
    attach(io);
    return true;
}

bool SoundInput::openStream(QIODevice *stream)
{
    close();
    if (!stream || !stream->isReadable()) {
        m_error = QStringLiteral("The sound stream is not open for reading.");
        return false;
    }
    // Like a device, it records from now on: what waited in it is not heard.
    stream->skip(stream->bytesAvailable());
    attach(stream);
    return true;
}

void SoundInput::attach(QIODevice *io)
{
    m_io = io;
    m_error.clear();
    connect(io, &QIODevice::readyRead, this, &SoundInput::readAvailable);
}

void SoundInput::close()
{
    if (m_io)
        disconnect(m_io, nullptr, this, nullptr);
    m_io = nullptr;
    if (m_source) {
        disconnect(m_source.get(), nullptr, this, nullptr);
        m_source->stop();
        m_source.reset();
    }
}

bool SoundInput::isOpen() const
{
    return m_io != nullptr;
}

void SoundInput::readAvailable()
{
    if (!m_io)
        return;
    const QByteArray bytes = m_io->readAll();
    if (!bytes.isEmpty())
        emit bytesArrived(bytes);
}

void SoundInput::sourceStateChanged()
{
    if (!m_source || m_source->state() != QAudio::StoppedState || m_source->error() == QAudio::NoError)
        return;
    const QString reason = QStringLiteral("The sound recording stopped: %1.").arg(audioErrorText(m_source->error()));
    // Not inside the source's own signal: closing destroys the source.
    QMetaObject::invokeMethod(
        this,
        [this, reason] {
            close();
            m_error = reason;
            emit failed(reason);
        },
        Qt::QueuedConnection);
}
