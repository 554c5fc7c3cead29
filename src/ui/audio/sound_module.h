#pragma once

#include <QString>

class ProgramModule;
class SoundSystem;

// The module that holds the sound system (Qt Multimedia and, behind it, the
// desktop's sound libraries), loaded when the audio tool first needs the
// sound card: a station whose user never tests the card never loads them,
// and no start waits for them. Main thread.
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
