#pragma once

#include "sound_input.h"

#include <QByteArray>
#include <QIODevice>
#include <QObject>
#include <QPointer>
#include <QString>

// The sound-card test recording: 16-bit mono at 9600 samples a second from
// the default recording device (or a stream handed in), kept in memory until
// it is saved as a wave file. A take is open from the first record until it
// is saved or closed; stopping and recording again add to the same take.
class WaveRecorder : public QObject
{
    Q_OBJECT

public:
    static constexpr int kSampleRate = 9600;
    // An hour: far beyond a level test, and the take stays a few MB of memory.
    static constexpr qint64 kMaxBytes = 3600LL * kSampleRate * 2;

    explicit WaveRecorder(QObject *parent = nullptr);

    // Records from this stream (not owned) in place of a device; null: the device.
    void setStream(QIODevice *stream) { m_stream = stream; }

    // Starts or resumes recording. False, with the reason, when no source can be opened.
    bool record();
    void stop();
    // Writes the take to the file, then closes it. False, with the reason,
    // when no take is open or the file can't be written (the take stays open).
    bool save(const QString &path);
    void close();

    bool isOpen() const { return m_open; }
    bool isRecording() const { return m_input.isOpen(); }
    const QByteArray &recorded() const { return m_take; }
    QString errorString() const { return m_error; }

signals:
    // The recording stopped by itself: the source failed or the take is full.
    void stoppedByItself(const QString &reason);

private:
    void take(const QByteArray &bytes);
    void stopBecause(const QString &reason);

    SoundInput m_input;
    QPointer<QIODevice> m_stream;
    QByteArray m_take;
    bool m_open = false;
    QString m_error;
};
