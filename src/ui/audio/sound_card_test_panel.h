#pragma once

#include "wave_in.h"
#include "wave_recorder.h"

#include <QTimer>
#include <QWidget>

class QCheckBox;
class QIODevice;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class TfrmAudio;

// The audio tool's sound-card test controls, below its visible height: a
// single-buffer capture from the recording device through the tool's
// displays (optionally replaced by a test sine), repeated every 100 ms while
// CheckBox1 is checked; the list of the sound devices; and a test recording
// saved as test.wav in the program folder. Messages about the sound card go
// to memLog. Main thread.
class SoundCardTestPanel : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kCaptureBytes = 2048;
    static constexpr int kTimerMs = 100;

    SoundCardTestPanel(TfrmAudio &audio, QWidget *parent);

    // Capture and recording read these streams (not owned) in place of the
    // sound card: a test's tone feed.
    void setCaptureStream(QIODevice *stream);
    void setRecordStream(QIODevice *stream);

    WaveIn &waveIn() { return m_waveIn; }
    WaveRecorder &recorder() { return m_recorder; }
    QTimer &timer1() { return m_timer1; }
    QString testRecordingPath() const;
    QStringList logLines() const;

    // --- handlers, also called by tests ---
    void Button1Click();     // one capture
    void CheckBox1Click();   // shared by CheckBox1 and CheckBox2
    void btnReadInfoClick(); // the device listing
    void btnRecClick();
    void btnStopClick();
    void btnSaveClick();

    QPushButton *Button1 = nullptr;
    QCheckBox *CheckBox1 = nullptr;
    QCheckBox *CheckBox2 = nullptr;
    QSlider *TrackBar1 = nullptr;
    QPushButton *btnReadInfo = nullptr;
    QPushButton *btnRec = nullptr;
    QPushButton *btnStop = nullptr;
    QPushButton *btnSave = nullptr;
    QPlainTextEdit *memLog = nullptr;

private:
    void buildControls();
    void capture();
    void bufferRecorded(const QByteArray &buffer, bool complete);
    void showMessage(const QString &text);

    TfrmAudio &m_audio;
    WaveIn m_waveIn;
    WaveRecorder m_recorder;
    QTimer m_timer1;
};
