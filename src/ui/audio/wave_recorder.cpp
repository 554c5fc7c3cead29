/*
 * Collects a SoundInput's bytes into one in-memory take, capped at kMaxBytes (69,120,000 bytes),
 * and writes it out as a 16-bit mono wave file. A source failure or a full take stops the input
 * and emits stoppedByItself; the take itself stays until save succeeds or close runs.
 */
#include "wave_recorder.h"

#include "wave_file.h"

#include <algorithm>

WaveRecorder::WaveRecorder(QObject *parent)
    : QObject(parent)
{
    connect(&m_input, &SoundInput::bytesArrived, this, &WaveRecorder::take);
    connect(&m_input, &SoundInput::failed, this, &WaveRecorder::stopBecause);
}

bool WaveRecorder::record()
{
    if (m_input.isOpen())
        return true;
    // A stream set with setStream takes the place of device 0.
    const bool started = m_stream ? m_input.openStream(m_stream)
                                  : m_input.openDevice(0, kSampleRate);
    if (!started) {
        m_error = m_input.errorString();
        return false;
    }
    m_open = true;
    return true;
}

void WaveRecorder::stop()
{
    m_input.close();
}

bool WaveRecorder::save(const QString &path)
{
    if (!m_open) {
        m_error = QStringLiteral("There is no recording to save.");
        return false;
    }
    // Stopped first so no bytes arrive while the file is written; on a failed write, the take and
    // m_open stay as they were.
    stop();
    if (!WriteWaveFile(path, kSampleRate, 1, 16, m_take, &m_error))
        return false;
    close();
    return true;
}

void WaveRecorder::close()
{
    stop();
    m_take.clear();
    m_open = false;
}

void WaveRecorder::take(const QByteArray &bytes)
{
    const qint64 room = kMaxBytes - m_take.size();
    if (room <= 0)
        return; // the stop is on its way
    m_take.append(bytes.constData(), std::min<qint64>(bytes.size(), room));
    if (m_take.size() < kMaxBytes)
        return;
    // Not inside the source's own signal: stopping destroys the source.
    QMetaObject::invokeMethod(
        this, [this] { stopBecause(QStringLiteral("The test recording stopped at its limit of one hour.")); },
        Qt::QueuedConnection);
}

void WaveRecorder::stopBecause(const QString &reason)
{
    stop();
    m_error = reason;
    emit stoppedByItself(reason);
}
