/*
 * Checks the complex helpers and the in-place transforms against a direct long-double sum. Inputs
 * come from a fixed-seed generator, so every run sees the same values. Results are compared bin by
 * bin, within a tolerance that grows with the length. Each transform gets an explicit root of
 * unity, which fixes its sign convention, plus an offset and a length that pick a slice of the
 * array. A slice that leaves the array must fail and leave the array as it was.
 */
#include "complex_transform.h"

#include <cmath>

#include <gtest/gtest.h>

namespace {

// 2π to long double precision, so the roots and the reference sums are not held to double
// accuracy.
constexpr long double kTwoPi = 6.283185307179586476925286766559L;

// Returns e^(sign·2πi/n). Sign −1 gives the conjugate root, which undoes a transform. For n = 4
// and sign +1 the result is about (0, 1).
TComplex rootOfUnity(qsizetype n, int sign = +1)
{
    const long double angle = sign * kTwoPi / static_cast<long double>(n);
    return {std::cos(angle), std::sin(angle)};
}

// Repeatable input with both parts in -1000..1000.
TComplexArray pseudoRandom(qsizetype n, unsigned seed)
{
    TComplexArray values(static_cast<size_t>(n));
    for (TComplex &v : values) {
        // One linear congruential step. The low eight bits are shifted away and the rest is
        // reduced mod 2001, giving 0..2000 before the shift down by 1000.
        seed = seed * 1103515245u + 12345u;
        v.re = static_cast<long double>((seed >> 8) % 2001) - 1000;
        seed = seed * 1103515245u + 12345u;
        v.im = static_cast<long double>((seed >> 8) % 2001) - 1000;
    }
    return values;
}

// X[k] = sum of x[j]·e^(+2πi·jk/n), each twiddle computed on its own.
TComplexArray referenceTransform(const TComplexArray &x)
{
    const auto n = static_cast<qsizetype>(x.size());
    TComplexArray out(x.size());
    for (qsizetype k = 0; k < n; ++k) {
        long double re = 0;
        long double im = 0;
        for (qsizetype j = 0; j < n; ++j) {
            // j·k is reduced mod n before scaling. This keeps the angle below 2π, so it keeps its
            // precision for large n.
            const long double angle = kTwoPi * static_cast<long double>((j * k) % n) / static_cast<long double>(n);
            const TComplex &v = x[static_cast<size_t>(j)];
            re += v.re * std::cos(angle) - v.im * std::sin(angle);
            im += v.re * std::sin(angle) + v.im * std::cos(angle);
        }
        out[static_cast<size_t>(k)] = {re, im};
    }
    return out;
}

void expectNear(const TComplexArray &actual, const TComplexArray &expected, long double tolerance)
{
    ASSERT_EQ(actual.size(), expected.size());
    // EXPECT_NEAR works in double, so both values and the tolerance are narrowed first.
    for (size_t k = 0; k < actual.size(); ++k) {
        EXPECT_NEAR(static_cast<double>(actual[k].re), static_cast<double>(expected[k].re), static_cast<double>(tolerance))
            << "bin " << k;
        EXPECT_NEAR(static_cast<double>(actual[k].im), static_cast<double>(expected[k].im), static_cast<double>(tolerance))
            << "bin " << k;
    }
}

// An exact comparison, used to prove that elements outside a transformed range were not touched at
// all.
bool sameValues(const TComplexArray &a, const TComplexArray &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].re != b[i].re || a[i].im != b[i].im)
            return false;
    return true;
}

} // namespace

TEST(ComplexArithmetic, SumDifferenceProduct)
{
    const TComplex a{1, 2};
    const TComplex b{3, -4};
    const TComplex sum = CAdd(a, b);
    const TComplex difference = CSub(a, b);
    const TComplex product = CMul(a, b);
    EXPECT_EQ(sum.re, 4);
    EXPECT_EQ(sum.im, -2);
    EXPECT_EQ(difference.re, -2);
    EXPECT_EQ(difference.im, 6);
    EXPECT_EQ(product.re, 11); // 1·3 − 2·(−4)
    EXPECT_EQ(product.im, 2);  // 1·(−4) + 2·3
}

TEST(ComplexArithmetic, MakeComplexTakesSinglePrecisionParts)
{
    // The expected imaginary part is -0.1f widened, not -0.1L, because that part arrives as a
    // float.
    const TComplex c = MakeComplex(1.5f, -0.1f);
    EXPECT_EQ(c.re, 1.5L);
    EXPECT_EQ(c.im, static_cast<long double>(-0.1f));
}

TEST(ComplexArithmetic, ProductKeepsExtendedPrecision)
{
    // 1 + 2^-60 squared differs from 1 only beyond double precision.
    const long double tiny = std::ldexp(1.0L, -60);
    // (1 + 2^-60)² = 1 + 2^-59 + 2^-120. The 2^-120 term falls below the resolution near 1 and is
    // lost, so the product should equal 1 + 2·tiny, a value that double rounds to 1.
    const TComplex square = CMul({1 + tiny, 0}, {1 + tiny, 0});
    EXPECT_EQ(square.re, 1 + 2 * tiny);
}

TEST(Fft, ImpulseGivesFlatSpectrumAndConstantGivesDcOnly)
{
    // A single 5 at index 0 is the only term in every bin's sum, so all eight bins equal 5 with no
    // imaginary part. Eight 2s add to 16 in bin 0 and cancel in every other bin.
    TComplexArray impulse(8);
    impulse[0] = {5, 0};
    ASSERT_TRUE(Fft(impulse, 8, 0, rootOfUnity(8)));
    for (const TComplex &bin : impulse) {
        EXPECT_EQ(bin.re, 5);
        EXPECT_EQ(bin.im, 0);
    }

    TComplexArray constant(8, TComplex{2, 0});
    ASSERT_TRUE(Fft(constant, 8, 0, rootOfUnity(8)));
    EXPECT_EQ(constant[0].re, 16);
    EXPECT_EQ(constant[0].im, 0);
    for (size_t k = 1; k < 8; ++k) {
        EXPECT_EQ(constant[k].re, 0) << k;
        EXPECT_EQ(constant[k].im, 0) << k;
    }
}

TEST(Fft, ShiftedImpulseGivesTheRootsOfUnity)
{
    // x = δ[j − 1] transforms to w^k: the sign convention e^(+2πi/n).
    TComplexArray x(16);
    x[1] = {1, 0};
    ASSERT_TRUE(Fft(x, 16, 0, rootOfUnity(16)));
    for (size_t k = 0; k < 16; ++k) {
        EXPECT_NEAR(static_cast<double>(x[k].re), std::cos(static_cast<double>(kTwoPi) * k / 16), 1e-15) << k;
        EXPECT_NEAR(static_cast<double>(x[k].im), std::sin(static_cast<double>(kTwoPi) * k / 16), 1e-15) << k;
    }
}

TEST(Fft, MatchesTheDirectSumForEveryLength)
{
    // Powers of two run radix-2, the others the direct transform.
    for (qsizetype n : {1, 2, 4, 8, 64, 1024, 3, 5, 6, 12, 100}) {
        TComplexArray x = pseudoRandom(n, static_cast<unsigned>(n));
        const TComplexArray expected = referenceTransform(x);
        ASSERT_TRUE(Fft(x, n, 0, rootOfUnity(n)));
        SCOPED_TRACE(n);
        expectNear(x, expected, 1e-9L * static_cast<long double>(n));
    }
}

TEST(Fft, InverseRootRestoresTheInput)
{
    const qsizetype n = 1024;
    const TComplexArray original = pseudoRandom(n, 7);
    TComplexArray x = original;
    // A forward pass, then a pass with the conjugate root, gives n times the input. So each value
    // is divided by n before comparing.
    ASSERT_TRUE(Fft(x, n, 0, rootOfUnity(n, +1)));
    ASSERT_TRUE(Fft(x, n, 0, rootOfUnity(n, -1)));
    for (TComplex &v : x) {
        v.re /= n;
        v.im /= n;
    }
    expectNear(x, original, 1e-12L);
}

TEST(Fft, ParsevalHolds)
{
    for (qsizetype n : {256, 1024, 48}) {
        TComplexArray x = pseudoRandom(n, 99);
        long double timeEnergy = 0;
        for (const TComplex &v : x)
            timeEnergy += v.re * v.re + v.im * v.im;
        ASSERT_TRUE(Fft(x, n, 0, rootOfUnity(n)));
        long double binEnergy = 0;
        for (const TComplex &v : x)
            binEnergy += v.re * v.re + v.im * v.im;
        // This is Parseval for a transform without normalisation: the bin energy is n times the
        // input energy, so the ratio comes out as 1.
        EXPECT_NEAR(static_cast<double>(binEnergy / (n * timeEnergy)), 1.0, 1e-15) << n;
    }
}

TEST(Fft, TransformsOnlyTheRangeFromTheOffset)
{
    TComplexArray x = pseudoRandom(20, 3);
    const TComplexArray before = x;
    // With offset 4 and length 8, Fft works on elements 4..11 only. The first four elements and
    // the last eight must stay bit for bit the same.
    TComplexArray part(x.begin() + 4, x.begin() + 12);
    const TComplexArray expected = referenceTransform(part);

    ASSERT_TRUE(Fft(x, 8, 4, rootOfUnity(8)));
    expectNear(TComplexArray(x.begin() + 4, x.begin() + 12), expected, 1e-9L);
    EXPECT_TRUE(sameValues(TComplexArray(x.begin(), x.begin() + 4), TComplexArray(before.begin(), before.begin() + 4)));
    EXPECT_TRUE(sameValues(TComplexArray(x.begin() + 12, x.end()), TComplexArray(before.begin() + 12, before.end())));

    // The direct transform at an offset as well.
    TComplexArray y = before;
    // Length 6 from offset 14 ends exactly at the array's last element, 19. Since 6 is not a power
    // of two, it takes the direct transform.
    ASSERT_TRUE(Fft(y, 6, 14, rootOfUnity(6)));
    expectNear(TComplexArray(y.begin() + 14, y.end()),
               referenceTransform(TComplexArray(before.begin() + 14, before.end())), 1e-9L);
    EXPECT_TRUE(sameValues(TComplexArray(y.begin(), y.begin() + 14), TComplexArray(before.begin(), before.begin() + 14)));
}

TEST(Fft, RangeOutsideTheArrayIsRefusedUntouched)
{
    struct Case
    {
        qsizetype n;
        qsizetype offset;
    };
    // Each case reaches past the 16 elements or is negative: 1 + 16, 9 + 8 and 14 + 3 all give 17.
    // A zero length at offset 0 on an empty array is still accepted.
    for (const Case c : {Case{16, 1}, Case{32, 0}, Case{8, 9}, Case{4, -1}, Case{-2, 0}, Case{3, 14}}) {
        TComplexArray x = pseudoRandom(16, 5);
        const TComplexArray before = x;
        EXPECT_FALSE(Fft(x, c.n, c.offset, rootOfUnity(8))) << c.n << " at " << c.offset;
        EXPECT_FALSE(Dft(x, c.n, c.offset, rootOfUnity(8))) << c.n << " at " << c.offset;
        EXPECT_FALSE(FftSeparate(x, c.n, c.offset)) << c.n << " at " << c.offset;
        EXPECT_TRUE(sameValues(x, before));
    }
    TComplexArray empty;
    EXPECT_TRUE(Fft(empty, 0, 0, rootOfUnity(1)));
}

TEST(Fft, LengthsBelowTwoStayAsTheyAre)
{
    TComplexArray x = pseudoRandom(4, 11);
    const TComplexArray before = x;
    // Lengths 0 and 1 are accepted and change nothing, even at offset 4, which equals the array
    // size.
    EXPECT_TRUE(Fft(x, 1, 2, rootOfUnity(1)));
    EXPECT_TRUE(Fft(x, 0, 4, rootOfUnity(1)));
    EXPECT_TRUE(sameValues(x, before));
}

TEST(Dft, EqualsTheRadixTwoPathOnPowersOfTwo)
{
    TComplexArray viaFft = pseudoRandom(64, 21);
    TComplexArray viaDft = viaFft;
    ASSERT_TRUE(Fft(viaFft, 64, 0, rootOfUnity(64)));
    ASSERT_TRUE(Dft(viaDft, 64, 0, rootOfUnity(64)));
    expectNear(viaDft, viaFft, 1e-9L);
}

TEST(FftSeparate, SpreadsHalvesOverEvenAndOddPositions)
{
    TComplexArray x(10);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = {static_cast<long double>(i), -static_cast<long double>(i)};
    // Within elements 1..8, the first half (1..4) lands on the range's even positions and the
    // second half (5..8) on its odd ones, giving 1,5,2,6,3,7,4,8.
    ASSERT_TRUE(FftSeparate(x, 8, 1)); // elements 1..8; 0 and 9 stay
    const int expected[] = {0, 1, 5, 2, 6, 3, 7, 4, 8, 9};
    for (size_t i = 0; i < x.size(); ++i) {
        EXPECT_EQ(x[i].re, expected[i]) << i;
        EXPECT_EQ(x[i].im, -expected[i]) << i;
    }
}
