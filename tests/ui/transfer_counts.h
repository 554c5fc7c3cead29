#pragma once

#include "binary_transfer.h"

// Puts one count of a block on its way in place, the other counts kept: what
// a transfer would have reached, for the displays to show.
inline void setProgressField(BinaryTransfer &binary, qint64 BinaryProgress::*field, qint64 value)
{
    BinaryProgress progress = binary.progress();
    progress.*field = value;
    binary.setProgress(progress);
}
