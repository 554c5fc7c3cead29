#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <array>

// Per-channel host-mode state.
struct THostmodeChnData
{
    bool bolNewData = false;    // the general poll reported data on the channel
    quint8 bytPakFree = 0;      // packets the modem can still take (data channel)
    quint8 bytGpollRetry = 0;   // channel polls left
};

// What the data channel's next code-1 answer is.
enum TAnsTyp : quint8 { atNormal, atLinkStatus };

// The host-mode link state.
struct TCrcExtHostmode
{
    quint8 bytLoChn = 0;           // channel of the last frame built
    bool bolLoCmd = false;         // that frame was a command
    bool bolLoCmdFromData = false; // ...that came through the channel-14 placeholder
    QByteArray astrLoData;         // that frame's data, unstuffed
    quint8 bytAnsChn = 0xFF;       // channel of the answer under way
    quint8 bytAnsCodeRaw = 0xFF;   // its raw code byte
    quint8 bytAnsCode = 0xFF;      // its answer code
    bool bolScanStop = false;
    bool bolDoScanSetFinish = false;
    bool bolPollFast = false;
    std::array<THostmodeChnData, 5> chnMain{}; // channels 0..4
    THostmodeChnData chnFax;                   // channel 252
    THostmodeChnData chnAdw;                   // channel 251
    THostmodeChnData chnTrx;                   // channel 253
    THostmodeChnData chnSta;                   // channel 254
};

// Host-mode channels with a fixed meaning.
namespace HostChannel {
inline constexpr quint8 kCommand = 0;
inline constexpr quint8 kDataPlaceholder = 14;
inline constexpr quint8 kAudio = 251;
inline constexpr quint8 kFax = 252;
inline constexpr quint8 kRadioPort = 253;
inline constexpr quint8 kStatus = 254;
inline constexpr quint8 kGeneralPoll = 255;
} // namespace HostChannel
