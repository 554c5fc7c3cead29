#pragma once

#include <QString>

struct termios;

// A new pseudo-terminal pair that a serial port of this user can take: a
// number whose lock file another user left behind (a program killed while it
// held an earlier terminal of that number) is passed over, as no program of
// this user could ever clear it.
struct PseudoTerminal
{
    int master = -1;
    int slave = -1;
    QString slavePath;

    // False with errno set when no pair could be had.
    bool open(const termios *settings = nullptr);
};
