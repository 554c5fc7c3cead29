#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <QStringView>

#include <optional>

// Stream records: a 32-bit little-endian byte count followed by that many
// bytes of an 8-bit string, no terminator and no padding. A count with its
// top bit set is invalid. The message containers keep their key and envelope
// strings this way.

// Appends one record at the device's position; false when the string is too
// long for a record or the device refuses the bytes.
bool StreamWriteString(QIODevice &device, QByteArrayView text);
// The 16-bit form goes through the system's 8-bit code page first.
bool StreamWriteString(QIODevice &device, QStringView text);

// Reads one record at the device's position; nullopt when the device ends
// before the count or the announced bytes, or the count has its top bit set
// or exceeds what is left (checked before any memory is reserved). On failure
// a random-access device is put back where the record began.
std::optional<QByteArray> StreamReadString(QIODevice &device);
