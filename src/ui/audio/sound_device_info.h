#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QAudioDevice;

// What the device listing tells about one sound device.
struct SoundDeviceCaps
{
    QString name;
    int minimumSampleRate = 0;
    int maximumSampleRate = 0;
    int minimumChannelCount = 0;
    int maximumChannelCount = 0;
    bool unsigned8 = false; // 8-bit samples
    bool signed16 = false;  // 16-bit samples
};

SoundDeviceCaps SoundDeviceCapsOf(const QAudioDevice &device);

// The classic format bits of a device: per rate (11025, 22050, 44100, 48000,
// 96000) four bits for mono 8, stereo 8, mono 16 and stereo 16 bit.
quint32 StandardFormatBits(const SoundDeviceCaps &caps);

// One block of lines: the header line, then per device its number and the
// highest number, its name, "Formats:", "Channels:" and the closing line;
// lastLabel ("Reserved:" or "Support:") with 0 before the closing line.
void AppendSoundDeviceBlock(QStringList &lines, const QString &header, const QList<SoundDeviceCaps> &devices,
                            const QString &lastLabel);

// The blocks of the device listing for the playback and recording devices.
void ReadWaveOutInfo(QStringList &lines);
void ReadWaveInInfo(QStringList &lines);
