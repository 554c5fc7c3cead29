#include <QCoreApplication>

#include <gtest/gtest.h>

// Every test executable gets a Qt application object, so timers, signals and
// sockets work; tests needing widgets create their own executable main.
int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
