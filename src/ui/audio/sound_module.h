#pragma once

#include <QString>

class SoundSystem;

// The module that holds the sound system (Qt Multimedia and, behind it, the
// desktop's sound libraries), loaded when the audio tool first needs the
// sound card: a station whose user never tests the card never loads them,
// and no start waits for them. Main thread.
class SoundModule
{
public:
    // The sound system, loaded on the first call; null when the module can't
    // be loaded, with the reason in *error (the same until setFile()).
    static SoundSystem *system(QString *error = nullptr);

    // Where the module is loaded from: beside the executable, else where the
    // build put it (the tests' executables lie elsewhere).
    static QString file();
    // Loads from this file from now on (a test's missing module); empty: the
    // usual place. A module loaded before stays in memory for its recordings.
    static void setFile(const QString &path);
};
