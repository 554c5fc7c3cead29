/*
 * Turns the sound system's device lists into the text lines of the device listing. Each device's
 * formats are packed into a bitmask built from its rate range, its channel range and its sample
 * types.
 */
#include "sound_device_info.h"

#include <array>

namespace {

// Rate index r owns bits 4r to 4r+3, so the highest bit used is 19.
constexpr std::array<int, 5> kStandardRates{11025, 22050, 44100, 48000, 96000};

} // namespace

quint32 StandardFormatBits(const SoundDeviceCaps &caps)
{
    // A kind counts only when the device's channel range includes 1 for mono or 2 for stereo.
    const bool mono = caps.minimumChannelCount <= 1 && caps.maximumChannelCount >= 1;
    const bool stereo = caps.minimumChannelCount <= 2 && caps.maximumChannelCount >= 2;
    const std::array<bool, 4> kinds{mono && caps.unsigned8, stereo && caps.unsigned8, mono && caps.signed16,
                                    stereo && caps.signed16};
    quint32 bits = 0;
    for (std::size_t rate = 0; rate < kStandardRates.size(); ++rate) {
        const int hz = kStandardRates[rate];
        // Example: for rates 8000 to 48000, channels 1 to 2 and signed16 only, rates 0 to 3 each
        // set bits 2 and 3 of their group, giving 0xCCCC = 52428.
        if (hz < caps.minimumSampleRate || hz > caps.maximumSampleRate)
            continue;
        for (std::size_t kind = 0; kind < kinds.size(); ++kind) {
            if (kinds[kind])
                bits |= 1u << (4 * rate + kind);
        }
    }
    return bits;
}

void AppendSoundDeviceBlock(QStringList &lines, const QString &header, const QList<SoundDeviceCaps> &devices,
                            const QString &lastLabel)
{
    lines << header;
    // With three devices the lines read Device 0/2 to 2/2; an empty list writes only the header.
    const auto highest = devices.size() - 1;
    for (qsizetype n = 0; n < devices.size(); ++n) {
        const SoundDeviceCaps &caps = devices.at(n);
        lines << QStringLiteral("Device %1/%2 information follows...").arg(n).arg(highest);
        lines << caps.name;
        lines << QStringLiteral("Formats:%1").arg(StandardFormatBits(caps));
        lines << QStringLiteral("Channels:%1").arg(caps.maximumChannelCount);
        lines << lastLabel + QLatin1Char('0');
        lines << QStringLiteral("----------------------------------");
    }
}

void ReadWaveOutInfo(SoundSystem &sound, QStringList &lines)
{
    AppendSoundDeviceBlock(lines, QStringLiteral("--- read soundcard WAVE OUT informations..."),
                           sound.playbackDevices(), QStringLiteral("Support:"));
}

void ReadWaveInInfo(SoundSystem &sound, QStringList &lines)
{
    AppendSoundDeviceBlock(lines, QStringLiteral("--- read soundcard WAVE IN informations..."),
                           sound.recordingDevices(), QStringLiteral("Reserved:"));
}
