#pragma once

#include <QtGlobal>

#include <vector>

// Complex arithmetic and the Fourier transform behind the audio tool's
// spectrum. Plain numbers only: no widgets, no state. Work values are kept in
// extended precision (long double, 64-bit mantissa on x86).

struct TComplex
{
    long double re = 0;
    long double im = 0;
};

using TComplexArray = std::vector<TComplex>;

TComplex CAdd(const TComplex &a, const TComplex &b);
TComplex CSub(const TComplex &a, const TComplex &b);
TComplex CMul(const TComplex &a, const TComplex &b);
TComplex MakeComplex(float re, float im);

// Transforms the n elements of a starting at offset in place, into natural
// order: element k becomes the sum over j of x[j]·w^(j·k). w is the n-th root
// of unity to use (the spectrum passes e^(+2πi/n)). Powers of two take the
// recursive radix-2 path (decimation in frequency); other lengths of 2 or more
// take the direct transform. False, with nothing changed, when the range
// [offset, offset + n) does not lie inside a.
bool Fft(TComplexArray &a, qsizetype n, qsizetype offset, TComplex w);

// The direct transform with the same arguments and result as Fft; w must be an
// n-th root of unity, since the powers of w are taken modulo n.
bool Dft(TComplexArray &a, qsizetype n, qsizetype offset, TComplex w);

// Spreads the first half of the n elements from offset over the even
// positions and the second half over the odd positions (n even). This puts
// the two half transforms of the radix-2 step back into natural order.
bool FftSeparate(TComplexArray &a, qsizetype n, qsizetype offset);
