/*
 * Builds the byte frames that set up, tune and release a radio over its control port. A table
 * indexed by RadioFamily holds one start, tune and release builder per family. The public
 * functions look up the family in the settings, gather the address and model variant into a
 * FrameContext and call the matching builder. Start and release frames come as steps carrying a
 * pause after them, while tune frames come as a plain list. The file also frames CivFrame commands
 * and gives NMEA sentences their checksum.
 */
#include "cat_frames.h"

#include "hex_forms.h"
#include "qrg_text.h"

#include <array>

namespace {

// CivFrame sends two preambles, the radio's address, kCivController, the payload and kCivEnd.
constexpr quint8 kCivPreamble = 0xFE;
constexpr quint8 kCivController = 0xE0;
constexpr quint8 kCivEnd = 0xFD;
// Milliseconds of pause after the second blank line of the NMEA start and after the NMEA release.
constexpr int kNmeaPauseMs = 1000;

// What a family's frames need of the record.
struct FrameContext
{
    // The address CivFrame puts in each frame.
    quint8 civAddr;
    // The address as text, the field the NMEA sentences carry after "90,".
    QByteArray addrText;
    // Standard when the settings name no model.
    TrxModelVariant variant;
};

QByteArray bytes(std::initializer_list<quint8> values)
{
    QByteArray out;
    // One byte per value, so the size is known before appending.
    out.reserve(static_cast<qsizetype>(values.size()));
    for (const quint8 v : values)
        out.append(static_cast<char>(v));
    return out;
}

TrxCatSteps steps(std::initializer_list<QByteArray> frames)
{
    TrxCatSteps out;
    for (const QByteArray &f : frames)
        out.append(TrxCatStep{f, 0});
    return out;
}

// Digit pairs as packed BCD bytes, first digit in the high half-byte;
// pairs in reading order, or from the last pair to the first.
enum class PairOrder { FirstPairFirst, LastPairFirst };
// Expects ASCII digits only; an odd last digit is dropped by the loop bound. Example: "0014" gives
// 00 14 in reading order and 14 00 reversed.
QByteArray packedBcd(const QByteArray &digits, PairOrder order)
{
    QByteArray out;
    for (qsizetype i = 0; i + 1 < digits.size(); i += 2) {
        const auto byte = static_cast<char>(((digits[i] - '0') << 4) | (digits[i + 1] - '0'));
        if (order == PairOrder::FirstPairFirst)
            out.append(byte);
        else
            out.prepend(byte);
    }
    return out;
}

// A $PICOA sentence to the radio's address.
QByteArray nmea(const FrameContext &c, const QByteArray &tail)
{
    return NmeaSentence("$PICOA,90," + c.addrText + tail);
}

// Digit formats of the frequency frames: integer digits and decimals of MHz.
struct Digits
{
    int integerDigits;
    int decimals;
    // Nullopt when the frequency can't be put in this many digits.
    std::optional<QByteArray> of(double mhz) const { return QrgDigits(mhz, integerDigits, decimals); }
};
constexpr Digits kHz8{2, 6};    // "00.000000"
constexpr Digits k10Hz7{2, 5};  // "00.00000"
constexpr Digits k100Hz6{2, 4}; // "00.0000"
// Ten digits, so five packed bytes.
constexpr Digits kCivHz10{4, 6}; // "0000.000000"
constexpr Digits kKenwoodHz11{5, 6}; // "00000.000000"
constexpr Digits kYaesu10Hz8{3, 5}; // "000.00000"

using Frames = std::optional<QByteArrayList>;

// ---- start frames, one builder per family ----

TrxCatSteps startNone(const FrameContext &)
{
    return {};
}

TrxCatSteps startFuruno(const FrameContext &)
{
    // The two blank lines come before the setup commands.
    return steps({"\r\n", "\r\n", "AG2\r\n", "BW3\r\n", "EM1\r\n", "SQR\r\n"});
}

TrxCatSteps startIcomCiv(const FrameContext &c)
{
    return steps({CivFrame(c.civAddr, bytes({0x07, 0x00})), CivFrame(c.civAddr, bytes({0x06, 0x01})),
                  CivFrame(c.civAddr, bytes({0x16, 0x12, 0x03}))});
}

TrxCatSteps startIcomCivMar(const FrameContext &c)
{
    return steps({CivFrame(c.civAddr, bytes({0x07, 0x00})), CivFrame(c.civAddr, bytes({0x1A, 0x36, 0x00, 0x21})),
                  CivFrame(c.civAddr, bytes({0x1A, 0x05, 0x03, 0x06, 0x02}))});
}

TrxCatSteps startIcomNmea(const FrameContext &c)
{
    TrxCatSteps out = steps({"\r\n", "\r\n"});
    // The pause goes on the second blank line, before the first sentence.
    out.last().pauseAfterMs = kNmeaPauseMs;
    // The first switch-on goes to address 00 whatever the radio's address.
    out += steps({NmeaSentence("$PICOA,90,00,REMOTE,ON"), nmea(c, ",REMOTE,ON"), nmea(c, ",MODE,USB"),
                  nmea(c, ",MODE,J3E")});
    return out;
}

TrxCatSteps startJrc(const FrameContext &)
{
    return steps({"\r", "\r", "M0\r", "SQ00\r"});
}

TrxCatSteps startKenwood(const FrameContext &)
{
    return steps({";", ";", "AI0;", "MD2;", "GT001;", "FT0;", "FR0;"});
}

TrxCatSteps startYaesu5B1(const FrameContext &c)
{
    // This variant gets four frames, every other variant three.
    if (c.variant == TrxModelVariant::Ft847)
        return steps({bytes({0x00, 0x00, 0x00, 0x00, 0x00}), bytes({0x00, 0x00, 0x00, 0x00, 0x8E}),
                      bytes({0x01, 0x00, 0x00, 0x00, 0x07}), bytes({0x00, 0x00, 0x00, 0x00, 0x80})});
    return steps({bytes({0x0A, 0x00, 0x00, 0x00, 0x07}), bytes({0x00, 0x00, 0x00, 0x00, 0x82}),
                  bytes({0x00, 0x00, 0x00, 0x00, 0x85})});
}

TrxCatSteps startYaesu5B2(const FrameContext &)
{
    return steps({bytes({0x00, 0x00, 0x00, 0x00, 0x05}), bytes({0x00, 0x00, 0x00, 0x01, 0x0C}),
                  bytes({0x00, 0x00, 0x00, 0x00, 0x01})});
}

TrxCatSteps startYaesuA(const FrameContext &c)
{
    // Listed without a default, so the compiler warns when a new variant is left out of the
    // switch.
    switch (c.variant) {
    case TrxModelVariant::Ft450:
        return steps({";", ";", "AI0;", "MD02;", "GT04;", "FT0;"});
    case TrxModelVariant::Ft950:
        return steps({";", ";", "AI0;", "MD02;", "GT04;", "FR0;", "FT2;"});
    case TrxModelVariant::Standard:
    case TrxModelVariant::Ft847:
        break;
    }
    // The Standard and Ft847 variants get no start frames here.
    return {};
}

// ---- release frames ----

TrxCatSteps releaseNone(const FrameContext &)
{
    return {};
}

TrxCatSteps releaseIcomCivMar(const FrameContext &c)
{
    return steps({CivFrame(c.civAddr, bytes({0x07, 0x00})), CivFrame(c.civAddr, bytes({0x1A, 0x36, 0x00, 0x01})),
                  CivFrame(c.civAddr, bytes({0x1A, 0x05, 0x03, 0x06, 0x03}))});
}

TrxCatSteps releaseIcomNmea(const FrameContext &c)
{
    // A single step, itself followed by the pause.
    return {TrxCatStep{nmea(c, ",REMOTE,OFF"), kNmeaPauseMs}};
}

// ---- frequency frames ----

Frames tuneBarrett(const FrameContext &, double rx, double)
{
    // Only rx is used; the same digits go after both R and T, and tx is ignored.
    const auto d = kHz8.of(rx);
    if (!d)
        return std::nullopt;
    return QByteArrayList{"PC9999R" + *d + "T" + *d + "\r\n"};
}

Frames tuneCodan(const FrameContext &, double rx, double)
{
    // With eight digits from kHz8, 7.1 MHz is "07100000", sent as "freq 07100.000".
    const auto d = kHz8.of(rx);
    if (!d)
        return std::nullopt;
    // kHz with three decimals.
    return QByteArrayList{"freq " + d->left(5) + "." + d->mid(5) + "\r\n"};
}

// "FR" + rx digits, "FT" + tx digits, each ended by `end`.
Frames tuneRxTx(const Digits &format, double rx, double tx, const char *end)
{
    const auto r = format.of(rx);
    const auto t = format.of(tx);
    // Both must format, or nothing is sent.
    if (!r || !t)
        return std::nullopt;
    return QByteArrayList{"FR" + *r + end, "FT" + *t + end};
}

Frames tuneFuruno(const FrameContext &, double rx, double tx)
{
    return tuneRxTx(k10Hz7, rx, tx, "\r");
}

Frames tuneJrc(const FrameContext &, double rx, double tx)
{
    return tuneRxTx(k100Hz6, rx, tx, "\r");
}

Frames tuneIcomCiv(const FrameContext &c, double rx, double)
{
    // tx is ignored. Example: 14.074 MHz is "0014074000", packed lowest pair first as 00 40 07 14
    // 00 after the 0x05 byte.
    const auto d = kCivHz10.of(rx);
    if (!d)
        return std::nullopt;
    return QByteArrayList{CivFrame(c.civAddr, bytes({0x07, 0x00})),
                          CivFrame(c.civAddr, bytes({0x05}) + packedBcd(*d, PairOrder::LastPairFirst))};
}

Frames tuneNothing(const FrameContext &, double, double)
{
    // An empty list means success with nothing to send, unlike nullopt, which means the frequency
    // couldn't be written.
    return QByteArrayList{};
}

Frames tuneIcomNmea(const FrameContext &c, double rx, double tx)
{
    // Decimal text, not a fixed digit count, and each must succeed for any frame to be sent.
    const auto r = QrgDecimalText(rx);
    const auto t = QrgDecimalText(tx);
    if (!r || !t)
        return std::nullopt;
    return QByteArrayList{nmea(c, ",RXF," + *r), nmea(c, ",TXF," + *t)};
}

Frames tuneKenwoodStyle(const Digits &format, double rx)
{
    const auto d = format.of(rx);
    if (!d)
        return std::nullopt;
    // The families that share this frame differ only in digit count: eleven against eight.
    return QByteArrayList{"FA" + *d + ";"};
}

Frames tuneKenwood(const FrameContext &, double rx, double)
{
    return tuneKenwoodStyle(kKenwoodHz11, rx);
}

Frames tuneYaesuA(const FrameContext &, double rx, double)
{
    return tuneKenwoodStyle(kHz8, rx);
}

Frames tuneThrane(const FrameContext &, double rx, double tx)
{
    const auto r = k100Hz6.of(rx);
    const auto t = k100Hz6.of(tx);
    if (!r || !t)
        return std::nullopt;
    // Six digits as three bytes in reading order: 7.1 MHz is "071000", giving 07 10 00.
    return QByteArrayList{bytes({0xC2, 0x24}) + packedBcd(*r, PairOrder::FirstPairFirst),
                          bytes({0xC3, 0x24}) + packedBcd(*t, PairOrder::FirstPairFirst)};
}

Frames tuneYaesu5B1(const FrameContext &c, double rx, double)
{
    const auto d = kYaesu10Hz8.of(rx);
    if (!d)
        return std::nullopt;
    // Eight digits as four bytes plus 0x01: 14.074 MHz is "01407400", giving 01 40 74 00 01.
    QByteArrayList frames{packedBcd(*d, PairOrder::FirstPairFirst) + bytes({0x01})};
    if (c.variant == TrxModelVariant::Ft847) {
        // CAT on before, CAT off after.
        frames.prepend(bytes({0x00, 0x00, 0x00, 0x00, 0x00}));
        frames.append(bytes({0x00, 0x00, 0x00, 0x00, 0x80}));
    }
    return frames;
}

Frames tuneYaesu5B2(const FrameContext &, double rx, double)
{
    const auto d = kYaesu10Hz8.of(rx);
    if (!d)
        return std::nullopt;
    // The same digits reversed, with 0x0A at the end: 14.074 MHz gives 00 74 40 01 0A.
    return QByteArrayList{packedBcd(*d, PairOrder::LastPairFirst) + bytes({0x0A})};
}

using StepsBuilder = TrxCatSteps (*)(const FrameContext &);

// One row per family in kFamilyFrames, indexed by RadioFamily's value, so the table's order must
// match the enum: a row out of place sends another family's frames.
struct FamilyFrames
{
    StepsBuilder start;
    Frames (*tune)(const FrameContext &, double rx, double tx);
    StepsBuilder release;
};

// In RadioFamily order.
constexpr std::array<FamilyFrames, kTrxFamilyCount> kFamilyFrames = {{
    {startNone, tuneBarrett, releaseNone},
    {startNone, tuneCodan, releaseNone},
    {startFuruno, tuneFuruno, releaseNone},
    {startIcomCiv, tuneIcomCiv, releaseNone},
    {startIcomCivMar, tuneNothing, releaseIcomCivMar},
    {startIcomNmea, tuneIcomNmea, releaseIcomNmea},
    {startJrc, tuneJrc, releaseNone},
    {startKenwood, tuneKenwood, releaseNone},
    {startNone, tuneThrane, releaseNone},
    {startYaesu5B1, tuneYaesu5B1, releaseNone},
    {startYaesu5B2, tuneYaesu5B2, releaseNone},
    {startYaesuA, tuneYaesuA, releaseNone},
}};

FrameContext contextOf(const TTrxSettings &s)
{
    const TrxModelDef *model = s.model();
    // A settings record with no model gets the Standard variant.
    return FrameContext{s.bytCivAddr, TrxCivAddrText(s), model ? model->variant : TrxModelVariant::Standard};
}

const FamilyFrames *framesOf(const TTrxSettings &s)
{
    const std::optional<RadioFamily> family = s.family();
    if (!family)
        return nullptr;
    // The family's value is used directly as the table index.
    return &kFamilyFrames[static_cast<std::size_t>(*family)];
}

TrxCatSteps stepsOf(const TTrxSettings &s, StepsBuilder FamilyFrames::*which)
{
    const FamilyFrames *f = framesOf(s);
    // which selects the start or the release builder; settings without a family get no steps.
    return f ? (f->*which)(contextOf(s)) : TrxCatSteps{};
}

} // namespace

TrxCatSteps TrxStartFrames(const TTrxSettings &s)
{
    return stepsOf(s, &FamilyFrames::start);
}

TrxCatSteps TrxReleaseFrames(const TTrxSettings &s)
{
    return stepsOf(s, &FamilyFrames::release);
}

std::optional<QByteArrayList> TrxQrgFrames(const TTrxSettings &s, double rxMhz, double txMhz)
{
    const FamilyFrames *f = framesOf(s);
    // No family means nothing to send, given as an empty list rather than nullopt.
    if (!f)
        return QByteArrayList{};
    // A tx of 0 means transmitting on the receive frequency.
    if (txMhz == 0)
        txMhz = rxMhz;
    return f->tune(contextOf(s), rxMhz, txMhz);
}

QByteArray CivFrame(quint8 civAddr, QByteArrayView payload)
{
    // The payload goes between the four leading bytes and kCivEnd.
    QByteArray frame = bytes({kCivPreamble, kCivPreamble, civAddr, kCivController});
    frame.append(payload);
    frame.append(static_cast<char>(kCivEnd));
    return frame;
}

QByteArray GetNmeaChecksum(QByteArrayView sentence)
{
    // Only a sentence framed by '$' and '*' gets a checksum; anything else gives empty.
    if (sentence.size() < 2 || !sentence.startsWith('$') || !sentence.endsWith('*'))
        return {};
    quint8 sum = 0;
    // XOR of every byte between '$' and '*'; "$*" gives 0.
    for (const char c : sentence.sliced(1, sentence.size() - 2))
        sum ^= static_cast<quint8>(c);
    // The sum as hex text; for "$A*" it is the hex of 0x41.
    return AnsiToHexStr(QByteArray(1, static_cast<char>(sum)));
}

QByteArray AddNmeaChecksum(QByteArrayView sentence)
{
    // Empty input stays empty, without '$' or '*' added.
    if (sentence.isEmpty())
        return {};
    QByteArray s = sentence.toByteArray();
    // Missing ends are added, so "A" becomes "$A*" before the checksum.
    if (!s.endsWith('*'))
        s.append('*');
    if (!s.startsWith('$'))
        s.prepend('$');
    return s + GetNmeaChecksum(s);
}

QByteArray NmeaSentence(QByteArrayView text)
{
    // The checksummed sentence ended by CR LF, as the port expects each line.
    return AddNmeaChecksum(text) + "\r\n";
}
