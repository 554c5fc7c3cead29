/*
 * Puts a device recording from the sound module or a handed-in stream behind one readyRead
 * connection, and passes each read on as bytesArrived. Every open closes the previous source
 * first. A recording that stops by itself becomes a queued close followed by failed.
 */
#include "sound_input.h"

#include "sound_module.h"
#include "sound_system.h"

#include <QIODevice>

SoundInput::SoundInput(QObject *parent)
    : QObject(parent)
{
}

SoundInput::~SoundInput()
{
    close();
}

bool SoundInput::openDevice(int deviceNumber, int sampleRate)
{
    // On any failure below, the input stays closed with the reason in m_error.
    close();
    SoundSystem *sound = SoundModule::system(&m_error);
    if (!sound)
        return false;
    m_recording = sound->record(
        deviceNumber, sampleRate, [this](const QString &reason) { recordingStopped(reason); }, &m_error);
    if (!m_recording)
        return false;
    // The stream belongs to the recording; m_io is a QPointer, so it turns null if the stream
    // object goes away.
    attach(m_recording->stream());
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
    // Destroying the recording stops it.
    m_recording.reset();
}

bool SoundInput::isOpen() const
{
    return m_io != nullptr;
}

void SoundInput::readAvailable()
{
    if (!m_io)
        return;
    // readAll drains the stream; an empty read emits nothing.
    const QByteArray bytes = m_io->readAll();
    if (!bytes.isEmpty())
        emit bytesArrived(bytes);
}

void SoundInput::recordingStopped(const QString &reason)
{
    const QString text = QStringLiteral("The sound recording stopped: %1.").arg(reason);
    // Not inside the device's own signal: closing destroys the recording.
    QMetaObject::invokeMethod(
        this,
        [this, text] {
            close();
            m_error = text;
            emit failed(text);
        },
        Qt::QueuedConnection);
}
