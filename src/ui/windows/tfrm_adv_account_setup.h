#pragma once

#include <QDialog>
#include <QPointer>

class Settings;
class SetupControls;
class TMyButton;

// The advanced account settings: the ports and TLS modes of the internet
// account, the local server ports, the mail transfer order and two switches.
// It has no behaviour of its own: its controls edit the settings model like
// the settings dialog's, and are saved and reloaded with them.
class TfrmAdvAccountSetup : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmAdvAccountSetup(Settings &settings, QWidget *parent = nullptr);

    // Shows the window modal to the program, centred over the main window,
    // and returns at once; OK and close only close it.
    void showModal();
    void setMainWindow(QWidget *mainWindow) { m_mainWindow = mainWindow; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildWindow();

    QPointer<QWidget> m_mainWindow;

    Settings &m_settings;
    SetupControls *m_controls = nullptr;
    TMyButton *mbtnOk = nullptr;
};
