#pragma once

#include <QString>

class ProgramModule;
class SoundSystem;

// The module that holds the sound system (Qt Multimedia and, behind it, the
// desktop's sound libraries): no start waits for them. The program's module
// check loads it once the window is up, to name a broken one early; its
// object, which opens the sound system, is made only when the audio tool
// first needs the sound card. Main thread.
class SoundModule
{
public:
    // The sound system, loaded on the first call; null when the module can't
    // be loaded, with the reason in *error (the same until the module's file
    // is set anew).
    static SoundSystem *system(QString *error = nullptr);

    // The program's sound module (the file, its check, its object).
    static ProgramModule &module();
};
