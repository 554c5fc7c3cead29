#pragma once

#include "sound_input.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <QTimer>

#include <span>

// Complete little-endian byte pairs into consecutive samples; once the last
// slot is reached, further pairs overwrite it. Returns the number of pairs.
int BytesToSamples(QByteArrayView bytes, std::span<qint16> samples);

// The recording device of the sound-card test: 16-bit mono at 11025 samples
// a second, recorded one buffer at a time. A buffer is handed back by a
// signal, never waited for: the main thread goes on meanwhile.
class WaveIn : public QObject
{
    Q_OBJECT

public:
    static constexpr int kSampleRate = 11025;
    // About ten buffers' time: a device that delivers nothing by then is stuck.
    static constexpr int kBufferTimeoutMs = 1000;

    explicit WaveIn(QObject *parent = nullptr);

    // Opens and starts recording device n (0: the default input). False, with
    // the reason in errorString(), when it can't be had.
    bool OpenWaveIn(int deviceNumber);
    // Records from the stream (not owned) in place of a device.
    bool OpenWaveInStream(QIODevice *stream);
    void CloseWaveIn();
    bool isOpen() const { return m_input.isOpen(); }
    QString errorString() const { return m_input.errorString(); }

    // Records highestIndex + 1 bytes into a cleared buffer. With no device
    // open the cleared buffer comes back at once (a silent block); a device
    // that stays silent for kBufferTimeoutMs hands back what it gave, the
    // rest silent. False, and nothing started, while a buffer is recording.
    bool RecordWaveBuffer(int highestIndex);
    bool isRecording() const { return m_recording; }

signals:
    // complete is false when the device was closed or the time ran out.
    void bufferRecorded(const QByteArray &buffer, bool complete);

private:
    void take(const QByteArray &bytes);
    void finish(bool complete);

    SoundInput m_input;
    QByteArray m_buffer;
    qsizetype m_filled = 0;
    bool m_recording = false;
    QTimer m_timeout;
};
