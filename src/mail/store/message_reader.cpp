#include "message_reader.h"

#include "file_identity.h"
#include "hex_forms.h"
#include "stream_records.h"
#include "zlib_stream.h"

#include <QFile>

#include <algorithm>

namespace {

// The key as readers have always taken it: the record's bytes as hex text,
// and that text as a key, which is 0 unless it has exactly 16 digits.
quint64 keyFromRecord(const QByteArray &record)
{
    return HexToKey64(AnsiToHexStr(record)).value_or(0);
}

// The most one read takes or makes, whatever it is asked.
constexpr qsizetype kMaxPartBytes = 1024 * 1024;

qsizetype partSize(qsizetype maxBytes)
{
    return std::clamp<qsizetype>(maxBytes, 1, kMaxPartBytes);
}

// The room one step of inflating makes at the end of the content: the
// content grows with what the message holds, not by the most a read may make.
constexpr qsizetype kInflateStepBytes = 64 * 1024;

} // namespace

MessageReader::MessageReader() = default;

MessageReader::~MessageReader() = default;

bool MessageReader::fail(QString *errorText, const QString &text)
{
    m_atEnd = true;
    if (errorText)
        *errorText = text;
    return false;
}

bool MessageReader::start(QIODevice &device, MessageFileKind kind, QString *errorText)
{
    if (errorText)
        errorText->clear();
    m_device = &device;
    m_kind = kind;
    m_atEnd = kind == MessageFileKind::None;
    if (kind != MessageFileKind::Coded && kind != MessageFileKind::Packed)
        return true;
    const std::optional<QByteArray> keyRecord = StreamReadString(device);
    if (!keyRecord)
        return fail(errorText, QStringLiteral("Message container without a complete key record"));
    m_coder.SetCipherKey(keyFromRecord(*keyRecord));
    if (kind == MessageFileKind::Packed)
        m_inflater = std::make_unique<ZlibInflater>();
    return true;
}

bool MessageReader::open(const QString &path, QString *errorText)
{
    m_file = std::make_unique<QFile>(path);
    if (!m_file->open(QIODevice::ReadOnly))
        return fail(errorText, QStringLiteral("Can't read %1: %2").arg(path, m_file->errorString()));
    return start(*m_file, messageFileKind(path), errorText);
}

bool MessageReader::open(const QString &path, const FileIdentity &listed, QString *errorText)
{
    m_file = std::make_unique<QFile>(path);
    QString why;
    if (!listed.openListed(*m_file, &why))
        return fail(errorText, why);
    return start(*m_file, messageFileKind(path), errorText);
}

qsizetype MessageReader::nextReadSize(qsizetype limit) const
{
    // A file says how much is left: the buffer is made for that, not for
    // the most a read may take (a small message would otherwise cost a
    // mapping of megabytes, made and dropped for every message).
    if (m_device->isSequential())
        return limit;
    return std::clamp<qint64>(m_device->bytesAvailable(), 1, limit);
}

bool MessageReader::read(QByteArray &out, qsizetype maxBytes, QString *errorText)
{
    if (m_atEnd)
        return true;
    if (m_kind == MessageFileKind::Packed)
        return readPacked(out, maxBytes, errorText);
    QByteArray part = m_device->read(nextReadSize(partSize(maxBytes)));
    if (part.isEmpty() && !m_device->atEnd())
        return fail(errorText, QStringLiteral("Can't read the message: ") + m_device->errorString());
    if (m_kind == MessageFileKind::Coded)
        m_coder.CipherStream(part);
    out += part;
    m_atEnd = m_device->atEnd();
    return true;
}

bool MessageReader::readPacked(QByteArray &out, qsizetype maxBytes, QString *errorText)
{
    const qsizetype limit = partSize(maxBytes);
    qsizetype made = 0;
    qsizetype taken = 0;
    while (!m_inflater->finished() && made < limit) {
        if (m_pendingAt == m_pending.size() && !m_device->atEnd()) {
            if (taken >= limit)
                break;
            m_pending = m_device->read(nextReadSize(limit - taken));
            m_pendingAt = 0;
            if (m_pending.isEmpty())
                return fail(errorText, QStringLiteral("Can't read the message: ") + m_device->errorString());
            m_coder.CipherStream(m_pending);
            taken += m_pending.size();
        }
        const qsizetype before = out.size();
        m_pendingAt += m_inflater->inflate(QByteArrayView(m_pending).sliced(m_pendingAt), out,
                                           std::min(limit - made, kInflateStepBytes));
        made += out.size() - before;
        if (!m_inflater->error().isEmpty())
            return fail(errorText, QStringLiteral("Message container not readable: ") + m_inflater->error());
        const bool inputLeft = m_pendingAt < m_pending.size() || !m_device->atEnd();
        if (!inputLeft && out.size() == before && !m_inflater->finished())
            return fail(errorText, QStringLiteral("Message container not readable: zlib: stream truncated"));
    }
    // Whatever follows the end of the stream is not the message's.
    m_atEnd = m_inflater->finished();
    return true;
}
