/*
 * Builds the frameless audio window from panels made in code, keeps one sample block and an
 * AudioAnalysis, and paints the spectrum, the scope or waterfall, the level bar and the readouts.
 * Blocks come two ways: ModemLink's audioBlockReady feeds analyseModemBlock, and the test panel's
 * captures feed analyseCapturedBlock. Both run ScanAdcData, the scope, a log-power spectrum,
 * ScanFftData and UpdateStatus in a fixed order on m_block. While timAudio runs, it redraws the
 * spectrum and waterfall between blocks and decays the peaks. Through an event filter the window
 * follows a main window, stands at its right edge and moves it left when the screen lacks room.
 */
#include "tfrm_audio.h"

#include "modem_link.h"
#include "my_button.h"
#include "my_label.h"
#include "my_panel.h"
#include "my_progress_bar.h"
#include "sample_block_math.h"
#include "sound_card_test_panel.h"
#include "tfrm_my_msg_dialog.h"
#include "window_identity.h"
#include "window_placement.h"

#include <algorithm>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QSpinBox>

#include <cmath>

namespace {

// The left margin shared by the pictures, the labels and the first control in each panel.
constexpr int kPictureLeft = 6;
constexpr int kToggleSize = 16;
constexpr int kLevelBarWidth = 100;
constexpr int kLevelMarkerWidth = 5;
// The full scale of the level bar and the reference for the dB readouts.
constexpr quint16 kFullScale = 65535;
const QColor kPanelColor(0x18, 0x18, 0x18);
const QColor kFontColor(0xC0, 0xC0, 0xC0);

QFont smallFont()
{
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(10);
    return font;
}

// A level in dB as the readout shows it; a silent level has none.
QString dbText(double db)
{
    // Non-finite values (infinite or NaN) read -INF; others get two decimals, so -6.0206 reads
    // -6.02.
    return std::isfinite(db) ? QString::number(db, 'f', 2) : QStringLiteral("-INF");
}

QString binInfo(qint16 value, qint16 smooth, quint16 bin, quint16 frequency)
{
    // A width of three keeps the columns aligned: binInfo(12, 10, 160, 1500) gives " 12 ( 10)
    // (160 -> 1500)".
    return QString::asprintf("%3d (%3d)  (%3d -> %3d)", int(value), int(smooth), int(bin), int(frequency));
}

// The window's icon: a small spectrum.
QPixmap audioIcon()
{
    QPixmap icon(16, 16);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setPen(QColor(0xFF, 0xFF, 0xFF));
    const int heights[] = {3, 6, 11, 14, 9, 5, 8, 4};
    // Eight bars two pixels apart, from x = 1 to 15, each rising from the bottom row by its entry
    // in heights.
    for (int i = 0; i < 8; ++i)
        painter.drawLine(1 + 2 * i, 15, 1 + 2 * i, 15 - heights[i]);
    return icon;
}

} // namespace

TfrmAudio::TfrmAudio(ModemLink &link, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
    , m_link(link)
{
    setWindowIdentity(*this, "frmAudio", "TfrmAudio");
    setWindowTitle(QStringLiteral("TOVmail - Audio"));
    setFont(smallFont());
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, kPanelColor);
    colours.setColor(QPalette::WindowText, kFontColor);
    setPalette(colours);

    // The profile comes first because the fills below use its background colour.
    SetColorProfile(ctWhite);
    bmpWaterfallLo = QImage(AudioAnalysis::kBins, kScopeHeight, QImage::Format_RGB32);
    bmpWaterfallLo.fill(m_dispColor.Background);

    buildHeader();
    buildSpectrumPanels();
    buildScopePanels();
    buildSettingsRow();
    // The test panel sits below kHeight; the window first takes both, and showLoadedSetup can cut
    // it back to kHeight.
    m_soundCardTest = new SoundCardTestPanel(*this, this);
    m_soundCardTest->move(0, kHeight);
    setFixedWidth(kWidth);
    resize(kWidth, kHeight + m_soundCardTest->height());

    m_spectrumPicture = QImage(AudioAnalysis::kBins, kSpectrumHeight, QImage::Format_RGB32);
    m_spectrumPicture.fill(m_dispColor.Background);
    showPicture(*imgSpectrum, m_spectrumPicture);
    // The scope picture starts as a copy of the blank waterfall.
    m_scopePicture = bmpWaterfallLo;
    showPicture(*imgScope, m_scopePicture);

    m_timAudio.setObjectName(QStringLiteral("timAudio"));
    m_timAudio.setInterval(AudioAnalysis::kTimerMs);
    connect(&m_timAudio, &QTimer::timeout, this, &TfrmAudio::timAudioTimer);
    // Single-shot, so makeRoom runs once, after the last restart.
    m_makeRoom.setSingleShot(true);
    m_makeRoom.setInterval(kMakeRoomDelayMs);
    connect(&m_makeRoom, &QTimer::timeout, this, &TfrmAudio::makeRoom);

    // Bench times from the link land in the two status labels as milliseconds.
    connect(&link, &ModemLink::audioBenchRx, this, [this](qint64 ms) { showBench(*lblBenchRx, ms); });
    connect(&link, &ModemLink::audioBlockReady, this, &TfrmAudio::analyseModemBlock);
    connect(&link, &ModemLink::audioBlockHandled, this,
            [this](qint64 ms) { showBench(*lblBenchCalcDraw, ms); });
}

TfrmAudio::~TfrmAudio() = default;

// --- building ---

TMyPanel *TfrmAudio::addPanel(const char *name, int top, int height)
{
    auto *panel = new TMyPanel(this);
    setWindowIdentity(*panel, name, "TMyPanel");
    // Panels span the full window width; callers choose only the top and the height.
    panel->setGeometry(0, top, kWidth, height);
    panel->setColor(kPanelColor);
    panel->setColorFill(kPanelColor);
    panel->setFontColor(kFontColor);
    panel->setRoundRect(false);
    panel->setBevelOuter(bvNone);
    return panel;
}

TMyButton *TfrmAudio::addToggle(QWidget *parent, const char *name, const QString &caption, const QString &hint,
                                int left, bool down)
{
    auto *button = new TMyButton(parent);
    setWindowIdentity(*button, name, "TMyButton");
    button->setGeometry(left, 2, kToggleSize, kToggleSize);
    button->setCaption(caption);
    button->setToolTip(hint);
    // Toggles latch, and down sets their starting state.
    button->setChecker(true);
    button->setDown(down);
    button->setColor(QColor(0x40, 0x40, 0x40));
    button->setFontColor(kFontColor);
    SetLatchLook(*button, QColor(0x80, 0x80, 0x80), QColor(0xFF, 0xFF, 0xFF));
    button->setTabStop(false);
    return button;
}

QLabel *TfrmAudio::addLabel(QWidget *parent, const char *name, const QRect &geometry, const QString &hint)
{
    auto *label = new QLabel(parent);
    setWindowIdentity(*label, name, "TLabel");
    label->setGeometry(geometry);
    label->setToolTip(hint);
    label->setTextFormat(Qt::PlainText);
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, kFontColor);
    label->setPalette(colours);
    return label;
}

QSpinBox *TfrmAudio::addSpinEdit(QWidget *parent, const char *name, int left, int minimum, int maximum, int value,
                                 const QString &hint)
{
    auto *edit = new QSpinBox(parent);
    setWindowIdentity(*edit, name, "TSpinEdit");
    edit->setGeometry(left, 1, 76, 20);
    edit->setRange(minimum, maximum);
    edit->setValue(value);
    edit->setToolTip(hint);
    return edit;
}

void TfrmAudio::buildHeader()
{
    TMyPanel *header = addPanel("mpnlHeader", 0, 28);
    header->setMove(true);
    header->setPaintBorder({bpBottom});

    auto *icon = new QLabel(header);
    setWindowIdentity(*icon, "imgAudioIcon", "TImage");
    icon->setGeometry(6, 6, 16, 16);
    icon->setPixmap(audioIcon());
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);

    QFont bold = font();
    bold.setPixelSize(14);
    bold.setBold(true);
    // Captions are centred in the 28-pixel header, so a 14-pixel label gets top 7.
    auto addCaption = [&](const char *name, const QString &text, int left, const QFont &captionFont) {
        auto *label = new TMyLabel(header);
        setWindowIdentity(*label, name, "TMyLabel");
        label->setText(text);
        label->setFont(captionFont);
        label->setMove(true);
        QPalette colours = label->palette();
        colours.setColor(QPalette::WindowText, QColor(0xFF, 0xFF, 0xFF));
        label->setPalette(colours);
        label->adjustSize();
        label->move(left, (28 - label->height()) / 2);
        return label;
    };
    TMyLabel *tov = addCaption("mlblMainCap", QStringLiteral("TOV"), 28, bold);
    QFont light = bold;
    light.setBold(false);
    // "mail" starts one pixel past "TOV", so the two read as one name; "Audio Spectrum" follows 12
    // pixels on.
    TMyLabel *mail = addCaption("mlblPrgName", QStringLiteral("mail"), tov->geometry().right() + 1, light);
    addCaption("mlblAudioCap", QStringLiteral("Audio Spectrum"), mail->geometry().right() + 12, font());

    MyButton1 = new TMyButton(header);
    setWindowIdentity(*MyButton1, "MyButton1", "TMyButton");
    MyButton1->setGeometry(kWidth - 24, 5, 18, 18);
    MyButton1->setCaption(QStringLiteral("X"));
    MyButton1->setToolTip(QStringLiteral("Close"));
    MyButton1->setColor(QColor(0x40, 0x40, 0x40));
    MyButton1->setFontColor(kFontColor);
    MyButton1->setTabStop(false);
    connect(MyButton1, &TMyButton::OnClick, this, &TfrmAudio::MyButton1Click);
}

void TfrmAudio::buildSpectrumPanels()
{
    TMyPanel *spectrum = addPanel("mpnlSpectrum", 28, 115);
    // The picture ends three pixels above the panel's bottom, with the axis labels in the 15
    // pixels above it.
    const int top = 115 - kSpectrumHeight - 3;
    const struct
    {
        const char *name;
        const char *text;
        int bin;
    } axis[] = {{"lblAxis600", "600", 64}, {"lblAxis1500", "1500", 160}, {"lblAxis2400", "2400", 256}};
    for (const auto &mark : axis) {
        QLabel *label = addLabel(spectrum, mark.name, QRect(kPictureLeft + mark.bin - 20, top - 15, 40, 13), {});
        label->setText(QString::fromLatin1(mark.text));
        label->setAlignment(Qt::AlignCenter);
    }
    imgSpectrum = addLabel(spectrum, "imgSpectrum", QRect(kPictureLeft, top, AudioAnalysis::kBins, kSpectrumHeight),
                           {});
    imgSpectrum->setProperty("spkClass", QStringLiteral("TImage"));

    MyPanel1 = addPanel("MyPanel1", 143, 20);
    // The filter turns a double-click on this panel into MyPanel1DblClick.
    MyPanel1->installEventFilter(this);
    lblMaxInfo = addLabel(MyPanel1, "lblMaxInfo", QRect(kPictureLeft, 3, 290, 14), QStringLiteral("max frequency info"));
    mbtnHW = addToggle(MyPanel1, "mbtnHW", QStringLiteral("H"), QStringLiteral("toggle hamming window"),
                       kWidth - kPictureLeft - kToggleSize, true);

    TMyPanel *status = addPanel("mpnlStatus", 163, 20);
    // Four toggles 18 pixels apart: W and P start down, D and H start up.
    mbtnScopeWater = addToggle(status, "mbtnScopeWater", QStringLiteral("W"),
                               QStringLiteral("toggle scope / waterfall"), kPictureLeft, true);
    mbtnPeak = addToggle(status, "mbtnPeak", QStringLiteral("P"), QStringLiteral("toggle peak on/off"),
                         kPictureLeft + 18, true);
    mbtnLineDot = addToggle(status, "mbtnLineDot", QStringLiteral("D"), QStringLiteral("toggle peak line / peak dot"),
                            kPictureLeft + 36, false);
    mbtnPeakHold = addToggle(status, "mbtnPeakHold", QStringLiteral("H"), QStringLiteral("toggle peak hold on/off"),
                             kPictureLeft + 54, false);
    // Only P gets a click handler; the other toggles are read by the display steps when those run.
    connect(mbtnPeak, &TMyButton::OnClick, this, &TfrmAudio::mbtnPeakClick);
    lblMinInfo = addLabel(status, "lblMinInfo", QRect(80, 3, 140, 14), QStringLiteral("min frequency info"));
    lblBenchRx = addLabel(status, "lblBenchRx", QRect(222, 3, 50, 14), QStringLiteral("receive data time"));
    lblBenchCalcDraw =
        addLabel(status, "lblBenchCalcDraw", QRect(274, 3, 52, 14), QStringLiteral("calc and draw time"));
}

void TfrmAudio::buildScopePanels()
{
    TMyPanel *waterfall = addPanel("mpnlWaterfall", 183, 192);
    imgScope = addLabel(waterfall, "imgScope", QRect(kPictureLeft, 6, AudioAnalysis::kBins, kScopeHeight), {});
    imgScope->setProperty("spkClass", QStringLiteral("TImage"));

    TMyPanel *level = addPanel("MyPanel2", 375, 20);
    mpbAdcLevel = new TMyProgressBar(level);
    setWindowIdentity(*mpbAdcLevel, "mpbAdcLevel", "TMyProgressBar");
    mpbAdcLevel->setGeometry(kPictureLeft, 4, kLevelBarWidth, 12);
    mpbAdcLevel->setMax(kFullScale);
    mpbAdcLevel->setShowPercent(false);
    mpbAdcLevel->setColorFillBack(QColor(0, 0, 0));
    mpbAdcLevel->setColorFillBar(QColor(0xC0, 0xC0, 0xC0));

    // The marker is a 5-pixel bar kept full (max 1, position 1), and ScanAdcData slides it along
    // the level bar.
    mpbLevelPeak = new TMyProgressBar(level);
    setWindowIdentity(*mpbLevelPeak, "mpbLevelPeak", "TMyProgressBar");
    mpbLevelPeak->setGeometry(kPictureLeft, 4, kLevelMarkerWidth, 12);
    mpbLevelPeak->setBorder(0);
    mpbLevelPeak->setMax(1);
    mpbLevelPeak->setPosition(1);
    mpbLevelPeak->setShowPercent(false);
    mpbLevelPeak->setColorFillBar(QColor(0xFF, 0xFF, 0xFF));

    lblScopeInfo = addLabel(level, "lblScopeInfo", QRect(kPictureLeft + kLevelBarWidth + 6, 3, 208, 14), {});
}

void TfrmAudio::buildSettingsRow()
{
    TMyPanel *row = addPanel("mpnlSettings", 395, 22);
    // sedtF holds tenths of the log gain, so 80 means 8.
    sedtF = addSpinEdit(row, "sedtF", kPictureLeft, 10, 200, 80, QStringLiteral("log gain * 0,1"));
    sedtSpecOutMin = addSpinEdit(row, "sedtSpecOutMin", kPictureLeft + 80, 10, 1000, 120,
                                 QStringLiteral("spectrum paint offset"));
    sedtSpecOutMax = addSpinEdit(row, "sedtSpecOutMax", kPictureLeft + 160, 10, 1000, 140,
                                 QStringLiteral("spectrum paint max"));
    // sedtK, from 0 to 100 percent, goes to ScanFftData as its filter setting.
    sedtK = addSpinEdit(row, "sedtK", kPictureLeft + 240, 0, 100, 70, QStringLiteral("filter in %"));
}

// --- displays ---

void TfrmAudio::showPicture(QLabel &image, const QImage &picture)
{
    image.setPixmap(QPixmap::fromImage(picture));
}

void TfrmAudio::SetColorProfile(TColorType type)
{
    m_dispColor = DisplayColorsOf(type);
}

void TfrmAudio::ScanAdcData(std::span<const qint16> samples, int highestIndex)
{
    m_analysis.ScanAdcData(samples, highestIndex);
    mpbAdcLevel->setPosition(m_analysis.AdcAmpAbs);
    // The analysis turns the peak into an offset from the two widths, and the marker moves
    // relative to the bar's own x.
    const int offset = m_analysis.LevelPeakOffset(mpbAdcLevel->width(), mpbLevelPeak->width());
    mpbLevelPeak->move(mpbAdcLevel->x() + offset, mpbLevelPeak->y());
}

void TfrmAudio::UpdateScope(std::span<const qint16> samples, quint16 scale)
{
    // A fresh picture the size of the label is made each time, so nothing of the last trace
    // remains.
    QImage picture(imgScope->size(), QImage::Format_RGB32);
    PaintScope(picture, samples, scale, m_dispColor);
    m_scopePicture = picture;
    showPicture(*imgScope, m_scopePicture);
}

void TfrmAudio::ScanFftData(std::span<const qint16> spectrum)
{
    m_analysis.ScanFftData(spectrum, sedtK->value());
}

void TfrmAudio::UpdateSpectrum(quint16 OffsetMin, quint16 setMax)
{
    QImage picture(AudioAnalysis::kBins, imgSpectrum->height(), QImage::Format_RGB32);
    PaintSpectrum(picture, m_analysis, OffsetMin, setMax, mbtnPeak->Down(), mbtnLineDot->Down(), m_dispColor);
    // UpdateBrightness runs after painting, with the same bounds and the picture's height.
    m_analysis.UpdateBrightness(OffsetMin, setMax, picture.height());
    m_spectrumPicture = picture;
    showPicture(*imgSpectrum, m_spectrumPicture);
}

void TfrmAudio::UpdateWaterfall(std::span<const quint8> brightness)
{
    // bmpWaterfallLo keeps the history and scrolls in place; the shown picture is a copy of it.
    ScrollWaterfall(bmpWaterfallLo, brightness, m_dispColor);
    m_scopePicture = bmpWaterfallLo;
    showPicture(*imgScope, m_scopePicture);
}

void TfrmAudio::UpdateStatus()
{
    const quint16 peak = m_analysis.AdcAmpAbsPeak.PeakValue;
    // The held peak, not the current level, is shown in three dB scales against 65535.
    lblScopeInfo->setText(QStringLiteral("%1dB / %2dBV / %3dBu")
                              .arg(dbText(RatioToDb(peak, kFullScale)), dbText(RatioToDbV(peak, kFullScale)),
                                   dbText(RatioToDbu(peak, kFullScale))));
    const AudioAnalysis &a = m_analysis;
    lblMinInfo->setText(binInfo(a.FftAmpMin, a.FftAmpMinSmoth, a.FftAmpMinChn, a.FftAmpMinFreq));
    lblMaxInfo->setText(binInfo(a.FftAmpMax, a.FftAmpMaxSmoth, a.FftAmpMaxChn, a.FftAmpMaxFreq));
}

// --- the two analysis orders ---

std::span<qint16> TfrmAudio::audioSamples()
{
    return m_block.aintAdc;
}

void TfrmAudio::analyseModemBlock(const TAudioData &block)
{
    // The block is copied into m_block, and the span below points into it, so the windowing and
    // spectrum steps overwrite the copy, not the link's block.
    m_block = block;
    const std::span<qint16> samples = audioSamples();
    const int highest = kAudioSamples - 1;
    // The level and the scope see the raw samples; the Hamming window, when H is down, comes after
    // them.
    ScanAdcData(samples, highest);
    if (!mbtnScopeWater->Down())
        UpdateScope(samples, kFullScale);
    if (mbtnHW->Down())
        ApplyHammingWindow(samples, highest);
    // The gain is rounded: 85 gives 8.5, which rounds to 8 in the default rounding mode (ties to
    // even).
    SpectrumLogPower(samples, highest, std::nearbyint(sedtF->value() * 0.1L));
    ScanFftData(samples);
    // While timAudio runs, its ticks draw the spectrum rather than each block; this order draws no
    // waterfall at all.
    if (!m_timAudio.isActive())
        UpdateSpectrum(quint16(sedtSpecOutMin->value()), quint16(sedtSpecOutMax->value()));
    UpdateStatus();
}

void TfrmAudio::analyseCapturedBlock(std::span<const qint16> captured)
{
    const std::span<qint16> samples = audioSamples();
    // Copies as many samples as both hold; after a shorter capture the rest of m_block keeps its
    // earlier samples.
    std::copy_n(captured.begin(), std::min(captured.size(), samples.size()), samples.begin());
    const int highest = kAudioSamples - 1;
    // Here the window is always applied, whatever H shows, and before ScanAdcData, so the level
    // and the scope show windowed samples.
    ApplyHammingWindow(samples, highest);
    ScanAdcData(samples, highest);
    if (!mbtnScopeWater->Down())
        UpdateScope(samples, kFullScale);
    // Unlike the modem order, the gain is not rounded, so 85 passes 8.5.
    SpectrumLogPower(samples, highest, sedtF->value() * 0.1L);
    ScanFftData(samples);
    // The spectrum, and the waterfall when W is down, are drawn for each capture whether or not
    // timAudio runs.
    UpdateSpectrum(quint16(sedtSpecOutMin->value()), quint16(sedtSpecOutMax->value()));
    if (mbtnScopeWater->Down())
        UpdateWaterfall(m_analysis.FftPxAmpOut);
    UpdateStatus();
}

void TfrmAudio::analyseTestTone()
{
    constexpr double kToneHz = 1500.0;
    constexpr double kSampleRate = 9600.0;
    constexpr double kAmplitude = 4095.0;
    const std::span<qint16> samples = audioSamples();
    // 1500 Hz at 9600 samples per second repeats every 6.4 samples, and the peak is 4095 / 2,
    // about 2047.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = qint16(kAmplitude * std::sin(2.0 * M_PI * kToneHz * double(i) / kSampleRate) / 2.0);
    const int highest = kAudioSamples - 1;
    ScanAdcData(samples, highest);
    UpdateScope(samples, kFullScale);
    // A magnitude spectrum with no window and no gain, unlike both other orders.
    SpectrumMagnitude(samples, highest);
    ScanFftData(samples);
    UpdateSpectrum(quint16(sedtSpecOutMin->value()), quint16(sedtSpecOutMax->value()));
}

void TfrmAudio::showBench(QLabel &label, qint64 ms)
{
    label.setText(QString::number(ms) + QStringLiteral("ms"));
}

// --- audio display, timer, handlers ---

void TfrmAudio::startAudioDisplay()
{
    // Samples are asked of the link before the timer starts; showing the window docks it through
    // showEvent.
    m_link.startAudioSamples();
    m_timAudio.start();
    if (isHidden())
        show(); // docked as it shows
    m_audioDisplayOn = true;
    emit audioDisplayChanged(true);
}

void TfrmAudio::stopAudioDisplay()
{
    m_link.stopAudioSamples();
    m_timAudio.stop();
    m_audioDisplayOn = false;
    emit audioDisplayChanged(false);
}

void TfrmAudio::timAudioTimer()
{
    // Peaks decay once per tick unless peak hold is down.
    if (!mbtnPeakHold->Down())
        m_analysis.DecayPeaks();
    UpdateSpectrum(quint16(sedtSpecOutMin->value()), quint16(sedtSpecOutMax->value()));
    if (mbtnScopeWater->Down())
        UpdateWaterfall(m_analysis.FftPxAmpOut);
}

void TfrmAudio::MyButton1Click()
{
    // Closing stops the link's samples and the timer when the display is on; hiding alone would
    // leave them running.
    if (m_audioDisplayOn)
        stopAudioDisplay();
    hide();
}

void TfrmAudio::mbtnPeakClick()
{
    // Line/dot and peak hold are usable only while peaks are shown.
    mbtnLineDot->setEnabled(mbtnPeak->Down());
    mbtnPeakHold->setEnabled(mbtnPeak->Down());
}

void TfrmAudio::MyPanel1DblClick()
{
    TfrmMyMsgDialog::MyShowInfo(QString::number(RatioToDb(32767, 65535), 'f', 2));
    TfrmMyMsgDialog::MyShowInfo(QString::number(RatioToDbu(18011, 65535), 'f', 2));
}

// --- docking ---

namespace {

// The screen's free area where the main window stands; empty without a screen.
QRect screenAreaOf(const QWidget &mainWindow)
{
    const QScreen *screen = mainWindow.screen();
    return screen ? screen->availableGeometry() : QRect();
}

} // namespace

void TfrmAudio::placeBeside(const QWidget &mainWindow)
{
    const QRect main = mainWindow.frameGeometry();
    // x + width is one past the main window's right edge, so the two frames touch without
    // overlapping.
    QPoint wanted(main.x() + main.width(), main.y());
    // Only the height is kept on the screen: across, the window never leaves
    // the main window's right edge, so it never covers the main window.
    const QRect area = screenAreaOf(mainWindow);
    if (!area.isEmpty())
        wanted.setY(clampToScreen(wanted, frameGeometry().size(), area).y());
    move(wanted);
}

int TfrmAudio::shortageBeside(const QWidget &mainWindow) const
{
    const QRect area = screenAreaOf(mainWindow);
    if (area.isEmpty())
        return 0;
    const QRect main = mainWindow.frameGeometry();
    // Positive when this window would overhang the screen's right edge: a main window at 1000 that
    // is 800 wide, this window 332 wide and an area 1920 wide from 0 give 212.
    return main.x() + main.width() + frameGeometry().width() - (area.x() + area.width());
}

void TfrmAudio::dockAtMainWindow(QWidget &mainWindow)
{
    const int shortage = shortageBeside(mainWindow);
    if (shortage > 0 && mainWindow.isVisible() && !mainWindow.isMinimized()) {
        // The main window moves left as far as the pair needs; on a screen
        // too narrow for both it stops at the left edge, whole, and this
        // window runs off the right edge rather than over it.
        const QRect main = mainWindow.frameGeometry();
        // Examples: a main window at 1000 that is 212 short, with the area from 0, moves to 788;
        // one at 100 that is 300 short stops at 0; one already left of the area stays where it is.
        const int left = std::max(main.x() - shortage, std::min(main.x(), screenAreaOf(mainWindow).x()));
        // A real move raises the main window's Move event, and followMove then places this window.
        if (left != main.x())
            mainWindow.move(left, main.y());
    }
    // The move docks this window too; without one it docks here.
    placeBeside(mainWindow);
}

void TfrmAudio::followMove()
{
    // Without a followed main window, moves are ignored.
    if (!m_mainWindow)
        return;
    // Placement follows every move at once; because each start restarts m_makeRoom, makeRoom runs
    // only after kMakeRoomDelayMs pass with no further move.
    placeBeside(*m_mainWindow);
    // No room on the right: once the main window has come to rest (a drag
    // by the window system is not fought), it makes room as at the first show.
    if (isVisible() && shortageBeside(*m_mainWindow) > 0)
        m_makeRoom.start();
}

void TfrmAudio::makeRoom()
{
    // The main window may be gone, or this window hidden, by the time the delay ends.
    if (m_mainWindow && isVisible())
        dockAtMainWindow(*m_mainWindow);
}

void TfrmAudio::showEvent(QShowEvent *event)
{
    // Whatever shows the window (the audio display, the way back from the
    // tray or a minimised main window) shows it docked.
    if (m_mainWindow)
        dockAtMainWindow(*m_mainWindow);
    QWidget::showEvent(event);
}

void TfrmAudio::showLoadedSetup(bool readAdw, bool debug)
{
    // Without readAdw, the loaded setup changes nothing here.
    if (!readAdw)
        return;
    // Without the debug switch the window ends above the sound-card test.
    resize(kWidth, debug ? kHeight + m_soundCardTest->height() : kHeight);
    if (!m_mainWindow)
        return;
    // A visible window may push the main window; a hidden one is only placed, so the main window
    // stays put until it shows.
    if (isVisible())
        dockAtMainWindow(*m_mainWindow);
    else
        placeBeside(*m_mainWindow);
}

void TfrmAudio::followMainWindow(QWidget &mainWindow)
{
    // Only one main window is watched at a time.
    if (m_mainWindow)
        m_mainWindow->removeEventFilter(this);
    m_mainWindow = &mainWindow;
    mainWindow.installEventFilter(this);
}

bool TfrmAudio::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == MyPanel1 && event->type() == QEvent::MouseButtonDblClick) {
        MyPanel1DblClick();
        // The double-click is consumed and goes no further.
        return true;
    }
    if (m_mainWindow && watched == m_mainWindow) {
        if (event->type() == QEvent::Move) {
            followMove();
        } else if (event->type() == QEvent::WindowStateChange && isVisible()) {
            // Minimise and restore are mirrored only while this window is visible, so a hidden
            // window stays hidden.
            if (m_mainWindow->isMinimized())
                showMinimized();
            else if (isMinimized())
                showNormal();
        }
    }
    return QWidget::eventFilter(watched, event);
}
