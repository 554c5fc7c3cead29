#pragma once

#include <QAudioDevice>
#include <QAudioFormat>
#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QAudioSource;

// One recording source: a sound-card input through Qt Multimedia, or any
// byte stream handed in (a test's tone feed, a pipe). Its bytes leave as they
// arrive. Main thread.
class SoundInput : public QObject
{
    Q_OBJECT

public:
    explicit SoundInput(QObject *parent = nullptr);
    ~SoundInput() override;

    // The recording devices by number: the desktop's default input first,
    // then the others as the system lists them.
    static QList<QAudioDevice> recordingDevices();
    // The playback devices, numbered the same way.
    static QList<QAudioDevice> playbackDevices();
    // Signed 16-bit mono PCM at the given rate.
    static QAudioFormat monoPcm16(int sampleRate);

    // Opens recording device n in the format and starts it. False, with the
    // reason in errorString(), when there is no such device or it refuses.
    bool openDevice(int deviceNumber, const QAudioFormat &format);
    // Reads the stream (not owned) from now on, dropping what waits in it;
    // it must be open for reading.
    bool openStream(QIODevice *stream);
    void close();
    bool isOpen() const;
    QString errorString() const { return m_error; }

signals:
    void bytesArrived(const QByteArray &bytes);
    // The source stopped by itself (device unplugged, stream ended in error).
    void failed(const QString &reason);

private:
    void attach(QIODevice *io);
    void readAvailable();
    void sourceStateChanged();

    std::unique_ptr<QAudioSource> m_source;
    QPointer<QIODevice> m_io;
    QString m_error;
};
