#pragma once

#include "message_headers.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

class KeystreamCoder;
class MessageStore;
class ZlibDeflater;

// A message handed in by the e-mail program, written as it arrives as the
// packed container mailsout keeps (envelope, message, compressed, coded
// under a fresh key), in a file of its own in the folder "smtpin" (see
// MessageStore::beginJournal). Once synced it is the station's: a crash
// then leaves it there whole, and the next start places it in mailsout
// (OutboxPacker). A small message is held until it is finished, so the
// connection's thread only copies it and its compression runs where it is
// finished; a large one is compressed as it comes, once its header is in.
// One dropped before it is placed (destroyed) leaves nothing behind.
class MessageJournal
{
public:
    // What is held before it is compressed as it comes.
    static constexpr qsizetype kHeldBytes = 256 * 1024;
    // The most held while waiting for the end of the header.
    static constexpr qsizetype kMaxHeldBytes = 4 * kHeldBytes;

    // fd is open on the file at path, which the journal now owns.
    MessageJournal(int fd, QString path, QList<QByteArray> envelopeRecipients, QByteArray account, quint64 key);
    ~MessageJournal();
    MessageJournal(const MessageJournal &) = delete;
    MessageJournal &operator=(const MessageJournal &) = delete;

    // Appends message bytes; false, now and from then on, once a write has failed.
    bool append(QByteArrayView bytes);
    // The container complete in its file; false with the reason (a write
    // that failed before included).
    bool finish(QString *errorText = nullptr);
    // The file's bytes on the disk (its name is, since its folder was
    // synced when the file was made); false with the reason.
    bool sync(QString *errorText = nullptr);
    // Moves the finished file into the store's mailsout under the first free
    // "pmail" name: the name, or nullopt with the reason.
    std::optional<QString> place(const MessageStore &store, QString *errorText = nullptr);

    QString path() const { return m_path; }
    // The size of the container file.
    qint64 fileSize() const { return m_fileSize; }
    // The message's header (read when its header block had come).
    const MessageHeaders &headers() const { return m_headers; }
    // The whole message when it was held to the end; nullopt for one
    // compressed as it came (read it back from its container).
    const std::optional<QByteArray> &wholeMessage() const { return m_wholeMessage; }

private:
    // Past the header: the envelope goes in front and the compression starts.
    bool start();
    bool compress(QByteArrayView bytes, bool last);
    bool writeOut(bool all);
    bool failed(int error);
    static bool headerComplete(const QByteArray &held, qsizetype *scanned);

    int m_fd;
    QString m_path;
    QList<QByteArray> m_envelopeRecipients;
    QByteArray m_account;
    quint64 m_key;
    std::unique_ptr<ZlibDeflater> m_deflater;
    std::unique_ptr<KeystreamCoder> m_coder;
    QByteArray m_held;         // message bytes not yet compressed
    qsizetype m_scanned = 0;   // of m_held, looked at for the header's end
    QByteArray m_out;          // container bytes not yet written
    bool m_started = false;
    bool m_finished = false;
    bool m_placed = false;
    int m_error = 0;
    QString m_failure; // why, when it is no errno (the message module missing)
    qint64 m_fileSize = 0;
    MessageHeaders m_headers;
    std::optional<QByteArray> m_wholeMessage;
};
