#include "message_container.h"

#include "keystream_coder.h"
#include "message_reader.h"
#include "stream_records.h"
#include "zlib_stream.h"

#include <QBuffer>
#include <QtEndian>

namespace MessageContainer {

namespace {

QByteArray keyRecordBytes(quint64 key)
{
    char bytes[kKeyLength];
    qToBigEndian(key, bytes);
    return QByteArray(bytes, kKeyLength);
}

// Decoding a whole message, it is read in parts of this size.
constexpr qsizetype kWholePartBytes = 1024 * 1024;

} // namespace

QByteArray pack(QByteArrayView content, quint64 key)
{
    QByteArray payload = ZlibCompress(content);
    KeystreamCoder(key).CipherStream(payload);

    QByteArray file;
    QBuffer out(&file);
    out.open(QIODevice::WriteOnly);
    StreamWriteString(out, QByteArrayView(keyRecordBytes(key)));
    out.write(payload);
    return file;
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
    while (!reader.atEnd()) {
        if (!reader.read(content, kWholePartBytes, errorText))
            return std::nullopt;
    }
    return content;
}

} // namespace MessageContainer
