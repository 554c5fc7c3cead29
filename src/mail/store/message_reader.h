#pragma once

#include "keystream_coder.h"
#include "message_file_names.h"

#include <QByteArray>
#include <QString>

#include <memory>

class QFile;
struct FileIdentity;
class QIODevice;
class ZlibInflater;

// Reads the content of a message file a part at a time, as
// MessageContainer::decode gives it whole: a plain file as it is, a
// container's payload through the keystream of its key and, when packed,
// inflated. So a large message is never decoded, or held, at once.
class MessageReader
{
public:
    MessageReader();
    ~MessageReader();
    MessageReader(const MessageReader &) = delete;
    MessageReader &operator=(const MessageReader &) = delete;

    // device is open for reading and outlives the reading; a container's key
    // record is read now. false with the reason when it is missing or cut short.
    bool start(QIODevice &device, MessageFileKind kind, QString *errorText = nullptr);
    // The same for a message file, of the kind its name tells.
    bool open(const QString &path, QString *errorText = nullptr);
    // The same for a file listed before, when it still is that file.
    bool open(const QString &path, const FileIdentity &listed, QString *errorText = nullptr);
    // Appends the next part of the content to out, reading and making about
    // maxBytes at most (and never more than a megabyte). false with the reason for a device that fails or a
    // packed payload that is no complete zlib stream.
    bool read(QByteArray &out, qsizetype maxBytes, QString *errorText = nullptr);
    // The whole content has been read.
    bool atEnd() const { return m_atEnd; }

private:
    bool readPacked(QByteArray &out, qsizetype maxBytes, QString *errorText);
    // How much the next read of the device asks for, limit at most.
    qsizetype nextReadSize(qsizetype limit) const;
    bool fail(QString *errorText, const QString &text);

    std::unique_ptr<QFile> m_file; // when opened by path
    QIODevice *m_device = nullptr;
    MessageFileKind m_kind = MessageFileKind::None;
    KeystreamCoder m_coder;
    std::unique_ptr<ZlibInflater> m_inflater;
    // Payload read and decoded, not inflated yet, from m_pendingAt on.
    QByteArray m_pending;
    qsizetype m_pendingAt = 0;
    bool m_atEnd = true;
};
