/*
 * Turns the modem's four-byte status answer into a decoded status and looks up the VARNIK rates it
 * names. StrToStatusInfo copies the raw bytes into bytS1..bytS4 and hands over to DecodeS1, which
 * splits bytS1 into mode, direction and state and reads bytS4 as a signed offset. It clears the
 * raw bytes when the valid bit is missing. The rate lookups read bytS2 as the protocol level and
 * bytS3 as the speed level, indexing the rate table with them.
 */
#include "kdx_status.h"

#include "text_utils.h"

#include <array>

namespace {

constexpr quint8 kValidBit = 0x80;

constexpr int kLevels = 4;
constexpr int kSpeedLevels = 10;

// Rows: protocol levels 1..4; columns: speed levels 0..9; 0 where none exists.
constexpr std::array<std::array<int, kSpeedLevels>, kLevels> kVarnikRates{{
    {200, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {100, 200, 400, 700, 0, 0, 0, 0, 0, 0},
    {77, 248, 589, 1187, 2040, 2722, 0, 0, 0, 0},
    {47, 85, 147, 301, 433, 1070, 2200, 3305, 4408, 5513},
}};

// The top speed level of each protocol level 1..4.
constexpr std::array<int, kLevels> kTopSpeedLevel{0, 3, 5, 9};

} // namespace

void StrToStatusInfo(const QByteArray &answer, TKdxStatusInfo &info)
{
    // The pointer array lets one loop fill the fields in order; a short answer, say two bytes,
    // sets only bytS1 and bytS2.
    quint8 *const raw[] = {&info.bytS1, &info.bytS2, &info.bytS3, &info.bytS4};
    const int n = qMin<int>(static_cast<int>(answer.size()), 4);
    for (int i = 0; i < n; ++i)
        *raw[i] = static_cast<quint8>(answer[i]);
    DecodeS1(info);
}

void DecodeS1(TKdxStatusInfo &info)
{
    // With bit 7 clear the raw bytes become 0, but Mode, Dir and Status keep whatever an earlier
    // decode left.
    if (!(info.bytS1 & kValidBit)) {
        ClearStatusInfo(info);
        return;
    }
    // Example: bytS1 0xA3 is 1010 0011, so the mode is 2 (smVarnikArq), bit 3 is 0 (sdIRS) and the
    // state is 3 (stIdle).
    info.Mode = static_cast<TKdxS1Mode>((info.bytS1 >> 4) & 0x07);
    info.Dir = IsBitSet(info.bytS1, 3) ? sdISS : sdIRS;
    info.Status = static_cast<TKdxS1Status>(info.bytS1 & 0x07);
    // The byte is reinterpreted as signed, so 0xFE gives -2.
    info.FreqOffset = static_cast<qint8>(info.bytS4);
    info.bolValid = true;
}

void ClearStatusInfo(TKdxStatusInfo &info)
{
    info.bytS1 = info.bytS2 = info.bytS3 = info.bytS4 = 0;
    info.FreqOffset = -128;
    info.bolValid = false;
}

QString S1ModeToStr(int mode)
{
    switch (mode) {
    case smStandby: return QStringLiteral("STANDBY");
    case smAmtorArq: return QStringLiteral("AMTOR-ARQ");
    case smVarnikArq: return QStringLiteral("VARNIK ARQ");
    case smAmtorFec: return QStringLiteral("AMTOR-FEC");
    case smVarnikFec: return QStringLiteral("VARNIK-FEC");
    case smRttyCw: return QStringLiteral("RTTY / CW");
    case smListen: return QStringLiteral("LISTEN");
    case smChnBusy: return QStringLiteral("BUSY");
    default: return QStringLiteral("UNKNOWN");
    }
}

QString S1StatusToStr(int status)
{
    switch (status) {
    case stError: return QStringLiteral("ERROR");
    case stRequest: return QStringLiteral("REQEST");
    case stTraffic: return QStringLiteral("TRAFFIC");
    case stIdle: return QStringLiteral("IDLE");
    case stOver: return QStringLiteral("OVER");
    case stPhase: return QStringLiteral("PHASE");
    case stSynch: return QStringLiteral("SYNCH");
    case stIgnore: return QStringLiteral("IGNORE");
    default: return QStringLiteral("UNKNOWN");
    }
}

int GetVarnikSpeed(int protocolLevel, int speedLevel)
{
    // Out-of-range pairs give 0, the same as a gap in the table; for example, (3, 2) reads row 2,
    // column 2, which is 589.
    if (protocolLevel < 1 || protocolLevel > kLevels || speedLevel < 0 || speedLevel >= kSpeedLevels)
        return 0;
    return kVarnikRates[protocolLevel - 1][speedLevel];
}

int GetStatusSpeed(const TKdxStatusInfo &info)
{
    // bolValid is not checked; after ClearStatusInfo bytS2 is 0, which is out of range, so the
    // result is 0.
    return GetVarnikSpeed(info.bytS2, info.bytS3);
}

int GetMaxSpeed(const TKdxStatusInfo &info)
{
    const int level = info.bytS2;
    if (level < 1 || level > kLevels)
        return 0;
    // Example: level 3 has top speed level 5, which gives 2722.
    return GetVarnikSpeed(level, kTopSpeedLevel[level - 1]);
}
