/*
 * Gives the audio window its identity names and title, nothing more.
 */
#include "tfrm_audio.h"

#include "window_identity.h"

TfrmAudio::TfrmAudio(QWidget *parent)
    : QWidget(parent)
{
    setWindowIdentity(*this, "frmAudio", "TfrmAudio");
    setWindowTitle(QStringLiteral("TOVmail - Audio"));
}
