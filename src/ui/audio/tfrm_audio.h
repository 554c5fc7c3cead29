#pragma once

#include "audio_analysis.h"
#include "audio_data.h"
#include "audio_pictures.h"

#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <span>

class ModemLink;
class QLabel;
class QSpinBox;
class SoundCardTestPanel;
class TMyButton;
class TMyLabel;
class TMyPanel;
class TMyProgressBar;

// The audio tool: a narrow borderless window beside the main window that
// shows the modem's audio samples (channel 251) as a level bar with a held
// peak, a scope or a waterfall, and a 320-bin spectrum (0 to 3000 Hz) with
// smoothing and peak hold. The receive dispatcher's blocks drive it; its
// 100 ms timer lets the peaks fall and moves the waterfall. Below its visible
// height lie the sound-card test controls. Main thread.
class TfrmAudio : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kWidth = 332;
    static constexpr int kHeight = 425; // without the sound-card test controls
    // After the main window's last move, the pause before it makes room.
    static constexpr int kMakeRoomDelayMs = 250;
    static constexpr int kSpectrumHeight = 90;
    static constexpr int kScopeHeight = 180;

    explicit TfrmAudio(ModemLink &link, QWidget *parent = nullptr);
    ~TfrmAudio() override;

    // --- the displays, called by the receive path and the test capture ---
    void ScanAdcData(std::span<const qint16> samples, int highestIndex);
    void UpdateScope(std::span<const qint16> samples, quint16 scale);
    void ScanFftData(std::span<const qint16> spectrum);
    void UpdateSpectrum(quint16 OffsetMin, quint16 setMax);
    void UpdateWaterfall(std::span<const quint8> brightness);
    void UpdateStatus();
    void SetColorProfile(TColorType type);

    // A block of the modem's samples has arrived: the analysis in the
    // receive path's order.
    void analyseModemBlock(const TAudioData &block);
    // A captured block (its first kAudioSamples samples): the analysis in the
    // test capture's order.
    void analyseCapturedBlock(std::span<const qint16> captured);
    // A 1500 Hz test tone (peaks ±2047 at 9600 samples per second) as the
    // block, through A/D scan, scope, spectrum magnitude and spectrum.
    void analyseTestTone();

    // The main window's audio-display button: down has the link start the
    // modem's samples, starts timAudio and shows the window; up has the link
    // stop them and stops timAudio.
    void startAudioDisplay();
    void stopAudioDisplay();
    bool audioDisplayOn() const { return m_audioDisplayOn; }

    // Keeps the window at the main window's right edge whenever that moves,
    // and minimised and restored with it. Where the screen has no room
    // there, the main window moves left, as when the window shows.
    void followMainWindow(QWidget &mainWindow);
    // At the main window's right edge, its top at the main window's (as far
    // as the screen's height allows); never over the main window.
    void placeBeside(const QWidget &mainWindow);
    // Beside the main window, which first moves left as far as the screen
    // needs for both (to the screen's left edge at most).
    void dockAtMainWindow(QWidget &mainWindow);
    // A settings load: with the audio display offered ([PRG] ReadAdw) the
    // window docks at the main window, 425 high without the debug switch
    // (the sound-card test lies below) and with the test shown with it.
    void showLoadedSetup(bool readAdw, bool debug);

    // --- handlers, also called by tests ---
    void MyButton1Click();   // close
    void mbtnPeakClick();    // "P"
    void MyPanel1DblClick(); // the two reference levels
    void timAudioTimer();

    // --- state ---
    AudioAnalysis &analysis() { return m_analysis; }
    // The block last analysed.
    const TAudioData &audioBlock() const { return m_block; }
    const TDisplayColor &dispColor() const { return m_dispColor; }
    QTimer &timAudio() { return m_timAudio; }
    ModemLink &link() { return m_link; }
    SoundCardTestPanel &soundCardTest() { return *m_soundCardTest; }
    // The pictures as last copied to the window.
    QImage spectrumPicture() const { return m_spectrumPicture; }
    QImage scopePicture() const { return m_scopePicture; }
    const QImage &waterfallPicture() const { return bmpWaterfallLo; }

    TMyButton *mbtnScopeWater = nullptr;
    TMyButton *mbtnHW = nullptr;
    TMyButton *mbtnPeak = nullptr;
    TMyButton *mbtnLineDot = nullptr;
    TMyButton *mbtnPeakHold = nullptr;
    TMyButton *MyButton1 = nullptr;
    QSpinBox *sedtF = nullptr;
    QSpinBox *sedtSpecOutMin = nullptr;
    QSpinBox *sedtSpecOutMax = nullptr;
    QSpinBox *sedtK = nullptr;
    QLabel *imgSpectrum = nullptr;
    QLabel *imgScope = nullptr;
    QLabel *lblMaxInfo = nullptr;
    QLabel *lblMinInfo = nullptr;
    QLabel *lblBenchRx = nullptr;
    QLabel *lblBenchCalcDraw = nullptr;
    QLabel *lblScopeInfo = nullptr;
    TMyProgressBar *mpbAdcLevel = nullptr;
    TMyProgressBar *mpbLevelPeak = nullptr;

signals:
    // The audio display went on or off (the main window's button follows).
    void audioDisplayChanged(bool on);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildHeader();
    void buildSpectrumPanels();
    void buildScopePanels();
    void buildSettingsRow();
    TMyPanel *addPanel(const char *name, int top, int height);
    TMyButton *addToggle(QWidget *parent, const char *name, const QString &caption, const QString &hint, int left,
                         bool down);
    QLabel *addLabel(QWidget *parent, const char *name, const QRect &geometry, const QString &hint);
    QSpinBox *addSpinEdit(QWidget *parent, const char *name, int left, int minimum, int maximum, int value,
                          const QString &hint);
    void showPicture(QLabel &image, const QImage &picture);
    std::span<qint16> audioSamples();
    void showBench(QLabel &label, qint64 ms);
    // How far the main window's right edge leaves too little room for this
    // window on its screen; 0 or less where it fits.
    int shortageBeside(const QWidget &mainWindow) const;
    void followMove();
    void makeRoom();

    ModemLink &m_link;
    AudioAnalysis m_analysis;
    TAudioData m_block; // the block under analysis; the window works on its own copy
    TDisplayColor m_dispColor;
    QImage bmpWaterfallLo;
    QImage m_spectrumPicture;
    QImage m_scopePicture;
    QTimer m_timAudio;
    QTimer m_makeRoom; // the main window's moves have come to rest
    bool m_audioDisplayOn = false;
    QPointer<QWidget> m_mainWindow;
    TMyPanel *MyPanel1 = nullptr;
    SoundCardTestPanel *m_soundCardTest = nullptr;
};
