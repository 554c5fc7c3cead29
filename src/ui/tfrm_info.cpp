/*
 * Builds the about window, setting its window identity and its title.
 */
#include "tfrm_info.h"

#include "window_identity.h"

TfrmInfo::TfrmInfo(QWidget *parent)
    : QWidget(parent)
{
    setWindowIdentity(*this, "frmInfo", "TfrmInfo");
    setWindowTitle(QStringLiteral("About TOVmail"));
}
