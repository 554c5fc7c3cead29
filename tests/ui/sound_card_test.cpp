/*
 * Checks the pieces behind the sound card test window: turning captured bytes into samples,
 * writing WAV files that Python's wave module reads back, the WaveIn buffer that fills from a
 * capture stream, the device listing text, and the panel's capture, record, save and info buttons.
 * ToneFeed is a read-only QIODevice that a test pushes bytes into, and sineBytes builds those
 * bytes as 16-bit little-endian samples. The SoundCardTest fixture builds a fresh audio window for
 * each test from a temporary program folder, a fake clock, the program log and the modem link.
 * Tests that need no window build WaveIn or the WAV writer on their own.
 */
#include "audio_data.h"
#include "fake_clock.h"
#include "modem_link.h"
#include "program_log.h"
#include "python_runner.h"
#include "sample_block_math.h"
#include "sound_card_test_panel.h"
#include "sound_device_info.h"
#include "program_module.h"
#include "sound_module.h"
#include "temp_program_folder.h"
#include "tfrm_audio.h"
#include "wave_file.h"
#include "wave_in.h"
#include "window_waits.h"

#include <QCheckBox>
#include <QDir>
#include <QIODevice>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

// A capture source in place of the sound card: the test feeds it bytes.
class ToneFeed final : public QIODevice
{
public:
    // The device is opened in its constructor, because QIODevice refuses to read from a closed
    // device and the tests hand it over without opening it.
    ToneFeed() { open(QIODevice::ReadOnly); }
    // As a sequential device it has no size or position, so readers must go by bytesAvailable and
    // readyRead.
    bool isSequential() const override { return true; }
    // Adds the bytes still waiting here to those QIODevice has already buffered, so a reader sees
    // every fed byte not yet read.
    qint64 bytesAvailable() const override { return m_pending.size() + QIODevice::bytesAvailable(); }

    // readyRead is emitted from inside feed, so a reader connected in the same thread handles the
    // bytes before feed returns; the WaveIn tests check their spy straight after feeding.
    void feed(const QByteArray &bytes)
    {
        m_pending += bytes;
        emit readyRead();
    }

protected:
    // Hands out at most maxSize bytes from the front and drops them; an empty queue returns 0,
    // which a sequential device reports as "nothing now" and not as an error.
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 count = std::min<qint64>(maxSize, m_pending.size());
        std::memcpy(data, m_pending.constData(), static_cast<size_t>(count));
        m_pending.remove(0, count);
        return count;
    }
    // Writing is refused with -1, the QIODevice error result.
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_pending;
};

// A sine as the sound card would deliver it: 16-bit little-endian samples.
QByteArray sineBytes(int samples, int sampleRate, int hz)
{
    std::vector<qint16> block(static_cast<size_t>(samples));
    GenerateSine(block, samples - 1, sampleRate, hz, 32767);
    QByteArray bytes;
    // Low byte first, then the high byte: -2 (0xFFFE) gives 0xFE, then 0xFF.
    for (qint16 sample : block) {
        bytes.append(static_cast<char>(sample & 0xFF));
        bytes.append(static_cast<char>((sample >> 8) & 0xFF));
    }
    return bytes;
}

// True when the sound module gives no system or the system lists no recording device; the no-card
// test uses it to skip machines that have one.
bool noSoundCard()
{
    SoundSystem *sound = SoundModule::system();
    return !sound || sound->recordingDevices().isEmpty();
}

class SoundCardTest : public ::testing::Test
{
protected:
    SoundCardTest() { QDir(folder.path()).mkpath(QStringLiteral("log")); }

    SoundCardTestPanel &panel() { return audio.soundCardTest(); }
    const TAudioData &audData() { return audio.audioBlock(); }

    // Members are built in declaration order and each is made from those above it (the log from
    // folder and clock, the link from the log, the window from the link), so reordering them would
    // pass along unbuilt objects.
    TempProgramFolder folder;
    FakeClock clock;
    ProgramLog log{folder.path(), clock};
    ModemLink link{log};
    TfrmAudio audio{link};
    ToneFeed feed;
};

} // namespace

TEST(BytesToSamples, PairsLowByteFirstAndExtraPairsLandInTheLastSlot)
{
    struct Case
    {
        const char *name;
        QByteArray bytes;
        int slotCount;
        std::vector<qint16> expected;
    };
    const Case cases[] = {
        {"six bytes, three samples", QByteArray("\x34\x12\xFF\xFF\x00\x80", 6), 4, {0x1234, -1, -32768, 7}},
        {"a lone last byte is left", QByteArray("\x01\x00\x02", 3), 2, {1, 7}},
        {"pairs beyond the slots overwrite the last", QByteArray("\x01\x00\x02\x00\x03\x00", 6), 2, {1, 3}},
    };
    for (const Case &c : cases) {
        // Slots start at 7 so untouched ones show: six bytes fill three of four slots and the
        // fourth keeps 7; a lone third byte is ignored; three pairs into two slots give {1, 3},
        // because the third pair overwrites the last slot.
        std::vector<qint16> samples(static_cast<size_t>(c.slotCount), 7);
        BytesToSamples(c.bytes, samples);
        EXPECT_EQ(samples, c.expected) << c.name;
    }
}

TEST(WaveFile, PythonsWaveModuleReadsTheHeaderAndSamples)
{
    TempProgramFolder folder;
    const QString path = folder.filePath(QStringLiteral("tone.wav"));
    const QByteArray samples = sineBytes(960, 9600, 1000);
    QString error;
    // 960 mono 16-bit samples at 9600 a second, 1920 bytes in all.
    ASSERT_TRUE(WriteWaveFile(path, 9600, 1, 16, samples, &error)) << error.toStdString();

    // The script takes the path from argv or from the first line of stdin (here stdin), writes one
    // header line, then the raw frames. The expected "1 2 9600 960 NONE" is one channel, two bytes
    // a sample, the rate, 960 frames and no compression.
    const auto read = runPython(QStringLiteral("import sys, wave\n"
                                               "w = wave.open(sys.argv[1] if len(sys.argv) > 1 else sys.stdin.readline().strip(), 'rb')\n"
                                               "head = '%d %d %d %d %s\\n' % (w.getnchannels(), w.getsampwidth(),\n"
                                               "    w.getframerate(), w.getnframes(), w.getcomptype())\n"
                                               "frames = w.readframes(w.getnframes())\n"
                                               "sys.stdout.buffer.write(head.encode() + frames)\n"),
                                path.toUtf8() + '\n', &error);
    ASSERT_TRUE(read) << error.toStdString();
    // Only the first newline is used, because the frame bytes after the header may themselves
    // contain 0x0A.
    const qsizetype lineEnd = read->indexOf('\n');
    EXPECT_EQ(read->left(lineEnd), QByteArray("1 2 9600 960 NONE"));
    EXPECT_EQ(read->mid(lineEnd + 1), samples);
}

TEST(WaveFile, RefusesAFormatWithoutSenseAndAnUnwritablePlace)
{
    TempProgramFolder folder;
    QString error;
    // A rate of 0 is refused and an error text is given.
    EXPECT_FALSE(WriteWaveFile(folder.filePath(QStringLiteral("a.wav")), 0, 1, 16, {}, &error));
    EXPECT_FALSE(error.isEmpty());
    // The missing subfolder is not created, so nothing is written there.
    EXPECT_FALSE(WriteWaveFile(folder.filePath(QStringLiteral("missing/a.wav")), 9600, 1, 16, {}, &error));
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("missing/a.wav"))));
}

TEST(WaveIn, ABufferHoldsOnlySoundFromAfterItsRequest)
{
    ToneFeed feed;
    WaveIn waveIn;
    ASSERT_TRUE(waveIn.OpenWaveInStream(&feed));
    QSignalSpy recorded(&waveIn, &WaveIn::bufferRecorded);
    // Bytes that arrive before any buffer is requested are thrown away, so none of the 100 'x'
    // show up later.
    feed.feed(QByteArray(100, 'x')); // no buffer waits: dropped

    // A request of 2047 is delivered as 2048 bytes: the 1000 'a' bytes do not fill it, and of the
    // 1500 'b' bytes only 1048 are taken.
    ASSERT_TRUE(waveIn.RecordWaveBuffer(2047));
    EXPECT_FALSE(waveIn.RecordWaveBuffer(2047)); // one at a time
    feed.feed(QByteArray(1000, 'a'));
    EXPECT_TRUE(recorded.isEmpty());
    feed.feed(QByteArray(1500, 'b'));
    ASSERT_EQ(recorded.size(), 1);
    const QByteArray buffer = recorded[0][0].toByteArray();
    EXPECT_EQ(buffer, QByteArray(1000, 'a') + QByteArray(1048, 'b'));
    // The second argument of bufferRecorded is true here, where the source filled the buffer.
    EXPECT_TRUE(recorded[0][1].toBool());
}

TEST(WaveIn, ASilentSourceGivesAPartlySilentBufferAfterItsTime)
{
    ToneFeed feed;
    WaveIn waveIn;
    ASSERT_TRUE(waveIn.OpenWaveInStream(&feed));
    QSignalSpy recorded(&waveIn, &WaveIn::bufferRecorded);
    ASSERT_TRUE(waveIn.RecordWaveBuffer(9));
    feed.feed("abc");
    // Waits longer than kBufferTimeoutMs. After that time the buffer is sent with the 3 received
    // bytes followed by 7 zero bytes (10 for a request of 9), and the flag is false.
    ASSERT_TRUE(recorded.wait(WaveIn::kBufferTimeoutMs + 2000));
    EXPECT_EQ(recorded[0][0].toByteArray(), QByteArray("abc") + QByteArray(7, '\0'));
    EXPECT_FALSE(recorded[0][1].toBool());
}

TEST_F(SoundCardTest, InjectedToneIsShownAtItsBinScaledFromTheCardsRate)
{
    audio.sedtK->setValue(0); // no smoothing: one capture shows the tone
    // The stream must be set before the click, or the capture reads from the sound card.
    panel().setCaptureStream(&feed);
    panel().Button1Click();
    // 1378 Hz at 11025 samples a second is bin 128 of the 9600-a-second scale (1200 Hz).
    feed.feed(sineBytes(1024, 11025, 1378));
    // waitUntil polls for up to 2000 ms until the capture buffer is done.
    ASSERT_TRUE(waitUntil([&] { return !panel().waveIn().isRecording(); }, 2000));

    // Rescaled to 9600 a second, 1378 Hz becomes about 1200 Hz; with 1024 bins over 9600 each bin
    // is 9.375 Hz wide, and 128 × 9.375 = 1200.
    EXPECT_EQ(audio.analysis().FftAmpMaxChn, 128);
    EXPECT_EQ(audio.analysis().FftAmpMaxFreq, 1200);
    // "W" is down: each capture moves the waterfall.
    EXPECT_EQ(QColor(audio.waterfallPicture().pixel(128, 0)), QColor(0xFF, 0xFF, 0xFF));
    // An empty log shows that capturing from the given stream logged no problem.
    EXPECT_TRUE(panel().logLines().isEmpty());
}

TEST_F(SoundCardTest, RepeatedCaptureRunsTheTimersAndTestSineAtZeroIsSilence)
{
    panel().setCaptureStream(&feed);
    {
        // The blocker holds back the slider's signals while it goes to 0, so its change handler
        // does not run; the blocking ends with the block.
        const QSignalBlocker quiet(panel().TrackBar1);
        panel().TrackBar1->setValue(0);
    }
    panel().CheckBox2->setChecked(true);
    panel().CheckBox1->setChecked(true);
    // The handler is called directly after setChecked, which starts both the panel timer and the
    // audio timer.
    panel().CheckBox1Click();
    EXPECT_TRUE(panel().timer1().isActive());
    EXPECT_TRUE(audio.timAudio().isActive());
    feed.feed(sineBytes(1024, 11025, 1000)); // replaced by the test sine of 0 Hz
    ASSERT_TRUE(waitUntil([&] { return !panel().waveIn().isRecording(); }, 2000));
    // The 0 Hz test sine gives the same AdcAmpAbs of 2 that the silent captures in the tests below
    // give.
    EXPECT_EQ(audio.analysis().AdcAmpAbs, 2);

    panel().CheckBox1->setChecked(false);
    panel().CheckBox1Click();
    // Unchecking and calling the handler again stops both timers.
    EXPECT_FALSE(panel().timer1().isActive());
    EXPECT_FALSE(audio.timAudio().isActive());
}

TEST_F(SoundCardTest, WithoutASoundCardTheCaptureShowsSilenceAndSaysWhy)
{
    // The messages checked here only appear on a machine with no recording device.
    if (!noSoundCard())
        GTEST_SKIP() << "this PC has a recording device";
    panel().Button1Click();
    ASSERT_TRUE(waitUntil([&] { return !panel().waveIn().isRecording(); }, 2000));
    EXPECT_EQ(audio.analysis().AdcAmpAbs, 2);
    ASSERT_EQ(panel().logLines().size(), 1);
    EXPECT_EQ(panel().logLines()[0],
              QStringLiteral("No sound recording device found. The capture shows silence."));

    // Recording without a device logs why and leaves the recorder closed.
    panel().btnRecClick();
    EXPECT_EQ(panel().logLines().last(), QStringLiteral("No sound recording device found."));
    EXPECT_FALSE(panel().recorder().isOpen());
}

// A broken install without the sound module: wherever the card is asked
// for, the tool says why, and the capture goes on with silence.
TEST_F(SoundCardTest, WithoutItsSoundModuleTheToolSaysWhyAndGoesOn)
{
    const QString missing = folder.filePath(QStringLiteral("tovmail_sound.so"));
    // Points the sound module at a file that is not in the temporary folder. The guard puts back
    // the usual module (empty path) even when an ASSERT leaves the test early, so later tests are
    // not affected.
    SoundModule::module().setFile(missing);
    const auto usualModule = qScopeGuard([] { SoundModule::module().setFile(QString()); });
    const QString why = QStringLiteral("The sound card can't be used: The sound module is missing: %1 is not there.").arg(missing);

    panel().Button1Click();
    ASSERT_TRUE(waitUntil([&] { return !panel().waveIn().isRecording(); }, 2000));
    EXPECT_EQ(audio.analysis().AdcAmpAbs, 2);
    ASSERT_EQ(panel().logLines().size(), 1);
    // Only the start is compared, because the reason is followed by the silence note checked next.
    EXPECT_TRUE(panel().logLines()[0].startsWith(why)) << panel().logLines()[0].toStdString();
    EXPECT_TRUE(panel().logLines()[0].endsWith(QStringLiteral(" The capture shows silence.")));

    panel().btnRecClick();
    EXPECT_TRUE(panel().logLines().last().startsWith(why));
    EXPECT_FALSE(panel().recorder().isOpen());

    // Reading the device info first clears the log, so only the single reason line is left.
    panel().btnReadInfoClick();
    ASSERT_EQ(panel().logLines().size(), 1);
    EXPECT_TRUE(panel().logLines()[0].startsWith(why));

    // Found again, it serves again.
    SoundModule::module().setFile(QString());
    panel().btnReadInfoClick();
    // value(0) gives an empty string on an empty list instead of failing, so an empty log only
    // fails the comparison.
    EXPECT_EQ(panel().logLines().value(0), QStringLiteral("--- read soundcard WAVE OUT informations..."));
}

TEST_F(SoundCardTest, TestRecordingIsSavedAsTestWavInTheProgramFolder)
{
    panel().setRecordStream(&feed);
    // Saving before anything was recorded only logs a message.
    panel().btnSaveClick();
    EXPECT_EQ(panel().logLines().last(), QStringLiteral("There is no recording to save."));

    panel().btnRecClick();
    feed.feed(sineBytes(480, 9600, 500));
    panel().btnStopClick();
    feed.feed(QByteArray(64, 'x')); // while stopped: not recorded
    panel().btnRecClick();
    feed.feed(sineBytes(480, 9600, 700));
    // Saving writes test.wav into the program folder and closes the recorder.
    panel().btnSaveClick();

    const QString path = folder.filePath(QStringLiteral("test.wav"));
    ASSERT_EQ(panel().testRecordingPath(), path);
    EXPECT_FALSE(panel().recorder().isOpen());
    QString error;
    const auto read = runPython(QStringLiteral("import sys, wave\n"
                                               "w = wave.open(sys.stdin.readline().strip(), 'rb')\n"
                                               "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes())\n"),
                                path.toUtf8() + '\n', &error);
    ASSERT_TRUE(read) << error.toStdString();
    // The two 480-sample recordings make 960 frames; the 64 bytes fed while stopped would have
    // added 32 more.
    EXPECT_EQ(read->trimmed(), QByteArray("1 2 9600 960"));
}

TEST(SoundDeviceInfo, BlocksListEachDeviceWithItsFormatBits)
{
    const SoundDeviceCaps card{QStringLiteral("Card"), 8000, 48000, 1, 2, true, true};
    const SoundDeviceCaps mono16{QStringLiteral("Mic"), 16000, 16000, 1, 1, false, true};
    // The first device gets all sixteen bits, the mono 16-bit one none, and the third gets the
    // bits shown.
    EXPECT_EQ(StandardFormatBits(card), 0xFFFFu);
    EXPECT_EQ(StandardFormatBits(mono16), 0u);
    EXPECT_EQ(StandardFormatBits({QStringLiteral("USB"), 8000, 96000, 1, 1, false, true}), 0x44444u);

    QStringList lines;
    // Each device block holds "Device i/n", where n is the last index (1 for two devices), then
    // the name, the bits in decimal (0xFFFF is 65535), the channels, the given label with 0, and a
    // separator line.
    AppendSoundDeviceBlock(lines, QStringLiteral("--- read soundcard WAVE IN informations..."), {card, mono16},
                           QStringLiteral("Reserved:"));
    const QStringList expected{
        QStringLiteral("--- read soundcard WAVE IN informations..."),
        QStringLiteral("Device 0/1 information follows..."),
        QStringLiteral("Card"),
        QStringLiteral("Formats:65535"),
        QStringLiteral("Channels:2"),
        QStringLiteral("Reserved:0"),
        QStringLiteral("----------------------------------"),
        QStringLiteral("Device 1/1 information follows..."),
        QStringLiteral("Mic"),
        QStringLiteral("Formats:0"),
        QStringLiteral("Channels:1"),
        QStringLiteral("Reserved:0"),
        QStringLiteral("----------------------------------"),
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(SoundCardTest, DeviceListingStartsWithPlaybackThenRecording)
{
    // Old text is put in first to show that the listing replaces the log rather than appending to
    // it.
    panel().memLog->setPlainText(QStringLiteral("old"));
    panel().btnReadInfoClick();
    const QStringList lines = panel().logLines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(), QStringLiteral("--- read soundcard WAVE OUT informations..."));
    EXPECT_TRUE(lines.contains(QStringLiteral("--- read soundcard WAVE IN informations...")));
    EXPECT_FALSE(lines.contains(QStringLiteral("old")));
}
