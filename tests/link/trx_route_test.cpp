/*
 * Tests RouteTrxData, which picks where radio-control bytes go from the access setting and radio
 * type, the even-parity helpers, and the mapping of stored access indexes. Off sends nowhere, Com
 * sends to the radio's own port unchanged, and Kdx sends through the modem's radio port, with
 * parity added for seven-bit families and nothing sent for one type.
 */
#include "host_mode_data.h"
#include "trx_route.h"

#include <gtest/gtest.h>

namespace {

TTrxSettings radio(int model)
{
    TTrxSettings s;
    SetTrxType(s, static_cast<quint8>(model), 0, true);
    return s;
}

} // namespace

TEST(RouteTrxData, ByAccess)
{
    const QByteArray frame = "FA00007050000;";
    EXPECT_EQ(RouteTrxData(TrxAccess::Off, radio(30), frame), TrxSendRoute{});
    EXPECT_EQ(RouteTrxData(TrxAccess::Com, radio(30), frame), (TrxSendRoute{TrxTarget::OwnPort, frame}));
    EXPECT_EQ(RouteTrxData(TrxAccess::Kdx, radio(30), frame), (TrxSendRoute{TrxTarget::ModemRadioPort, frame}));
}

TEST(RouteTrxData, ModemPortGivesSevenBitFamiliesTheirParityAndSkipsThrane)
{
    const QByteArray sqr = "SQR\r\n";
    // SQR\r\n with even parity in bit 7: S (0x53) has four set bits and stays, Q (0x51) has three
    // and becomes D1.
    const QByteArray withParity = QByteArray::fromHex("53D1D28D0A");
    EXPECT_EQ(RouteTrxData(TrxAccess::Kdx, radio(2), sqr), (TrxSendRoute{TrxTarget::ModemRadioPort, withParity}));
    EXPECT_EQ(RouteTrxData(TrxAccess::Kdx, radio(27), sqr), (TrxSendRoute{TrxTarget::ModemRadioPort, withParity}));
    // The radio's own port does parity on the line itself.
    EXPECT_EQ(RouteTrxData(TrxAccess::Com, radio(2), sqr), (TrxSendRoute{TrxTarget::OwnPort, sqr}));

    const QByteArray thrane = QByteArray::fromHex("C224140700");
    EXPECT_EQ(RouteTrxData(TrxAccess::Kdx, radio(31), thrane).target, TrxTarget::None);
    EXPECT_EQ(RouteTrxData(TrxAccess::Com, radio(31), thrane), (TrxSendRoute{TrxTarget::OwnPort, thrane}));
}

TEST(EvenParity, BitSevenMakesEveryByteEven)
{
    for (int c = 0; c < 256; ++c) {
        const QByteArray in(1, static_cast<char>(c));
        // Every one of the 256 byte values is checked: the low seven bits are kept and bit 7 is
        // chosen to make the count of set bits even.
        const auto out = static_cast<quint8>(SetEvenParityBits(in).at(0));
        EXPECT_EQ(qPopulationCount(out) % 2, 0) << c;
        EXPECT_EQ(out & 0x7F, c & 0x7F) << c;
    }
    // Bit 7 already set on an even character is cleared, not kept.
    EXPECT_EQ(SetEvenParityBits("\x80"), QByteArray(1, '\0'));
    // D1 is already even, its bit 7 set for the odd 0x51 below it, so it comes back unchanged.
    EXPECT_EQ(SetEvenParityBits("\xD1"), "\xD1");
    EXPECT_EQ(SetEvenParityBits(""), QByteArray());
}

TEST(EvenParity, ClearingGivesTheSevenBitTextBack)
{
    QByteArray all;
    for (int c = 0; c < 128; ++c)
        all.append(static_cast<char>(c));
    EXPECT_EQ(ClearParityBits(SetEvenParityBits(all)), all);
    // Clearing drops bit 7 whatever it held: FF becomes 7F and 80 becomes 0; the explicit length
    // keeps the zero byte.
    EXPECT_EQ(ClearParityBits("\xFF\x80"), QByteArray("\x7F\x00", 2));
}

TEST(TrxAccess, StoredIndexes)
{
    EXPECT_EQ(trxAccessOfIndex(0), TrxAccess::Off);
    EXPECT_EQ(trxAccessOfIndex(1), TrxAccess::Kdx);
    EXPECT_EQ(trxAccessOfIndex(2), TrxAccess::Com);
    // Indexes outside 0 to 2 give no access value rather than a default.
    EXPECT_EQ(trxAccessOfIndex(-1), std::nullopt);
    EXPECT_EQ(trxAccessOfIndex(3), std::nullopt);
    EXPECT_EQ(HostChannel::kRadioPort, 253);
}
