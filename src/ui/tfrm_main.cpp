#include "tfrm_main.h"

TfrmMain::TfrmMain(QWidget *parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("frmMain"));
    setProperty("spkClass", QStringLiteral("TfrmMain"));
    setWindowTitle(QStringLiteral("TOVmail"));
    resize(800, 600);
}
