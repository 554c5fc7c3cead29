/*
 * Keeps one process-wide ProgramModule for the sound library, made on first use as a
 * function-local static, and turns a failed load into a reason prefixed for the user.
 */
#include "sound_module.h"

#include "program_module.h"
#include "sound_system.h"

SoundSystem *SoundModule::system(QString *error)
{
    QString why;
    SoundSystem *sound = module().get<SoundSystem>(&why);
    if (!sound && error)
        *error = QStringLiteral("The sound card can't be used: ") + why;
    return sound;
}

ProgramModule &SoundModule::module()
{
    static ProgramModule module(QStringLiteral("tovmail_sound.so"), QStringLiteral(TOVMAIL_SOUND_SYSTEM_IID),
                                QStringLiteral("The sound module"));
    return module;
}
