/*
 * Records one buffer at a time from a SoundInput and hands it back through bufferRecorded.
 * RecordWaveBuffer sizes and zeroes the buffer and starts a single-shot timer, and take copies
 * arriving bytes into it. finish ends each request once: on a full buffer, the timer, a source
 * failure or a close.
 */
#include "wave_in.h"

#include "audio_data.h"

#include <algorithm>

int BytesToSamples(QByteArrayView bytes, std::span<qint16> samples)
{
    const int pairs = static_cast<int>(bytes.size() / 2);
    StrToSamples(bytes, samples);
    // Where the bytes hold more pairs than there are slots, the final pair is converted once more
    // into the last slot, so that slot ends holding it: 10 bytes into 3 slots give 5 pairs, bytes
    // 8 and 9 go to slot 2, and 5 is returned.
    if (!samples.empty() && pairs > static_cast<int>(samples.size())) {
        const QByteArrayView lastPair = bytes.sliced(2 * (pairs - 1), 2);
        StrToSamples(lastPair, samples.last(1));
    }
    return pairs;
}

WaveIn::WaveIn(QObject *parent)
    : QObject(parent)
{
    m_timeout.setSingleShot(true);
    m_timeout.setInterval(kBufferTimeoutMs);
    connect(&m_timeout, &QTimer::timeout, this, [this] { finish(false); });
    connect(&m_input, &SoundInput::bytesArrived, this, &WaveIn::take);
    connect(&m_input, &SoundInput::failed, this, [this] {
        if (m_recording)
            finish(false);
    });
}

bool WaveIn::OpenWaveIn(int deviceNumber)
{
    return m_input.openDevice(deviceNumber, kSampleRate);
}

bool WaveIn::OpenWaveInStream(QIODevice *stream)
{
    return m_input.openStream(stream);
}

void WaveIn::CloseWaveIn()
{
    m_input.close();
    if (m_recording)
        finish(false);
}

bool WaveIn::RecordWaveBuffer(int highestIndex)
{
    if (m_recording)
        return false;
    // A highestIndex of -1 or below gives an empty buffer, which is handed back as complete.
    m_buffer = QByteArray(std::max(highestIndex + 1, 0), '\0');
    m_filled = 0;
    m_recording = true;
    if (!m_input.isOpen() || m_buffer.isEmpty()) {
        // Handed back from the event loop like every other buffer.
        QMetaObject::invokeMethod(this, [this] { finish(m_buffer.isEmpty()); }, Qt::QueuedConnection);
        return true;
    }
    m_timeout.start();
    return true;
}

// Bytes that come while no buffer waits are dropped, as a device without
// buffers drops them: a buffer holds only sound from after its request.
void WaveIn::take(const QByteArray &bytes)
{
    if (!m_recording)
        return;
    const qsizetype count = std::min(bytes.size(), m_buffer.size() - m_filled);
    std::copy_n(bytes.constData(), count, m_buffer.data() + m_filled);
    m_filled += count;
    if (m_filled == m_buffer.size())
        finish(true);
}

void WaveIn::finish(bool complete)
{
    if (!m_recording)
        return;
    m_timeout.stop();
    // Cleared before the signal so that a slot receiving it can request the next buffer at once.
    m_recording = false;
    emit bufferRecorded(m_buffer, complete);
}
