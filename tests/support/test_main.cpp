#include "program_module.h"
#include "temp_program_folder.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

// Every test executable gets a Qt application object, so timers, signals and
// sockets work; window tests use the widget main (WIDGETS in tov_add_test).
int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const ProcessRuntimeFolder runtime; // nothing of a test run stays in /tmp
    QCoreApplication app(argc, argv);
    // The modules of this build (a test may choose another file for one).
    ProgramModule::setFolder(QStringLiteral(TOVMAIL_BUILT_MODULES));
    return RUN_ALL_TESTS();
}
