/*
 * Derives a 64-bit session key from three small Diffie-Hellman exchanges per side. makePublic
 * draws three secret exponents into a Side, raises the generator to them under parameter set 1 for
 * the two 24-bit parts and under set 2 for the 16-bit part, and packs the results with joinParts.
 * makeSharedKey splits the peer's value with partsOf and raises each part to the matching stored
 * secret. DHCreate and DHFree bracket each parameter set, so the Calc and key-part methods work
 * only between those calls, and a side must make its public value before its shared key.
 */
#include "key_agreement.h"

#include "mail_frozen_constants.h"

#include <QRandomGenerator>

using namespace MailFrozenConstants;

namespace {

constexpr qint64 kMask24 = 0xFFFFFF;
constexpr qint64 kMask16 = 0xFFFF;
constexpr quint32 kSecretBound24 = (1u << 24) - 1; // draws 0 .. 2^24 - 2
constexpr quint32 kSecretBound16 = (1u << 16) - 1; // draws 0 .. 2^16 - 2

quint32 systemRandom(quint32 bound)
{
    return QRandomGenerator::system()->bounded(bound);
}

// The three parts of a 64-bit value: bits 40-63, 16-39 and 0-15.
std::array<qint64, 3> partsOf(qint64 value)
{
    // The value is cast to unsigned first, so a value with bit 63 set (part1 at or above 0x800000)
    // shifts without sign extension; this undoes joinParts exactly.
    const auto bits = static_cast<quint64>(value);
    return {static_cast<qint64>((bits >> 40) & kMask24), static_cast<qint64>((bits >> 16) & kMask24),
            static_cast<qint64>(bits & kMask16)};
}

qint64 joinParts(qint64 part1, qint64 part2, qint64 part3)
{
    // Example: parts 1, 2 and 3 give 0x0000010000020003. Each part is masked to its width first,
    // so an oversized part can't spill into its neighbour.
    const quint64 bits = (quint64(part1 & kMask24) << 40) | (quint64(part2 & kMask24) << 16) | quint64(part3 & kMask16);
    return static_cast<qint64>(bits);
}

} // namespace

// Each step keeps result * base^exponent mod modulus unchanged. Example for 3^5 mod 7: result 3,
// exponent 4; base 2, exponent 2; base 4, exponent 1; result 12 mod 7 = 5.
qint64 ModPow(qint64 base, qint64 exponent, qint64 modulus)
{
    qint64 result = 1;
    while (exponent != 0) {
        if (exponent % 2 == 0) {
            base = base * base % modulus;
            exponent /= 2;
        } else {
            exponent -= 1;
            result = result * base % modulus;
        }
    }
    return result;
}

// An empty source falls back to systemRandom.
KeyAgreement::KeyAgreement(RandomSource random)
    : m_random(random ? std::move(random) : RandomSource(systemRandom))
{
}

// The 32-bit casts hold both parameter sets' values, which are all below 2^24.
void KeyAgreement::DHCreate(qint64 p, qint64 g)
{
    m_oeff.emplace();
    m_oeff->set_p(static_cast<qint32>(p));
    m_oeff->set_g(static_cast<qint32>(g));
    m_aliceObject.emplace();
    m_bobObject.emplace();
}

void KeyAgreement::DHFree()
{
    m_oeff.reset();
    m_aliceObject.reset();
    m_bobObject.reset();
}

// Needs DHCreate first, because it dereferences the optional objects.
qint64 KeyAgreement::AliceCalcAlpha(qint64 secret)
{
    m_aliceObject->set_a(secret);
    m_aliceObject->set_alpha(m_oeff->get_g(), m_oeff->get_p());
    return m_aliceObject->get_alpha();
}

qint64 KeyAgreement::BobCalcBeta(qint64 secret)
{
    m_bobObject->set_b(secret);
    m_bobObject->set_beta(m_oeff->get_g(), m_oeff->get_p());
    return m_bobObject->get_beta();
}

qint64 KeyAgreement::aliceKeyPart(qint64 secret, qint64 x)
{
    m_aliceObject->set_a(secret);
    m_aliceObject->set_key(m_oeff->get_p(), x);
    return m_aliceObject->get_key();
}

qint64 KeyAgreement::bobKeyPart(qint64 secret, qint64 x)
{
    m_bobObject->set_b(secret);
    m_bobObject->set_key(m_oeff->get_p(), x);
    return m_bobObject->get_key();
}

// The masks leave these powers unchanged, since each power is below its set's modulus, which is
// below 2^24 or 2^16.
void KeyAgreement::makePublic(Side &side, CalcPower calc)
{
    DHCreate(kKeySet1Modulus, kKeySet1Generator);
    side.secrets = {m_random(kSecretBound24), m_random(kSecretBound24), m_random(kSecretBound16)};
    const qint64 part1 = (this->*calc)(side.secrets[0]) & kMask24;
    const qint64 part2 = (this->*calc)(side.secrets[1]) & kMask24;
    DHFree();
    DHCreate(kKeySet2Modulus, kKeySet2Generator);
    const qint64 part3 = (this->*calc)(side.secrets[2]) & kMask16;
    DHFree();
    side.publicValue = joinParts(part1, part2, part3);
}

// x[i] comes from the same bit positions as in the peer's makePublic, so each pair of secrets
// meets under the same parameter set.
void KeyAgreement::makeSharedKey(Side &side, qint64 peerValue, CalcKey calc)
{
    const std::array<qint64, 3> x = partsOf(peerValue);
    DHCreate(kKeySet1Modulus, kKeySet1Generator);
    const qint64 part1 = (this->*calc)(side.secrets[0], x[0]) & kMask24;
    const qint64 part2 = (this->*calc)(side.secrets[1], x[1]) & kMask24;
    DHFree();
    DHCreate(kKeySet2Modulus, kKeySet2Generator);
    const qint64 part3 = (this->*calc)(side.secrets[2], x[2]) & kMask16;
    DHFree();
    side.sharedKey = joinParts(part1, part2, part3);
}

void KeyAgreement::AliceMakePublic()
{
    makePublic(m_alice, &KeyAgreement::AliceCalcAlpha);
}

void KeyAgreement::BobMakePublic()
{
    makePublic(m_bob, &KeyAgreement::BobCalcBeta);
}

// Needs AliceMakePublic earlier, because the shared key reuses the secrets drawn there.
void KeyAgreement::AliceMakeSharedKey()
{
    // Alice combines Bob's stored value with her secrets.
    makeSharedKey(m_alice, m_bob.publicValue, &KeyAgreement::aliceKeyPart);
}

void KeyAgreement::BobMakeSharedKey()
{
    makeSharedKey(m_bob, m_alice.publicValue, &KeyAgreement::bobKeyPart);
}
