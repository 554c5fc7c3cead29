#pragma once

#include <QtGlobal>

#include <array>
#include <functional>
#include <optional>

// base^exponent mod modulus by squaring, in signed 64-bit arithmetic; the
// products stay within 64 bits for moduli below 2^31. Exponent 0 gives 1.
qint64 ModPow(qint64 base, qint64 exponent, qint64 modulus);

// The public parameters of one exchange: modulus and generator.
class TOeffentlich
{
public:
    void set_p(qint32 p) { primzahl_p = p; }
    void set_g(qint32 g) { zahl_g = g; }
    qint32 get_p() const { return primzahl_p; }
    qint32 get_g() const { return zahl_g; }

private:
    qint32 primzahl_p = 0;
    qint32 zahl_g = 0;
};

// The server's side of one exchange: a secret exponent, its public power and
// the shared power.
class TAlice
{
public:
    void set_a(qint64 a) { zahl_a = a; }
    void set_alpha(qint64 g, qint64 p) { alpha = ModPow(g, zahl_a, p); }
    void set_key(qint64 p, qint64 x) { key = ModPow(x, zahl_a, p); }
    qint64 get_alpha() const { return alpha; }
    qint64 get_key() const { return key; }

private:
    qint64 zahl_a = 0;
    qint64 alpha = 0;
    qint64 key = 0;
};

// The client's side, the same with its own names.
class TBob
{
public:
    void set_b(qint64 b) { zahl_b = b; }
    void set_beta(qint64 g, qint64 p) { beta = ModPow(g, zahl_b, p); }
    void set_key(qint64 p, qint64 x) { key = ModPow(x, zahl_b, p); }
    qint64 get_beta() const { return beta; }
    qint64 get_key() const { return key; }

private:
    qint64 zahl_b = 0;
    qint64 beta = 0;
    qint64 key = 0;
};

// The session key agreement. Each side draws three secret exponents and sends
// a 64-bit public value of three modular powers: bits 40-63 and 16-39 under
// parameter set 1, bits 0-15 under set 2. The peer's value combined with the
// own secrets gives the same 64-bit key on both sides. The server is Alice,
// the client Bob.
//
// The moduli are small: this keeps what peers speak, it is no protection
// against an eavesdropper with a computer. The key is never logged.
//
// One instance serves the station (a station takes one side per session);
// main thread only. Nothing is cleared between sessions.
class KeyAgreement
{
public:
    // A random whole number from 0 to bound - 1.
    using RandomSource = std::function<quint32(quint32 bound)>;

    // Without a source the system's secure generator draws.
    explicit KeyAgreement(RandomSource random = {});

    // A draw of the random source (also the session number's).
    quint32 draw(quint32 bound) { return m_random(bound); }

    void AliceMakePublic();
    void BobMakePublic();
    qint64 GetAlicePublic() const { return m_alice.publicValue; }
    qint64 GetBobPublic() const { return m_bob.publicValue; }
    // The peer's received value, stored as that side's public value.
    void SetAlicePublic(qint64 value) { m_alice.publicValue = value; }
    void SetBobPublic(qint64 value) { m_bob.publicValue = value; }
    // The side's key from the other side's stored value and its own secrets.
    void AliceMakeSharedKey();
    void BobMakeSharedKey();
    qint64 GetAliceSharedKey() const { return m_alice.sharedKey; }
    qint64 GetBobSharedKey() const { return m_bob.sharedKey; }

    // The objects of one parameter set.
    void DHCreate(qint64 p, qint64 g);
    void DHFree();
    // Sets the secret and returns its public power under the current set.
    qint64 AliceCalcAlpha(qint64 secret);
    qint64 BobCalcBeta(qint64 secret);

private:
    struct Side
    {
        std::array<qint64, 3> secrets{};
        qint64 publicValue = 0;
        qint64 sharedKey = 0;
    };
    using CalcPower = qint64 (KeyAgreement::*)(qint64 secret);
    using CalcKey = qint64 (KeyAgreement::*)(qint64 secret, qint64 x);

    void makePublic(Side &side, CalcPower calc);
    void makeSharedKey(Side &side, qint64 peerValue, CalcKey calc);
    qint64 aliceKeyPart(qint64 secret, qint64 x);
    qint64 bobKeyPart(qint64 secret, qint64 x);

    RandomSource m_random;
    std::optional<TOeffentlich> m_oeff;
    std::optional<TAlice> m_aliceObject;
    std::optional<TBob> m_bobObject;
    Side m_alice;
    Side m_bob;
};
