#pragma once

#include <QByteArray>

// What the command line asked the link to do at start: filled by the
// station's start-up timer, used by RUN, forgotten whenever the link is shown
// as stopped.
struct TCmdLineData
{
    bool bolCmdRun = false; // run requested
    QByteArray strCmdCall;  // station to call
    QByteArray astrCmdQrg;  // start frequency, in the frequency-list text form

    void clear() { *this = TCmdLineData{}; }
};

// Where the modem link stands; decides what RUN, STOP and closing the
// window do.
enum class RunState {
    Stopped,
    Starting,
    Running,
    Stopping,
};
