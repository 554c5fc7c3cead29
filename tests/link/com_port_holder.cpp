// Holds a COM port of the program folder in TOVMAIL_HOME open as a station
// does, until it is killed: prints "open" once it is, or the error and ends.
//
//   com_port_holder COM<n>

#include "com_port.h"

#include <QCoreApplication>

#include <cstdio>
#include <unistd.h>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    TComPort port;
    port.setPort(QString::fromLocal8Bit(argv[1]));
    try {
        port.Open();
    } catch (const EComError &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    // Unbuffered: the test waits for the line.
    ssize_t written = ::write(STDOUT_FILENO, "open\n", 5);
    (void)written;
    return QCoreApplication::exec();
}
