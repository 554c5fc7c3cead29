#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// Frequencies are carried as MHz. Their text form (lists, command line,
// scanner) is the value with two integer digits and six decimals, the decimal
// point left out: 7.05 MHz is "07050000".

// Reads the text form: trimmed, left-padded with "0" to seven characters, the
// first two digits are MHz and the rest its fraction; so "7050000" is 70.5 MHz
// and "07050000" 7.05 MHz. Anything but digits gives 0: a sign or an exponent
// would make frequencies no digit format of a radio holds.
double StrToQrg(QByteArrayView text);

// The fixed-width digits of a frequency as the CAT frames carry them: the
// value rounded to `decimals` places, at least `integerDigits` integer digits
// (leading zeros kept), the decimal point left out. Nothing when the rounded
// value needs more integer digits, is negative or isn't a number: a longer
// digit string would tune the radio to another frequency.
std::optional<QByteArray> QrgDigits(double mhz, int integerDigits, int decimals);

// The value rounded to six decimals, at least one integer digit, with a
// decimal point ("0.000000"). Nothing for a negative value or no number.
std::optional<QByteArray> QrgDecimalText(double mhz);
