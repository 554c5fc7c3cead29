#include "key_agreement.h"
#include "mail_frozen_constants.h"

#include <gtest/gtest.h>

#include <QList>

namespace {

// Hands out the given draws in order, checking each stays below its bound.
KeyAgreement::RandomSource drawsOf(QList<quint32> values)
{
    auto remaining = std::make_shared<QList<quint32>>(std::move(values));
    return [remaining](quint32 bound) {
        EXPECT_FALSE(remaining->isEmpty());
        const quint32 value = remaining->isEmpty() ? 0 : remaining->takeFirst();
        EXPECT_LT(value, bound);
        return value;
    };
}

bool isPrime(qint64 n)
{
    for (qint64 d = 2; d * d <= n; ++d) {
        if (n % d == 0)
            return false;
    }
    return n > 1;
}

} // namespace

// Every station computes with these: a change breaks the key agreement with
// every station built before.
TEST(KeyAgreementConstants, AreFrozen)
{
    using namespace MailFrozenConstants;
    EXPECT_EQ(kKeySet1Modulus, 16776899);
    EXPECT_EQ(kKeySet1Generator, 8400953);
    EXPECT_EQ(kKeySet2Modulus, 65267);
    EXPECT_EQ(kKeySet2Generator, 40503);
    EXPECT_EQ(kSessionNumberFallback, 0x5A3C96E1);
}

TEST(KeyAgreementConstants, AreSafePrimesWithPrimitiveRootsOfTheRightWidth)
{
    using namespace MailFrozenConstants;
    for (const auto &[p, g, bits] : {std::tuple{kKeySet1Modulus, kKeySet1Generator, 24},
                                     std::tuple{kKeySet2Modulus, kKeySet2Generator, 16}}) {
        SCOPED_TRACE(p);
        EXPECT_TRUE(isPrime(p));
        EXPECT_TRUE(isPrime((p - 1) / 2));
        EXPECT_LT(p, qint64(1) << bits);
        EXPECT_LT(g, p);
        // g generates the whole group: neither g^2 nor g^q is 1.
        EXPECT_NE(ModPow(g, 2, p), 1);
        EXPECT_NE(ModPow(g, (p - 1) / 2, p), 1);
    }
    EXPECT_GE(kKeySet1Generator, qint64(1) << 23); // a 24-bit generator
}

TEST(ModPow, SquaresAndMultiplies)
{
    EXPECT_EQ(ModPow(5, 0, 23), 1); // exponent 0 gives the power 1
    EXPECT_EQ(ModPow(0, 0, 23), 1);
    EXPECT_EQ(ModPow(5, 1, 23), 5);
    EXPECT_EQ(ModPow(4, 13, 497), 445);
    EXPECT_EQ(ModPow(16776898, 16776897, 16776899), 16776898); // (-1)^odd; products stay in 64 bits
}

TEST(KeyAgreement, KnownAnswersForFixedSecrets)
{
    KeyAgreement server(drawsOf({123456, 7654321, 4321}));
    KeyAgreement client(drawsOf({1000001, 2000002, 30003}));
    server.AliceMakePublic();
    client.BobMakePublic();
    EXPECT_EQ(quint64(server.GetAlicePublic()), 0xa66182d2b167f07cULL);
    EXPECT_EQ(quint64(client.GetBobPublic()), 0x7075ffb07b6b1a3fULL);

    // Each side stores the peer's value and combines it with its own secrets.
    server.SetBobPublic(client.GetBobPublic());
    client.SetAlicePublic(server.GetAlicePublic());
    server.AliceMakeSharedKey();
    client.BobMakeSharedKey();
    EXPECT_EQ(quint64(server.GetAliceSharedKey()), 0x11d8697c1094a855ULL);
    EXPECT_EQ(client.GetBobSharedKey(), server.GetAliceSharedKey());

    // Computing again with the same stored value gives the same key.
    client.BobMakeSharedKey();
    EXPECT_EQ(quint64(client.GetBobSharedKey()), 0x11d8697c1094a855ULL);
}

TEST(KeyAgreement, SecretsOfZeroGivePowersOfOne)
{
    KeyAgreement keys(drawsOf({0, 0, 0}));
    keys.AliceMakePublic();
    EXPECT_EQ(quint64(keys.GetAlicePublic()), 0x0000010000010001ULL);
}

TEST(KeyAgreement, RandomSidesAgree)
{
    for (int i = 0; i < 20; ++i) {
        KeyAgreement server;
        KeyAgreement client;
        server.AliceMakePublic();
        client.BobMakePublic();
        client.SetAlicePublic(server.GetAlicePublic());
        server.SetBobPublic(client.GetBobPublic());
        server.AliceMakeSharedKey();
        client.BobMakeSharedKey();
        EXPECT_EQ(server.GetAliceSharedKey(), client.GetBobSharedKey());
    }
}

TEST(KeyAgreement, AValueOfOtherParametersGivesAnotherKey)
{
    KeyAgreement server(drawsOf({123456, 7654321, 4321}));
    KeyAgreement client(drawsOf({1000001, 2000002, 30003}));
    server.AliceMakePublic();
    client.BobMakePublic();
    server.SetBobPublic(client.GetBobPublic() ^ 0x0000000100000000LL);
    client.SetAlicePublic(server.GetAlicePublic());
    server.AliceMakeSharedKey();
    client.BobMakeSharedKey();
    EXPECT_NE(server.GetAliceSharedKey(), client.GetBobSharedKey());
}
