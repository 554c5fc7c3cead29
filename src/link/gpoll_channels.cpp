/*
 * Maps host-mode channel numbers to their records in TCrcExtHostmode and keeps the general-poll
 * flags and poll budgets there. FlagGpollChannel sets a channel's flag and budget when the general
 * poll names it. GetNextGpollChn picks the first flagged channel in a fixed priority order.
 * UpdateChnGpollRetry spends or clears the budget after each channel poll.
 */
#include "gpoll_channels.h"

#include <array>
#include <utility>

const THostmodeChnData *GpollChannelData(const TCrcExtHostmode &hm, quint8 channel)
{
    // Channels 0..4 index chnMain directly; the other four channels with a record go through the
    // switch.
    if (channel < hm.chnMain.size())
        return &hm.chnMain[channel];
    switch (channel) {
    case HostChannel::kAudio: return &hm.chnAdw;
    case HostChannel::kFax: return &hm.chnFax;
    case HostChannel::kRadioPort: return &hm.chnTrx;
    case HostChannel::kStatus: return &hm.chnSta;
    default: return nullptr;
    }
}

THostmodeChnData *GpollChannelData(TCrcExtHostmode &hm, quint8 channel)
{
    // The non-const overload reuses the const one, so the mapping exists in one place only.
    return const_cast<THostmodeChnData *>(GpollChannelData(std::as_const(hm), channel));
}

void UpdateChnGpollRetry(TCrcExtHostmode &hm, quint8 channel, bool reset)
{
    THostmodeChnData *chn = GpollChannelData(hm, channel);
    if (!chn)
        return;
    if (reset) {
        chn->bolNewData = false;
        chn->bytGpollRetry = 0;
        return;
    }
    if (chn->bytGpollRetry > 0)
        --chn->bytGpollRetry;
    // A channel flagged without polls, as the status channel is, loses its flag on its first poll;
    // one given 16 polls keeps it through 16 non-reset updates.
    if (chn->bytGpollRetry == 0)
        chn->bolNewData = false;
}

quint8 GetNextGpollChn(const TCrcExtHostmode &hm)
{
    static constexpr std::array<quint8, 9> kPollOrder = {
        HostChannel::kRadioPort, HostChannel::kFax, HostChannel::kStatus, 0, 1, 2, 3, 4, HostChannel::kAudio,
    };
    for (quint8 channel : kPollOrder) {
        // The lookup is not checked for null: every channel in kPollOrder has a record.
        if (GpollChannelData(hm, channel)->bolNewData)
            return channel;
    }
    return kNoGpollChannel;
}

bool FlagGpollChannel(TCrcExtHostmode &hm, quint8 channel)
{
    THostmodeChnData *chn = GpollChannelData(hm, channel);
    if (!chn)
        return false;
    chn->bolNewData = true;
    if (channel != HostChannel::kStatus)
        chn->bytGpollRetry = kGpollRetries;
    return true;
}
