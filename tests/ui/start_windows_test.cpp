/*
 * Tests how the program windows start up and react to the stored language choice. The translation
 * named in settings is applied to window captions before the splash fades in, and a new choice in
 * the setup window is applied at once and stored. A stored name that points outside the program
 * folder is not loaded. Other tests check that debug mode closes the splash quickly and that a
 * modem command answer opens its window. Each test writes settings.ini and any .spk files before
 * it builds Station and then ProgramWindows.
 */
#include "my_flat_combobox.h"
#include "program_windows.h"
#include "speak_test_files.h"
#include "station.h"
#include "temp_program_folder.h"
#include "tfrm_cmd_ans.h"
#include "tfrm_info.h"
#include "tfrm_main.h"
#include "tfrm_setup.h"
#include "tfrm_speak.h"
#include "window_waits.h"

#include <QComboBox>
#include <QFile>

#include <gtest/gtest.h>

namespace {

class StartWindows : public ::testing::Test
{
protected:
    TempProgramFolder home;
    // Members are initialized in declaration order, so home already exists when the prog folder is
    // made inside it.
    QString appDir = home.mkdir(QStringLiteral("prog"));

    void writeSettings(const QByteArray &prg)
    {
        QFile ini(appDir + QStringLiteral("/settings.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // The [PRG] header comes first and prg supplies the key lines under it, each ending in CR
        // LF.
        ini.write("[PRG]\r\n" + prg);
    }

    static QString mainCaptionRecord(const QString &caption)
    {
        // A record for the main form itself: no component name, class TFORM, and the caption as
        // its text field.
        return speakLine({QStringLiteral("frmMain"), QString(), QStringLiteral("TFORM"), caption});
    }
};

} // namespace

TEST_F(StartWindows, TheChosenTranslationAppliesBeforeTheSplashFadesIn)
{
    writeSettings("Spk=deutsch.spk\r\n");
    writeSpeakFile(appDir + QStringLiteral("/deutsch.spk"),
                   {mainCaptionRecord(QStringLiteral("TOVmail Hauptfenster")),
                    speakLine({QStringLiteral("frmCmdAns"), QString(), QStringLiteral("TFORM"), QStringLiteral("KDX - Antwort")})});
    writeSpeakFile(appDir + QStringLiteral("/english.spk"), {mainCaptionRecord(QStringLiteral("TOVmail main"))});
    Station station(appDir);
    ProgramWindows windows(station);
    // The language box is filled and set to the stored choice as soon as the windows are built,
    // before showAtStart.
    EXPECT_EQ(windows.frmSetup().languageBox().count(), 2);
    EXPECT_EQ(windows.frmSetup().languageBox().currentText(), QStringLiteral("deutsch.spk"));

    windows.showAtStart();
    EXPECT_EQ(windows.frmMain().windowTitle(), QStringLiteral("TOVmail Hauptfenster"));
    EXPECT_EQ(windows.frmCmdAns().windowTitle(), QStringLiteral("KDX - Antwort"));
    EXPECT_TRUE(windows.frmInfo().isVisible());
    // The splash starts fully transparent and must reach the value 225 within three seconds.
    EXPECT_EQ(windows.frmInfo().AlphaBlendValue(), 0);
    EXPECT_TRUE(waitUntil([&] { return windows.frmInfo().AlphaBlendValue() == 225; }, 3000));
}

TEST_F(StartWindows, ChoosingAnotherLanguageAppliesAndStoresIt)
{
    writeSettings("Spk=deutsch.spk\r\n");
    writeSpeakFile(appDir + QStringLiteral("/deutsch.spk"), {mainCaptionRecord(QStringLiteral("Hauptfenster"))});
    writeSpeakFile(appDir + QStringLiteral("/english.spk"), {mainCaptionRecord(QStringLiteral("Main window"))});
    Station station(appDir);
    ProgramWindows windows(station);
    windows.showAtStart();
    ASSERT_EQ(windows.frmMain().windowTitle(), QStringLiteral("Hauptfenster"));

    QComboBox &box = windows.frmSetup().languageBox();
    box.setCurrentIndex(box.findText(QStringLiteral("english.spk")));
    // setCurrentIndex does not emit activated on its own, so the test emits it the way a user's
    // choice would; that signal applies and stores the language.
    emit box.activated(box.currentIndex());
    EXPECT_EQ(windows.frmMain().windowTitle(), QStringLiteral("Main window"));
    EXPECT_EQ(station.settings().text(SettingId::mfcbxSPK), QByteArray("english.spk"));

    // A reload shows the stored choice but applies nothing.
    station.settings().setText(SettingId::mfcbxSPK, "deutsch.spk");
    // LoadSetup only moves the box's selection; the caption keeps the language applied earlier.
    station.LoadSetup();
    EXPECT_EQ(box.currentText(), QStringLiteral("deutsch.spk"));
    EXPECT_EQ(windows.frmMain().windowTitle(), QStringLiteral("Main window"));
}

TEST_F(StartWindows, AStoredNameOutsideTheProgramFolderIsNotLoaded)
{
    // evil.spk does exist one level up, so only the check on the name keeps it from loading.
    writeSettings("Spk=../evil.spk\r\n");
    writeSpeakFile(home.filePath(QStringLiteral("evil.spk")), {mainCaptionRecord(QStringLiteral("evil"))});
    Station station(appDir);
    ProgramWindows windows(station);
    const QString caption = windows.frmMain().windowTitle();
    windows.showAtStart();
    EXPECT_EQ(windows.frmMain().windowTitle(), caption);
    // Because the name is refused, no entry is selected and the translation list stays empty.
    EXPECT_EQ(windows.frmSetup().languageBox().currentIndex(), -1);
    EXPECT_TRUE(windows.frmSpeak().strlSpeak().isEmpty());
}

TEST_F(StartWindows, InDebugModeTheSplashClosesAtOnce)
{
    writeSettings("Dbg=1\r\n");
    Station station(appDir);
    ProgramWindows windows(station);
    windows.showAtStart();
    EXPECT_TRUE(windows.frmInfo().isVisible());
    EXPECT_TRUE(waitUntil([&] { return !windows.frmInfo().isVisible(); }, 1000));
}

TEST_F(StartWindows, TheModemsCommandAnswerPopsUp)
{
    Station station(appDir);
    ProgramWindows windows(station);
    windows.showAtStart();
    // The byte E9 is read as an 8-bit character and shown as é.
    emit station.link().commandAnswer(QByteArray("SYS SERN 4711 \xE9"));
    EXPECT_TRUE(windows.frmCmdAns().isVisible());
    EXPECT_EQ(windows.frmCmdAns().infoText(), QStringLiteral("SYS SERN 4711 é"));
}
