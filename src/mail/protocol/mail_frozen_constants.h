#pragma once

// Values of the mail protocol that every station must share: two stations
// with different values compute different session keys, and then no coded
// package or work file decodes. Known-answer tests hold them fixed.

#include <QtGlobal>

namespace MailFrozenConstants {

// Key agreement, set 1 (the two 24-bit parts of the key): a safe prime of 24
// bits, p = 2q + 1, and a primitive root of it that itself has 24 bits.
inline constexpr qint64 kKeySet1Modulus = 16776899;  // $FFFEC3
inline constexpr qint64 kKeySet1Generator = 8400953; // $803039

// Key agreement, set 2 (the 16-bit part): a safe prime below 2^16 and a
// primitive root below it, so every power fits the part's 16 bits.
inline constexpr qint64 kKeySet2Modulus = 65267;   // $FEF3
inline constexpr qint64 kKeySet2Generator = 40503; // $9E37

// The session number used when the drawn number is 0: any fixed non-zero
// 32-bit value.
inline constexpr qint64 kSessionNumberFallback = 0x5A3C96E1;

} // namespace MailFrozenConstants
