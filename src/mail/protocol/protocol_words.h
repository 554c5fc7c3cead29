#pragma once

// The fixed words of a connect, as both stations write and read them: this
// program's name in the identity line, the identity line's marker for each
// side (and for a server that is off the air), and the modem's factory call,
// which no caller may use.
namespace ProtocolWords {

inline constexpr const char *kProductName = "TOVmail";
inline constexpr const char *kFactoryCall = "TOVKDX";
inline constexpr const char *kClientMarker = "-c-[";
inline constexpr const char *kServerMarker = "-s-[";
inline constexpr const char *kOfflineMarker = "-o-[";

} // namespace ProtocolWords
