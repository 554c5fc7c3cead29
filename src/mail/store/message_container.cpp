/*
 * Builds and reads the bytes of coded and packed message files. pack compresses the content, XORs
 * it with the key's keystream and puts the key record in front; decode returns plain files
 * unchanged, empty content for no kind, and streams the other two kinds through MessageReader in 1
 * MiB parts.
 */
#include "message_container.h"

#include "keystream_coder.h"
#include "message_reader.h"
#include "stream_records.h"
#include "zlib_stream.h"

#include <QBuffer>
#include <QtEndian>

namespace MessageContainer {

namespace {

// Decoding a whole message, it is read in parts of this size.
constexpr qsizetype kWholePartBytes = 1024 * 1024;

} // namespace

QByteArray keyRecord(quint64 key)
{
    char bytes[kKeyLength];
    // The key's eight bytes, most significant first, become one stream record.
    qToBigEndian(key, bytes);
    QByteArray record;
    QBuffer out(&record);
    out.open(QIODevice::WriteOnly);
    StreamWriteString(out, QByteArrayView(bytes, kKeyLength));
    return record;
}

QByteArray pack(QByteArrayView content, quint64 key)
{
    QByteArray payload = ZlibCompress(content);
    // The keystream covers the compressed bytes, so decoding deciphers before inflating.
    KeystreamCoder(key).CipherStream(payload);
    return keyRecord(key) + payload;
}

std::optional<QByteArray> decode(QByteArray fileBytes, MessageFileKind kind, QString *errorText)
{
    if (errorText)
        errorText->clear();
    switch (kind) {
    case MessageFileKind::None:
        return QByteArray();
    case MessageFileKind::Plain:
        return fileBytes;
    case MessageFileKind::Coded:
    case MessageFileKind::Packed:
        break;
    }
    QBuffer in(&fileBytes);
    in.open(QIODevice::ReadOnly);
    MessageReader reader;
    if (!reader.start(in, kind, errorText))
        return std::nullopt;
    QByteArray content;
    // Reads part after part until the reader reports the end; a failed part returns nullopt, never
    // partial content.
    while (!reader.atEnd()) {
        if (!reader.read(content, kWholePartBytes, errorText))
            return std::nullopt;
    }
    return content;
}

} // namespace MessageContainer
