/*
 * Builds the mail client window, setting its window identity and its title, nothing more.
 */
#include "tfrm_mail_client.h"

#include "window_identity.h"

TfrmMailClient::TfrmMailClient(QWidget *parent)
    : QWidget(parent)
{
    setWindowIdentity(*this, "frmMailClient", "TfrmMailClient");
    setWindowTitle(QStringLiteral("TOVmail - Mail client"));
}
