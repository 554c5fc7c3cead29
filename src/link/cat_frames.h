#pragma once

#include "trx_settings.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <QList>

#include <optional>

// The CAT byte strings of each radio family: the start frames sent when radio
// control starts, the frequency frames, and the release frames sent when it
// stops. Each builder only returns bytes; radio control sends every frame as
// one string by its access path (trx_route.h).

// One frame, and how long to wait after it before the next one.
struct TrxCatStep
{
    QByteArray bytes;
    int pauseAfterMs = 0;
    bool operator==(const TrxCatStep &) const = default;
};
using TrxCatSteps = QList<TrxCatStep>;

// The family's start frames, for the model of the record (a few YAESU models
// have their own). Sent only while "Initialize radio" is on.
TrxCatSteps TrxStartFrames(const TTrxSettings &s);

// The family's release frames; trxFamily(...).release says when they are due.
TrxCatSteps TrxReleaseFrames(const TTrxSettings &s);

// The frames that tune the radio to rx and tx MHz (tx 0 stands for rx), in
// sending order. Empty for a family that has no frequency frame (ICOM CI-V
// MAR). Nothing when a frequency the family sends does not fit its digits (a
// negative value, no number, or more integer digits than the family's format
// holds): the radio would be tuned elsewhere.
std::optional<QByteArrayList> TrxQrgFrames(const TTrxSettings &s, double rxMhz, double txMhz);

// Log text when TrxQrgFrames refuses: %1 the frequency in MHz, %2 the family name.
inline constexpr const char *kTrxQrgRefusedText = "TRX:Frequency %1 MHz cannot be set on a %2 radio!";

// $FE $FE, the radio's address, the controller's address $E0, the payload, $FD.
QByteArray CivFrame(quint8 civAddr, QByteArrayView payload);

// The XOR of the characters between a leading "$" and a trailing "*" as two
// upper-case hex digits; empty unless the text has both.
QByteArray GetNmeaChecksum(QByteArrayView sentence);
// The text with "$" in front and "*" behind where missing, and its checksum
// appended; empty for an empty text.
QByteArray AddNmeaChecksum(QByteArrayView sentence);
// A sentence as the radio receives it: AddNmeaChecksum of the text, then CR LF.
QByteArray NmeaSentence(QByteArrayView text);
