#pragma once

#include <QtGlobal>

// What a line written to one of the terminal panes is. The core says what
// the line is; the windows choose how each kind looks, alike in every pane.
enum class LineKind : quint8 {
    Normal,      // terminal text, a monitored frame of no known direction
    ProgramNote, // the program's own note among the modem's lines
    LinkReport,  // the modem's report of a link (connected, disconnected)
    Sent,        // what this station sent
    Received,    // what the peer sent
};
