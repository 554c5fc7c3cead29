#include "tfrm_setup.h"

#include "station.h"
#include "window_identity.h"

TfrmSetup::TfrmSetup(Station &station, int argumentCount, QWidget *parent)
    : QDialog(parent)
    , m_station(station)
{
    setWindowIdentity(*this, "frmSetup", "TfrmSetup");
    setWindowTitle(QStringLiteral("TOVmail - Setup"));
    m_station.loadSetupAtStart(argumentCount);
}
