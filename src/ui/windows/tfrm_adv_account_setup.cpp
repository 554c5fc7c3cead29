/*
 * Builds the frameless advanced account settings dialog: a header with a close button, three
 * groups of rows made by SetupControls, then OK. The controls show the model's values when they
 * are built, and again each time the settings emit setupLoaded. OK and close only accept or
 * reject.
 */
#include "tfrm_adv_account_setup.h"

#include "form_centring.h"
#include "headed_window.h"
#include "my_button.h"
#include "my_panel.h"
#include "settings.h"
#include "setup_controls.h"
#include "window_identity.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QShowEvent>
#include <QVBoxLayout>

TfrmAdvAccountSetup::TfrmAdvAccountSetup(Settings &settings, QWidget *parent)
    : QDialog(parent)
    , m_settings(settings)
    , m_controls(new SetupControls(settings, this))
{
    setWindowIdentity(*this, "frmAdvAccountSetup", "TfrmAdvAccountSetup");
    setWindowTitle(QStringLiteral("TOVmail - Advance Account Settings"));
    buildWindow();
    // Values loaded before the window existed never reach it through setupLoaded, so they are
    // shown here once.
    m_controls->bindings().showValues();
    // With a direct connection the controls are refreshed inside the emit, before the emitter
    // carries on.
    connect(&m_settings, &Settings::setupLoaded, this, [this] { m_controls->bindings().showValues(); },
            Qt::DirectConnection);
}

void TfrmAdvAccountSetup::buildWindow()
{
    // With no system frame, the head made below serves as the title bar, with its own close
    // button.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    const WindowHead head = NewWindowHead(*this, QStringLiteral("TOVmail - Advance Account Settings"));
    connect(head.mbtnClose, &TMyButton::OnClick, this, &QDialog::reject);
    outer->addWidget(head.mpnlHead);
    // Below the header: the groups, then OK.
    auto *body = new QWidget(this);
    auto *layout = new QVBoxLayout(body);
    outer->addWidget(body);
    SetupControls &c = *m_controls;

    QGroupBox &pop = *c.group(*body, "gbxAdvPop3", QStringLiteral("advance POP3 settings"));
    c.spinRow(pop, SettingId::asedtAccountPop3Port, "lblAccountPop3Port", QStringLiteral("Port Account"));
    c.spinRow(pop, SettingId::asedtLocalPop3Port, "lblLocalPop3Port", QStringLiteral("Port Local"));
    c.choiceRow(pop, SettingId::mfcbxPop3Ssl, "lblPop3Ssl", QStringLiteral("SSL/TLS"));

    QGroupBox &smtp = *c.group(*body, "gbxAdvSmtp", QStringLiteral("advance SMTP settings"));
    c.spinRow(smtp, SettingId::asedtAccountSmtpPort, "lblAccountSmtpPort", QStringLiteral("Port Account"));
    c.spinRow(smtp, SettingId::asedtLocalSmtpPort, "lblLocalSmtpPort", QStringLiteral("Port Local"));
    c.choiceRow(smtp, SettingId::mfcbxSmtpSsl, "lblSmtpSsl", QStringLiteral("SSL/TLS"));

    QGroupBox &transfer = *c.group(*body, "gbxAdvTransfer", QString());
    c.choiceRow(transfer, SettingId::mfcbxMailOrder, "lblMailOrder", QStringLiteral("mail transfer order"));
    c.switchRow(transfer, SettingId::mbtnAutoCon, "lblAutoCon", QStringLiteral("Auto connect on new outgoing message"));
    c.switchRow(transfer, SettingId::mbtnMailOver, "lblMailOver", QStringLiteral("Get overview before mail transfer"));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    mbtnOk = c.button(*body, "mbtnOk", QStringLiteral("OK"));
    connect(mbtnOk, &TMyButton::OnClick, this, &QDialog::accept);
    buttons->addWidget(mbtnOk);
    layout->addLayout(buttons);
}

void TfrmAdvAccountSetup::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The dialog is centred only when the program shows it, not on a system re-show. It is also
    // centred only while a main window is set and still alive, because the QPointer turns null
    // otherwise.
    if (!event->spontaneous() && m_mainWindow)
        CenterFormOnForm(*m_mainWindow, *this);
}

void TfrmAdvAccountSetup::showModal()
{
    // Modality is set before show because Qt applies it when the window appears. show returns at
    // once instead of running a local loop as exec would.
    setWindowModality(Qt::ApplicationModal);
    show();
    raise();
    activateWindow();
}
