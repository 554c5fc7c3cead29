/*
 * Gives the modem answer window its identity names and title.
 */
#include "tfrm_cmd_ans.h"

#include "window_identity.h"

TfrmCmdAns::TfrmCmdAns(QWidget *parent)
    : QWidget(parent)
{
    setWindowIdentity(*this, "frmCmdAns", "TfrmCmdAns");
    setWindowTitle(QStringLiteral("Modem answer"));
}
