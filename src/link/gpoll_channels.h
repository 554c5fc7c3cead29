#pragma once

#include "host_mode_data.h"

// Channel-poll bookkeeping of the host-mode link: which channels the general
// poll reported news on, and how many channel polls each may still take.

// Channels with a record of their own: 0..4 and 251..254.
inline constexpr quint8 kNoGpollChannel = 255;
inline constexpr quint8 kGpollRetries = 16;

// The record of a channel, or null for a channel without one.
THostmodeChnData *GpollChannelData(TCrcExtHostmode &hm, quint8 channel);
const THostmodeChnData *GpollChannelData(const TCrcExtHostmode &hm, quint8 channel);

// reset: the channel has nothing more (no polls until the next report).
// Otherwise one poll is spent; the flag goes once no polls are left.
void UpdateChnGpollRetry(TCrcExtHostmode &hm, quint8 channel, bool reset);

// The first flagged channel in poll order (253, 252, 254, 0..4, 251), or 255.
quint8 GetNextGpollChn(const TCrcExtHostmode &hm);

// The general poll named `channel` as holding news: flag it and give it its
// polls (the status channel is polled once, so it only gets the flag).
// Returns false for a channel without a record.
bool FlagGpollChannel(TCrcExtHostmode &hm, quint8 channel);
