/*
 * Gives the advanced account settings dialog its identity names and window title; it builds no
 * controls.
 */
#include "tfrm_adv_account_setup.h"

#include "window_identity.h"

TfrmAdvAccountSetup::TfrmAdvAccountSetup(QWidget *parent)
    : QDialog(parent)
{
    setWindowIdentity(*this, "frmAdvAccountSetup", "TfrmAdvAccountSetup");
    setWindowTitle(QStringLiteral("TOVmail - Advance Account Settings"));
}
