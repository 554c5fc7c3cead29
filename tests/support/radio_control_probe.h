#pragma once

#include "radio_control.h"

// Lets a test count radio control as running (or not) without a radio on a
// port: the scanner and RUN only ask whether it runs.
class RadioControlProbe
{
public:
    static void setRunning(RadioControl &radio, bool running) { radio.setRunning(running); }
};
