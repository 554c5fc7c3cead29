#pragma once

// The fixed words of a connect, as both stations write and read them: this
// program's name in the identity line, the identity line's marker for each
// side (and for a server that is off the air), and the modem's factory call,
// which no caller may use; and the words about waiting reports.
namespace ProtocolWords {

inline constexpr const char *kProductName = "TOVmail";
inline constexpr const char *kFactoryCall = "TOVKDX";
inline constexpr const char *kClientMarker = "-c-[";
inline constexpr const char *kServerMarker = "-s-[";
inline constexpr const char *kOfflineMarker = "-o-[";

// A server that keeps reports about a caller's returned mail says how many
// wait, at the login and after the relay ("mtr:" + count); the caller then
// asks for them ("cmd:mtr") in a mail order that would bring none. A station
// that doesn't know them passes the line over, and a caller asks only a
// server that said it.
inline constexpr const char *kReportsWaitingPrefix = "mtr:";
inline constexpr const char *kReportsCommand = "mtr";

} // namespace ProtocolWords
