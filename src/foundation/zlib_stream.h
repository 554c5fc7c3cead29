#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// Whole-stream compression in the zlib format (RFC 1950) at level 9, as the
// message containers store it; the stream starts with 78 DA.

// Inflated data larger than this is refused: containers come from peers.
inline constexpr qsizetype kMaxInflatedSize = qsizetype(256) * 1024 * 1024;

QByteArray ZlibCompress(QByteArrayView data);
// The inflated data of a complete stream (end marker reached, Adler-32
// checked); nullopt with the reason in errorText for damaged, truncated or
// oversized data.
std::optional<QByteArray> ZlibDecompress(QByteArrayView stream, qsizetype maxSize = kMaxInflatedSize,
                                         QString *errorText = nullptr);

// In-place forms of the two: the data is replaced only on success.
bool CompressStreamInPlace(QByteArray &data);
bool DecompressStreamInPlace(QByteArray &data, qsizetype maxSize = kMaxInflatedSize, QString *errorText = nullptr);
