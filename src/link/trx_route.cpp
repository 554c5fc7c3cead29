/*
 * Turns a stored access index into a TrxAccess, decides for each CAT string the port it goes to
 * and in what form, and sets or clears bit 7 parity on byte strings.
 */
#include "trx_route.h"

#include <QtAlgorithms>

std::optional<TrxAccess> trxAccessOfIndex(int index)
{
    switch (index) {
    case 0:
        return TrxAccess::Off;
    case 1:
        return TrxAccess::Kdx;
    case 2:
        return TrxAccess::Com;
    default:
        return std::nullopt;
    }
}

TrxSendRoute RouteTrxData(TrxAccess access, const TTrxSettings &s, const QByteArray &bytes)
{
    switch (access) {
    case TrxAccess::Off:
        return {};
    case TrxAccess::Com:
        return {TrxTarget::OwnPort, bytes};
    case TrxAccess::Kdx:
        break;
    }
    // Only Kdx gets here; a byte naming no family sends the bytes unchanged.
    const std::optional<RadioFamily> family = s.family();
    if (family == RadioFamily::Thrane)
        return {};
    if (family == RadioFamily::Furuno || family == RadioFamily::Jrc)
        return {TrxTarget::ModemRadioPort, SetEvenParityBits(bytes)};
    return {TrxTarget::ModemRadioPort, bytes};
}

QByteArray SetEvenParityBits(QByteArrayView bytes)
{
    QByteArray out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto low = static_cast<quint8>(c & 0x7F);
        // Example: 'C' (0x43) has three low bits set and leaves as 0xC3; 'A' (0x41) has two and
        // stays 0x41.
        const bool odd = qPopulationCount(low) % 2 != 0;
        out.append(static_cast<char>(odd ? (low | 0x80) : low));
    }
    return out;
}

QByteArray ClearParityBits(QByteArrayView bytes)
{
    QByteArray out;
    out.reserve(bytes.size());
    for (const char c : bytes)
        out.append(static_cast<char>(c & 0x7F));
    return out;
}
