#pragma once

#include "sound_system.h"

#include <QList>
#include <QString>
#include <QStringList>

// The classic format bits of a device: per rate (11025, 22050, 44100, 48000,
// 96000) four bits for mono 8, stereo 8, mono 16 and stereo 16 bit.
quint32 StandardFormatBits(const SoundDeviceCaps &caps);

// One block of lines: the header line, then per device its number and the
// highest number, its name, "Formats:", "Channels:" and the closing line;
// lastLabel ("Reserved:" or "Support:") with 0 before the closing line.
void AppendSoundDeviceBlock(QStringList &lines, const QString &header, const QList<SoundDeviceCaps> &devices,
                            const QString &lastLabel);

// The blocks of the device listing for the playback and recording devices.
void ReadWaveOutInfo(SoundSystem &sound, QStringList &lines);
void ReadWaveInInfo(SoundSystem &sound, QStringList &lines);
