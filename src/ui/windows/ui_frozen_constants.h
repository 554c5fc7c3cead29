#pragma once

#include <QtGlobal>

// Values of the windows that files made outside the program share. Changing
// one makes every existing file unreadable. Known-answer tests hold them fixed.

namespace UiFrozenConstants {

// The keystream key under which translation files (*.spk) are scrambled; the
// tool that makes translation files uses the same value.
inline constexpr quint64 kSpeakFileKey = 0x53504B2D544F564DULL; // "SPK-TOVM"

} // namespace UiFrozenConstants
