#pragma once

// Values of the foundation that every station must share. Coded files,
// packages and stored passwords depend on them: changing one breaks every
// station built before. Known-answer tests hold them fixed.

#include <QtGlobal>

namespace FrozenConstants {

// The two feedback taps of the 64-bit keystream register: bit 0 of each clock
// is bit 63 XOR bit 40 of the register before the shift. Feedback polynomial
// x^64 + x^23 + 1 = (x^2 + x + 1) * (a primitive polynomial of degree 62), so
// almost every key gives a period of 2^62 - 1; a tap on bit 63 keeps every
// clock reversible.
inline constexpr int kKeystreamTapHigh = 63;
inline constexpr int kKeystreamTapLow = 40;

// The machine value that keys the stored passwords where the PC has none to
// read (no machine id): any fixed non-zero value; passwords coded under it
// decode only where it applies too.
inline constexpr quint32 kPasswordFallbackMachineValue = 0x54F1A7C3u;

} // namespace FrozenConstants
