/*
 * Builds the settings dialog's language box and keeps it in step with the stored language setting.
 * The box is filled with the program folder's translation files while its signals are blocked.
 * Each settings load selects the stored name again, also quietly. A choice by the user stores the
 * name in the settings and then emits the chosen file's full path.
 */
#include "tfrm_setup.h"

#include "ansi_codec.h"
#include "my_flat_combobox.h"
#include "speak_file.h"
#include "station.h"
#include "window_identity.h"

#include <QSignalBlocker>

TfrmSetup::TfrmSetup(Station &station, int argumentCount, QWidget *parent)
    : QDialog(parent)
    , m_station(station)
{
    setWindowIdentity(*this, "frmSetup", "TfrmSetup");
    setWindowTitle(QStringLiteral("TOVmail - Setup"));

    mfcbxSPK = new TMyFlatCombobox(this);
    setWindowIdentity(*mfcbxSPK, "mfcbxSPK", "TMyFlatCombobox");
    connect(mfcbxSPK, &QComboBox::activated, this, &TfrmSetup::languageActivated);
    FillSpkList();

    // Every load shows the stored language; loading runs no language reaction.
    connect(&m_station.settings(), &Settings::setupLoaded, this, &TfrmSetup::selectStoredLanguage);
    // Connected before the first load, so that load's setupLoaded is not missed.
    m_station.loadSetupAtStart(argumentCount);
}

void TfrmSetup::FillSpkList()
{
    const QSignalBlocker quiet(mfcbxSPK);
    mfcbxSPK->clear();
    mfcbxSPK->addItems(SpeakFileNames(m_station.appDir()));
    // No entry is selected until a settings load selects the stored one.
    mfcbxSPK->setCurrentIndex(-1);
}

void TfrmSetup::mfcbxSPKChange()
{
    // Only a file of the list, which holds the program folder's own files.
    if (const auto path = SpeakFilePath(m_station.appDir(), mfcbxSPK->currentText()))
        emit speakFileChosen(*path);
}

void TfrmSetup::selectStoredLanguage()
{
    const QString stored = AnsiCodec::toUnicode(m_station.settings().text(SettingId::mfcbxSPK));
    const QSignalBlocker quiet(mfcbxSPK);
    // findText gives -1 when the stored name is not in the list, which leaves the box with no
    // selection.
    mfcbxSPK->setCurrentIndex(mfcbxSPK->findText(stored, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

void TfrmSetup::languageActivated()
{
    // Stored before the reaction runs, so the setting follows the box even when no file path is
    // found and nothing is emitted.
    m_station.settings().setText(SettingId::mfcbxSPK, AnsiCodec::fromUnicode(mfcbxSPK->currentText()));
    mfcbxSPKChange();
}
