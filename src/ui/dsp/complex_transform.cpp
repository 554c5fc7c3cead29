#include "complex_transform.h"

#include <algorithm>

namespace {

bool isPowerOfTwo(qsizetype n)
{
    return n > 0 && (n & (n - 1)) == 0;
}

bool rangeFits(const TComplexArray &a, qsizetype n, qsizetype offset)
{
    const auto size = static_cast<qsizetype>(a.size());
    return n >= 0 && offset >= 0 && offset <= size && n <= size - offset;
}

void separateHalves(TComplex *x, qsizetype n)
{
    const qsizetype h = n / 2;
    const std::vector<TComplex> firstHalf(x, x + h);
    // Walking up, step i writes positions 2i and 2i+1, both below h + i + 1,
    // so every element of the second half is read before it is overwritten.
    for (qsizetype i = 0; i < h; ++i) {
        x[2 * i] = firstHalf[static_cast<size_t>(i)];
        x[2 * i + 1] = x[h + i];
    }
}

void directTransform(TComplex *x, qsizetype n, TComplex w)
{
    const std::vector<TComplex> input(x, x + n);
    std::vector<TComplex> powers(static_cast<size_t>(n));
    powers[0] = TComplex{1, 0};
    for (qsizetype i = 1; i < n; ++i)
        powers[static_cast<size_t>(i)] = CMul(powers[static_cast<size_t>(i - 1)], w);

    for (qsizetype k = 0; k < n; ++k) {
        TComplex sum;
        qsizetype power = 0; // (j·k) mod n, advanced by k per step of j
        for (qsizetype j = 0; j < n; ++j) {
            sum = CAdd(sum, CMul(input[static_cast<size_t>(j)], powers[static_cast<size_t>(power)]));
            power += k;
            if (power >= n)
                power -= n;
        }
        x[k] = sum;
    }
}

// Decimation in frequency: the sums and the twiddled differences of the two
// halves are the even and the odd bins, each a transform of half the length.
void radix2Transform(TComplex *x, qsizetype n, TComplex w)
{
    if (n < 2)
        return;
    const qsizetype h = n / 2;
    TComplex wk{1, 0};
    for (qsizetype i = 0; i < h; ++i) {
        const TComplex d = CSub(x[i], x[i + h]);
        x[i] = CAdd(x[i], x[i + h]);
        x[i + h] = CMul(d, wk);
        wk = CMul(wk, w);
    }
    const TComplex w2 = CMul(w, w);
    radix2Transform(x, h, w2);
    radix2Transform(x + h, h, w2);
    separateHalves(x, n);
}

} // namespace

TComplex CAdd(const TComplex &a, const TComplex &b)
{
    return {a.re + b.re, a.im + b.im};
}

TComplex CSub(const TComplex &a, const TComplex &b)
{
    return {a.re - b.re, a.im - b.im};
}

TComplex CMul(const TComplex &a, const TComplex &b)
{
    return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}

TComplex MakeComplex(float re, float im)
{
    return {re, im};
}

bool Fft(TComplexArray &a, qsizetype n, qsizetype offset, TComplex w)
{
    if (!rangeFits(a, n, offset))
        return false;
    if (!isPowerOfTwo(n)) {
        if (n >= 2)
            directTransform(a.data() + offset, n, w);
        return true;
    }
    radix2Transform(a.data() + offset, n, w);
    return true;
}

bool Dft(TComplexArray &a, qsizetype n, qsizetype offset, TComplex w)
{
    if (!rangeFits(a, n, offset))
        return false;
    if (n >= 1)
        directTransform(a.data() + offset, n, w);
    return true;
}

bool FftSeparate(TComplexArray &a, qsizetype n, qsizetype offset)
{
    if (!rangeFits(a, n, offset))
        return false;
    separateHalves(a.data() + offset, n);
    return true;
}
