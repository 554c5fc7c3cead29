#pragma once

#include "trx_settings.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

// Where a CAT string goes and in what form, by the radio access of the
// settings ([TRX] Access) read at the moment of sending.

enum class TrxAccess : quint8 {
    Off, // no radio control
    Kdx, // through the modem's radio port, as host-mode data on channel 253
    Com, // over the radio's own serial port
};
// The access of a stored index; nothing for an index that selects none.
std::optional<TrxAccess> trxAccessOfIndex(int index);

enum class TrxTarget : quint8 {
    None,           // nothing is sent
    ModemRadioPort, // HostChannel::kRadioPort through the modem's data queue
    OwnPort,        // the radio's serial port, when it is open
};

struct TrxSendRoute
{
    TrxTarget target = TrxTarget::None;
    QByteArray bytes;
    bool operator==(const TrxSendRoute &) const = default;
};

// The modem's radio port runs 8 data bits: the 7-bit families (FURUNO, JRC)
// get their even parity in bit 7 there, and THRANE, whose odd parity it can't
// give, gets nothing.
TrxSendRoute RouteTrxData(TrxAccess access, const TTrxSettings &s, const QByteArray &bytes);

// Bit 7 of each byte becomes the even parity of its seven low bits.
QByteArray SetEvenParityBits(QByteArrayView bytes);
// Every byte with bit 7 cleared.
QByteArray ClearParityBits(QByteArrayView bytes);
