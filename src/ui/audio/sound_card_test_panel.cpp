/*
 * The panel's buttons, both check boxes, the slider and the 100 ms timer all lead to capture(),
 * which opens the recording input on first need and asks WaveIn for one buffer. WaveIn's
 * bufferRecorded signal brings the bytes back to bufferRecorded, which turns them into samples,
 * may overwrite them with a sine at the slider's frequency, and hands them to the owning TfrmAudio
 * for analysis. The R, S and Save buttons drive WaveRecorder, and its errors and self-stops reach
 * the log through showMessage.
 */
#include "sound_card_test_panel.h"

#include "modem_link.h"
#include "program_folder.h"
#include "sample_block_math.h"
#include "sound_device_info.h"
#include "sound_module.h"
#include "tfrm_audio.h"
#include "window_identity.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>

#include <algorithm>
#include <array>

namespace {

// The slider runs from 0 to this many hertz for the test sine; kTestToneHz is where it starts.
constexpr int kTestToneMaxHz = 3000;
constexpr int kTestToneHz = 1500;
// Full qint16 scale, the largest sample the test sine can reach.
constexpr qint32 kTestToneAmplitude = 32767;

} // namespace

SoundCardTestPanel::SoundCardTestPanel(TfrmAudio &audio, QWidget *parent)
    : QWidget(parent)
    , m_audio(audio)
{
    setWindowIdentity(*this, "pnlSoundCard", "TPanel");
    buildControls();
    m_timer1.setObjectName(QStringLiteral("Timer1"));
    m_timer1.setInterval(kTimerMs);
    // Each tick asks for a capture; capture() drops ticks that come while a buffer is still
    // recording.
    connect(&m_timer1, &QTimer::timeout, this, &SoundCardTestPanel::capture);
    connect(&m_waveIn, &WaveIn::bufferRecorded, this, &SoundCardTestPanel::bufferRecorded);
    // A recording that ends by itself reports its reason in the log.
    connect(&m_recorder, &WaveRecorder::stoppedByItself, this, &SoundCardTestPanel::showMessage);
}

void SoundCardTestPanel::buildControls()
{
    auto addButton = [this](const char *name, const QString &caption, const QRect &geometry) {
        auto *button = new QPushButton(caption, this);
        setWindowIdentity(*button, name, "TButton");
        button->setGeometry(geometry);
        return button;
    };
    auto addCheckBox = [this](const char *name, const QString &caption, const QRect &geometry) {
        auto *box = new QCheckBox(caption, this);
        setWindowIdentity(*box, name, "TCheckBox");
        box->setGeometry(geometry);
        // Both boxes share one handler, so clicking Test sine also starts or stops the timers as
        // CheckBox1 stands, and triggers a capture.
        connect(box, &QCheckBox::clicked, this, &SoundCardTestPanel::CheckBox1Click);
        return box;
    };
    Button1 = addButton("Button1", QStringLiteral("Capture"), QRect(6, 4, 70, 22));
    connect(Button1, &QPushButton::clicked, this, &SoundCardTestPanel::Button1Click);
    CheckBox1 = addCheckBox("CheckBox1", QStringLiteral("Repeat"), QRect(82, 4, 70, 22));
    CheckBox2 = addCheckBox("CheckBox2", QStringLiteral("Test sine"), QRect(152, 4, 80, 22));

    TrackBar1 = new QSlider(Qt::Horizontal, this);
    setWindowIdentity(*TrackBar1, "TrackBar1", "TTrackBar");
    TrackBar1->setGeometry(6, 30, 320, 20);
    TrackBar1->setRange(0, kTestToneMaxHz);
    TrackBar1->setValue(kTestToneHz);
    // Every slider move also triggers a capture, so a new test frequency shows without waiting for
    // the timer.
    connect(TrackBar1, &QSlider::valueChanged, this, &SoundCardTestPanel::capture);

    btnReadInfo = addButton("btnReadInfo", QStringLiteral("Info"), QRect(6, 54, 70, 22));
    connect(btnReadInfo, &QPushButton::clicked, this, &SoundCardTestPanel::btnReadInfoClick);
    btnRec = addButton("btnRec", QStringLiteral("R"), QRect(82, 54, 30, 22));
    connect(btnRec, &QPushButton::clicked, this, &SoundCardTestPanel::btnRecClick);
    btnStop = addButton("btnStop", QStringLiteral("S"), QRect(116, 54, 30, 22));
    connect(btnStop, &QPushButton::clicked, this, &SoundCardTestPanel::btnStopClick);
    btnSave = addButton("btnSave", QStringLiteral("Save"), QRect(150, 54, 60, 22));
    connect(btnSave, &QPushButton::clicked, this, &SoundCardTestPanel::btnSaveClick);

    memLog = new QPlainTextEdit(this);
    setWindowIdentity(*memLog, "memLog", "TMemo");
    memLog->setGeometry(6, 80, 320, 140);
    memLog->setReadOnly(true);
    memLog->setUndoRedoEnabled(false);
    // 226 covers the log, which ends at 80 + 140 = 220.
    resize(TfrmAudio::kWidth, 226);
}

void SoundCardTestPanel::setCaptureStream(QIODevice *stream)
{
    if (!m_waveIn.OpenWaveInStream(stream))
        showMessage(m_waveIn.errorString());
}

void SoundCardTestPanel::setRecordStream(QIODevice *stream)
{
    m_recorder.setStream(stream);
}

QString SoundCardTestPanel::testRecordingPath() const
{
    return programFolder() + QStringLiteral("/test.wav");
}

QStringList SoundCardTestPanel::logLines() const
{
    // Blank lines are dropped, so a trailing newline leaves no empty entry.
    QStringList lines = memLog->toPlainText().split(QLatin1Char('\n'));
    lines.removeAll(QString());
    return lines;
}

void SoundCardTestPanel::showMessage(const QString &text)
{
    const QStringList lines = logLines();
    // A message equal to the log's last line is not added again, so the timeout notice that each
    // 100 ms capture can raise shows once until another message comes between.
    if (lines.isEmpty() || lines.last() != text)
        memLog->appendPlainText(text);
}

// --- capture ---

void SoundCardTestPanel::Button1Click()
{
    capture();
}

void SoundCardTestPanel::CheckBox1Click()
{
    // The timers follow CheckBox1 whichever box was clicked; the audio tool's own timAudio starts
    // and stops with them, so its displays refresh while captures repeat.
    const bool repeat = CheckBox1->isChecked();
    if (repeat) {
        m_audio.timAudio().start();
        m_timer1.start();
    } else {
        m_audio.timAudio().stop();
        m_timer1.stop();
    }
    capture();
}

// The device is opened when the first capture asks for it, not at start: an
// open input would keep the PC's microphone in use all the time.
void SoundCardTestPanel::capture()
{
    // Returning drops the request rather than queueing it, so the timer never builds a backlog.
    if (m_waveIn.isRecording())
        return; // one capture at a time
    // A failed open still lets the capture go ahead; the message tells the user it will show
    // silence.
    if (!m_waveIn.isOpen() && !m_waveIn.OpenWaveIn(0))
        showMessage(m_waveIn.errorString() + QStringLiteral(" The capture shows silence."));
    // 2047 is kCaptureBytes - 1, the same highest index that GenerateSine gets for the 2048-entry
    // sample array.
    m_waveIn.RecordWaveBuffer(kCaptureBytes - 1);
}

void SoundCardTestPanel::bufferRecorded(const QByteArray &buffer, bool complete)
{
    // An incomplete buffer from an open input means the timeout ran out; with no open input, the
    // failed open was already reported.
    if (!complete && m_waveIn.isOpen())
        showMessage(QStringLiteral("No sound came from the recording device within %1 ms.")
                        .arg(WaveIn::kBufferTimeoutMs));
    // Zero-initialised, so any samples that BytesToSamples does not write stay silent.
    std::array<qint16, kCaptureBytes> samples{};
    BytesToSamples(buffer, samples);
    // The sine overwrites what was captured, at the slider's current frequency.
    if (CheckBox2->isChecked())
        GenerateSine(samples, kCaptureBytes - 1, WaveIn::kSampleRate, TrackBar1->value(), kTestToneAmplitude);
    m_audio.analyseCapturedBlock(samples);
}

// --- device listing and test recording ---

void SoundCardTestPanel::btnReadInfoClick()
{
    QString error;
    SoundSystem *sound = SoundModule::system(&error);
    // When the sound module can't be loaded, its reason replaces the whole log.
    if (!sound) {
        memLog->setPlainText(error);
        return;
    }
    QStringList lines;
    ReadWaveOutInfo(*sound, lines);
    ReadWaveInInfo(*sound, lines);
    // The listing replaces the log's contents rather than adding to it.
    memLog->setPlainText(lines.join(QLatin1Char('\n')));
}

void SoundCardTestPanel::btnRecClick()
{
    if (!m_recorder.record())
        showMessage(m_recorder.errorString());
}

void SoundCardTestPanel::btnStopClick()
{
    m_recorder.stop();
}

void SoundCardTestPanel::btnSaveClick()
{
    if (m_recorder.save(testRecordingPath()))
        showMessage(QStringLiteral("Test recording saved to %1").arg(testRecordingPath()));
    else
        showMessage(m_recorder.errorString());
}
