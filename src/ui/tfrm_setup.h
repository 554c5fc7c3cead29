#pragma once

#include <QDialog>

class Station;
class TMyFlatCombobox;

// The settings dialog. Created eighth of the windows; its creation loads the
// settings, which opens the program log.
class TfrmSetup : public QDialog
{
    Q_OBJECT

public:
    TfrmSetup(Station &station, int argumentCount, QWidget *parent = nullptr);

    // The language list: the translation files of the program folder.
    void FillSpkList();
    // The language reaction: the chosen translation file is applied to all windows.
    void mfcbxSPKChange();
    TMyFlatCombobox &languageBox() { return *mfcbxSPK; }

signals:
    // The full name of the translation file to apply.
    void speakFileChosen(const QString &fileName);

private:
    void selectStoredLanguage();
    void languageActivated();

    Station &m_station;
    TMyFlatCombobox *mfcbxSPK = nullptr;
};
