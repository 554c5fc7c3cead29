#pragma once

#include "message_file_names.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// The bytes of the three kinds of message file. Coded and packed containers
// share one layout: a stream record holding the container key (length 8, the
// 64-bit key most significant byte first), then the payload XORed with the
// keystream of that key from its first byte. A packed payload is the content
// as one zlib stream at level 9; a coded payload is the content itself.
namespace MessageContainer {

inline constexpr quint32 kKeyLength = 8;

// A packed container of content under key. Each container gets a fresh key
// (RandomKey64); the key is a parameter so that a known key can be checked.
QByteArray pack(QByteArrayView content, quint64 key);

// The bytes in front of the payload: the key record.
QByteArray keyRecord(quint64 key);

// The content of a message file's bytes by its kind: a plain message is the
// file itself, a file of no kind is empty content. nullopt with the reason
// for a key record that is missing or cut short, or a packed payload that is
// no complete zlib stream. A key record of any length other than 8 decodes
// under key 0 (unreadable content, as stations have always read it).
std::optional<QByteArray> decode(QByteArray fileBytes, MessageFileKind kind, QString *errorText = nullptr);

} // namespace MessageContainer
