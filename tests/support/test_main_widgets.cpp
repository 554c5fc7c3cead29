#include "program_module.h"
#include "temp_program_folder.h"

#include <QApplication>

#include <gtest/gtest.h>

// For tests that create windows (headless: QT_QPA_PLATFORM=offscreen).
int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Tests never open a real window, also when listed at build time.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const ProcessRuntimeFolder runtime; // nothing of a test run stays in /tmp
    QApplication app(argc, argv);
    // The modules of this build (a test may choose another file for one).
    ProgramModule::setFolder(QStringLiteral(TOVMAIL_BUILT_MODULES));
    return RUN_ALL_TESTS();
}
