#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class SoundRecording;

// One recording source: a sound-card input through the sound module, or any
// byte stream handed in (a test's tone feed, a pipe). Its bytes leave as they
// arrive. Main thread.
class SoundInput : public QObject
{
    Q_OBJECT

public:
    explicit SoundInput(QObject *parent = nullptr);
    ~SoundInput() override;

    // Opens recording device n (0: the desktop's default) for 16-bit mono at
    // the rate and starts it. False, with the reason in errorString(), when
    // there is no such device, it refuses or the sound module can't be loaded.
    bool openDevice(int deviceNumber, int sampleRate);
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
    void recordingStopped(const QString &reason);

    std::unique_ptr<SoundRecording> m_recording;
    QPointer<QIODevice> m_io;
    QString m_error;
};
