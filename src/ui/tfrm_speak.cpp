/*
 * Builds the translation window, setting its window identity and its title.
 */
#include "tfrm_speak.h"

#include "window_identity.h"

TfrmSpeak::TfrmSpeak(QWidget *parent)
    : QWidget(parent)
{
    setWindowIdentity(*this, "frmSpeak", "TfrmSpeak");
    setWindowTitle(QStringLiteral("TOVmail - Translation"));
}
