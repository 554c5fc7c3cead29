#include "message_container.h"

#include "hex_forms.h"
#include "keystream_coder.h"
#include "stream_records.h"
#include "zlib_stream.h"

#include <QBuffer>
#include <QtEndian>

namespace MessageContainer {

namespace {

std::optional<QByteArray> fail(QString *errorText, const QString &text)
{
    if (errorText)
        *errorText = text;
    return std::nullopt;
}

QByteArray keyRecordBytes(quint64 key)
{
    char bytes[kKeyLength];
    qToBigEndian(key, bytes);
    return QByteArray(bytes, kKeyLength);
}

// The key as readers have always taken it: the record's bytes as hex text,
// and that text as a key, which is 0 unless it has exactly 16 digits.
quint64 keyFromRecord(const QByteArray &record)
{
    return HexToKey64(AnsiToHexStr(record)).value_or(0);
}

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
    const std::optional<QByteArray> keyRecord = StreamReadString(in);
    if (!keyRecord)
        return fail(errorText, QStringLiteral("Message container without a complete key record"));
    QByteArray payload = fileBytes.sliced(in.pos());
    in.close();
    fileBytes.clear();

    KeystreamCoder(keyFromRecord(*keyRecord)).CipherStream(payload);
    if (kind == MessageFileKind::Packed) {
        QString reason;
        if (!DecompressStreamInPlace(payload, kMaxInflatedSize, &reason))
            return fail(errorText, QStringLiteral("Message container not readable: ") + reason);
    }
    return payload;
}

} // namespace MessageContainer
