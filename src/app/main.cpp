#include "tfrm_main.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TOVmail"));
    TfrmMain mainWindow;
    mainWindow.show();
    return QApplication::exec();
}
