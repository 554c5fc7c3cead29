/*
 * Builds the mail server window, setting its window identity and its title, nothing more.
 */
#include "tfrm_mail_server.h"

#include "window_identity.h"

TfrmMailServer::TfrmMailServer(QWidget *parent)
    : QWidget(parent)
{
    setWindowIdentity(*this, "frmMailServer", "TfrmMailServer");
    setWindowTitle(QStringLiteral("TOVmail - Mail server"));
}
