#include "control_test_helpers.h"
#include "window_waits.h"
#include "link_edits.h"
#include "fake_clock.h"
#include "host_answers.h"
#include "link_transport.h"
#include "modem_link.h"
#include "my_button.h"
#include "my_progress_bar.h"
#include "program_log.h"
#include "sample_block_math.h"
#include "temp_program_folder.h"
#include "tfrm_audio.h"

#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QSignalSpy>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <array>

namespace {

using Block = std::array<qint16, kAudioSamples>;

const QColor kBlack(0, 0, 0);
const QColor kWhite(0xFF, 0xFF, 0xFF);
const QColor kSilver(0xC0, 0xC0, 0xC0);
const QColor kDark(0x80, 0x80, 0x80);

class OpenTransport final : public LinkTransport
{
public:
    bool isOpen() const override { return true; }
    void write(const QByteArray &) override {}
};

Block tone(int hz, qint32 amplitude)
{
    Block block{};
    GenerateSine(block, kAudioSamples - 1, 9600, hz, amplitude);
    return block;
}

Block constant(qint16 value)
{
    Block block;
    block.fill(value);
    return block;
}

QByteArray littleEndian(const Block &block)
{
    QByteArray bytes;
    for (qint16 sample : block) {
        bytes.append(static_cast<char>(sample & 0xFF));
        bytes.append(static_cast<char>((sample >> 8) & 0xFF));
    }
    return bytes;
}

// The audio tool on a modem link in CRC host mode, fed through the receive
// dispatcher as the modem sends its samples on channel 251.
class AudioToolTest : public ::testing::Test
{
protected:
    AudioToolTest()
    {
        QDir(folder.path()).mkpath(QStringLiteral("log"));
        inside(link).setClock(clock);
        inside(link).setSerialTransport(&transport);
        link.setDataMode(dmNormal);
        inside(link).framer().startProtocol();
    }

    // The modem's answers to channel polls, at most 256 bytes each.
    void receiveFromModem(const Block &block)
    {
        const QByteArray bytes = littleEndian(block);
        for (qsizetype at = 0; at < bytes.size(); at += 256) {
            ASSERT_TRUE(inside(link).SendHostmodeFrame(251, true, "G"));
            clock.advanceMs(10);
            const QByteArray answer = dataBody(251, 7, bytes.mid(at, 256));
            inside(link).ProcessKdxRx(inside(link).deviceData().bolCrcHost ? crcAnswer(answer) : answer);
        }
    }

    QImage spectrumShot() { return shot(*audio.imgSpectrum); }
    QImage scopeShot() { return shot(*audio.imgScope); }

    TempProgramFolder folder;
    FakeClock clock;
    ProgramLog log{folder.path(), clock};
    ModemLink link{log};
    OpenTransport transport;
    TfrmAudio audio{link};
};

} // namespace

TEST_F(AudioToolTest, ToneOf1500HzFromTheModemRisesAtTheCentreOfSpectrumAndWaterfall)
{
    for (int block = 0; block < 12; ++block) // the smoothing (70 %) settles
        receiveFromModem(tone(1500, 32767));

    const AudioAnalysis &a = audio.analysis();
    EXPECT_EQ(a.FftAmpMaxChn, 160);
    EXPECT_EQ(a.FftAmpMaxFreq, 1500);
    EXPECT_TRUE(audio.lblMaxInfo->text().endsWith(QStringLiteral("(160 -> 1500)"))) << audio.lblMaxInfo->text().toStdString();
    EXPECT_EQ(audio.lblBenchRx->text(), QStringLiteral("80ms"));
    EXPECT_EQ(audio.lblBenchCalcDraw->text(), QStringLiteral("0ms"));

    // Bars from the bottom edge, silver with "D" up; bins far from the tone
    // lie below the paint offset and draw nothing.
    const QImage spectrum = spectrumShot();
    ASSERT_EQ(spectrum.size(), QSize(320, 90));
    EXPECT_EQ(pixelAt(spectrum, 160, 88), kSilver);
    EXPECT_EQ(pixelAt(spectrum, 160, 40), kSilver);
    EXPECT_EQ(pixelAt(spectrum, 100, 88), kBlack);
    EXPECT_EQ(pixelAt(spectrum, 200, 60), kBlack);

    // "W" is down: the timer moves the waterfall; the tone's bin is bright.
    audio.timAudioTimer();
    const QImage waterfall = scopeShot();
    EXPECT_EQ(pixelAt(waterfall, 160, 0), kWhite);
    EXPECT_EQ(pixelAt(waterfall, 100, 0), rgb(32, 32, 32));
    EXPECT_EQ(pixelAt(waterfall, 160, 1), kBlack);
}

TEST_F(AudioToolTest, SpectrumMarksStandEvery100HzAroundTheCentre)
{
    audio.UpdateSpectrum(120, 140);
    const QImage spectrum = spectrumShot();
    // Centre: solid white 3 px wide to y = 14, then dotted white.
    for (int x : {159, 160, 161})
        EXPECT_EQ(pixelAt(spectrum, x, 14), kWhite) << x;
    EXPECT_EQ(pixelAt(spectrum, 162, 14), kBlack);
    EXPECT_EQ(pixelAt(spectrum, 160, 40), kWhite);
    EXPECT_EQ(pixelAt(spectrum, 160, 41), kBlack);
    // 100 Hz: a short silver mark, 11 px off the centre.
    EXPECT_EQ(pixelAt(spectrum, 149, 7), kSilver);
    EXPECT_EQ(pixelAt(spectrum, 171, 8), kBlack);
    // 600 Hz and 2400 Hz: white marks, then dotted silver lines down.
    EXPECT_EQ(pixelAt(spectrum, 64, 11), kWhite);
    EXPECT_EQ(pixelAt(spectrum, 256, 11), kWhite);
    EXPECT_EQ(pixelAt(spectrum, 256, 50), kSilver);
    EXPECT_EQ(pixelAt(spectrum, 256, 51), kBlack);
}

TEST_F(AudioToolTest, ScopeScalesFullScaleToThreePixelsFromTheEdges)
{
    audio.mbtnScopeWater->setDown(false);
    struct Case
    {
        const char *name;
        qint16 sample;
        quint16 scale;
        int y;
    };
    const Case cases[] = {
        {"positive full scale", 32767, 65535, 3},
        {"negative full scale", -32768, 65535, 177},
        {"half scale", 16384, 65535, 46},
        {"half of a halved scale", 16383, 32767, 3},
        {"silence on the middle line", 0, 65535, 90},
    };
    for (const Case &c : cases) {
        const Block block = constant(c.sample);
        audio.UpdateScope(block, c.scale);
        const QImage scope = scopeShot();
        EXPECT_EQ(pixelAt(scope, 120, c.y), kWhite) << c.name;
        EXPECT_EQ(pixelAt(scope, 120, c.y - 2), c.y - 2 == 70 || c.y - 2 == 110 ? kDark : kBlack) << c.name;
    }
    // Guides: 20 px above and below the middle, and every 50 samples.
    const QImage scope = scopeShot();
    EXPECT_EQ(pixelAt(scope, 30, 70), kDark);
    EXPECT_EQ(pixelAt(scope, 30, 110), kDark);
    EXPECT_EQ(pixelAt(scope, 50, 20), kDark);
    EXPECT_EQ(pixelAt(scope, 51, 20), kBlack);
}

TEST_F(AudioToolTest, ModemBlocksDrawTheScopeOnlyWithScopeSelected)
{
    audio.mbtnScopeWater->setDown(false);
    receiveFromModem(constant(32767));
    EXPECT_EQ(pixelAt(scopeShot(), 120, 3), kWhite);

    audio.mbtnScopeWater->setDown(true);
    receiveFromModem(constant(-32768));
    const QImage unchanged = scopeShot();
    EXPECT_EQ(pixelAt(unchanged, 120, 3), kWhite);
    EXPECT_EQ(pixelAt(unchanged, 120, 177), kBlack);
}

TEST_F(AudioToolTest, LevelReadsSilenceAndFullScale)
{
    receiveFromModem(constant(0));
    EXPECT_EQ(audio.analysis().AdcAmpMin, -1);
    EXPECT_EQ(audio.analysis().AdcAmpMax, 1);
    EXPECT_EQ(audio.analysis().AdcAmpAbs, 2);
    EXPECT_EQ(audio.lblScopeInfo->text(), QStringLiteral("-45.15dB / -90.31dBV / -88.09dBu"));
    EXPECT_EQ(audio.mpbAdcLevel->Position(), 2);
    EXPECT_EQ(audio.mpbLevelPeak->x(), audio.mpbAdcLevel->x());

    Block full = constant(32767);
    full[7] = -32768;
    receiveFromModem(full);
    EXPECT_EQ(audio.analysis().AdcAmpAbs, 65535);
    EXPECT_EQ(audio.lblScopeInfo->text(), QStringLiteral("0.00dB / 0.00dBV / 2.22dBu"));
    EXPECT_EQ(audio.mpbLevelPeak->x(), audio.mpbAdcLevel->x() + 95);

    // A block at -32768 throughout is still full scale, not zero.
    receiveFromModem(constant(-32768));
    EXPECT_EQ(audio.analysis().AdcAmpAbs, 65535);
}

TEST_F(AudioToolTest, PeaksHoldWhileHoldIsDownAndFallAfterTheirTicks)
{
    AudioAnalysis &a = audio.analysis();
    a.FftChn[5] = {100, 1};
    a.FftChn[6] = {10, 0};
    a.AdcAmpAbsPeak = {1000, 1};

    audio.mbtnPeakHold->setDown(true);
    audio.timAudioTimer();
    EXPECT_EQ(a.FftChn[5].PeakValue, 100);
    EXPECT_EQ(a.AdcAmpAbsPeak.PeakValue, 1000);

    audio.mbtnPeakHold->setDown(false);
    audio.timAudioTimer(); // the last tick runs out, then the fall starts
    EXPECT_EQ(a.FftChn[5].PeakValue, 98);
    EXPECT_EQ(a.FftChn[6].PeakValue, 9);
    EXPECT_EQ(a.AdcAmpAbsPeak.PeakValue, 500);
    audio.timAudioTimer();
    EXPECT_EQ(a.AdcAmpAbsPeak.PeakValue, 499);
}

TEST_F(AudioToolTest, WaterfallMovesDownOneRowPerUpdate)
{
    std::array<quint8, 320> first{};
    first[10] = 255;
    first[11] = 100;
    std::array<quint8, 320> second{};
    audio.UpdateWaterfall(first);
    audio.UpdateWaterfall(second);
    const QImage waterfall = scopeShot();
    EXPECT_EQ(pixelAt(waterfall, 10, 1), kWhite);
    EXPECT_EQ(pixelAt(waterfall, 11, 1), rgb(132, 132, 132));
    EXPECT_EQ(pixelAt(waterfall, 10, 0), rgb(32, 32, 32));
    EXPECT_EQ(pixelAt(waterfall, 10, 2), kBlack);
}

TEST_F(AudioToolTest, AudioDisplayButtonAndCloseButton)
{
    QSignalSpy changes(&audio, &TfrmAudio::audioDisplayChanged);
    link.setReadAdw(true);
    editDevice(link, [&](TDeviceData &d) { d.bytKdxTyp = 7; }); // LX-3100, a level-4 model
    inside(link).dispatcher().audioAnswer("pending");
    audio.startAudioDisplay();
    ASSERT_FALSE(inside(link).queues().commandLines().isEmpty());
    EXPECT_TRUE(inside(link).queues().commandLines().last().endsWith("@S1"));
    EXPECT_TRUE(inside(link).dispatcher().pendingAudio().isEmpty());
    EXPECT_TRUE(audio.timAudio().isActive());
    EXPECT_TRUE(audio.isVisible());

    // While the timer runs, blocks leave the spectrum to it.
    const QImage before = audio.spectrumPicture();
    receiveFromModem(tone(1500, 32767));
    EXPECT_EQ(audio.spectrumPicture(), before);

    audio.MyButton1Click();
    EXPECT_TRUE(inside(link).queues().commandLines().last().endsWith("@S0"));
    EXPECT_FALSE(audio.timAudio().isActive());
    EXPECT_FALSE(audio.isVisible());
    ASSERT_EQ(changes.size(), 2);
    EXPECT_EQ(changes[1][0].toBool(), false);
}

TEST_F(AudioToolTest, PeakButtonEnablesLineDotAndHold)
{
    audio.mbtnPeak->Click();
    EXPECT_FALSE(audio.mbtnPeak->Down());
    EXPECT_FALSE(audio.mbtnLineDot->isEnabled());
    EXPECT_FALSE(audio.mbtnPeakHold->isEnabled());
    audio.mbtnPeak->Click();
    EXPECT_TRUE(audio.mbtnLineDot->isEnabled());
    EXPECT_TRUE(audio.mbtnPeakHold->isEnabled());
}

TEST_F(AudioToolTest, WindowFollowsTheMainWindow)
{
    QWidget mainWindow;
    mainWindow.setGeometry(100, 50, 400, 300);
    mainWindow.show();
    audio.followMainWindow(mainWindow);
    // Where the screen has room on the right (the test screen is 800 x 600).
    mainWindow.move(50, 80);
    const QRect frame = mainWindow.frameGeometry();
    EXPECT_EQ(audio.pos(), QPoint(frame.x() + frame.width(), frame.y()));
}

// Without room on the right the window stays at the main window's right edge
// and never covers it; shown, it has the main window make room once its moves
// have come to rest, as far as the screen allows.
TEST_F(AudioToolTest, WithoutRoomOnTheRightTheMainWindowMakesRoomAndIsNeverCovered)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case
    {
        const char *name;
        int mainWidth;
        bool roomForBoth;
    };
    const Case cases[] = {
        {"room for both", 300, true},
        {"screen too narrow for both", screen.width() - 100, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget mainWindow(nullptr, Qt::FramelessWindowHint); // as the program's own
        mainWindow.setGeometry(screen.left(), 50, c.mainWidth, 300);
        mainWindow.show();
        audio.followMainWindow(mainWindow);
        audio.resize(TfrmAudio::kWidth, TfrmAudio::kHeight);
        audio.show();
        // Where the main window ends up: the pair at the screen's right edge, or the main window at its left.
        const int settledLeft = c.roomForBoth ? screen.right() + 1 - c.mainWidth - audio.frameGeometry().width()
                                              : screen.left();

        mainWindow.move(screen.right() + 1 - c.mainWidth, 80);
        EXPECT_EQ(audio.frameGeometry().topLeft(), QPoint(mainWindow.frameGeometry().right() + 1, 80));
        EXPECT_EQ(mainWindow.frameGeometry().left(), screen.right() + 1 - c.mainWidth) << "not while it moves";
        ASSERT_TRUE(waitUntil([&] { return mainWindow.frameGeometry().left() == settledLeft; }, 5000))
            << mainWindow.frameGeometry().left();
        EXPECT_EQ(audio.frameGeometry().topLeft(), QPoint(mainWindow.frameGeometry().right() + 1, 80));
        EXPECT_FALSE(audio.frameGeometry().intersects(mainWindow.frameGeometry()));
        EXPECT_TRUE(screen.contains(mainWindow.frameGeometry()));
        audio.hide();
    }
}

// Low on the screen, the window rises as far as it must; it stays beside the main window.
TEST_F(AudioToolTest, TheWindowKeepsToTheScreensHeight)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget mainWindow(nullptr, Qt::FramelessWindowHint);
    mainWindow.setGeometry(screen.left(), screen.bottom() - 200, 200, 100);
    mainWindow.show();
    audio.followMainWindow(mainWindow);
    audio.resize(TfrmAudio::kWidth, TfrmAudio::kHeight);
    mainWindow.move(screen.left() + 10, screen.bottom() - 150);
    EXPECT_EQ(audio.frameGeometry().left(), mainWindow.frameGeometry().right() + 1);
    EXPECT_EQ(audio.frameGeometry().bottom(), screen.bottom());
}

TEST_F(AudioToolTest, TestToneOfTheDebugPanelPeaksAt1500Hz)
{
    audio.analyseTestTone();

    const AudioAnalysis &a = audio.analysis();
    EXPECT_EQ(a.FftAmpMaxChn, 160);
    EXPECT_EQ(a.FftAmpMaxFreq, 1500);
}
