#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// A journal of a message handed in by the e-mail program (see
// MessageStore::storeJournal), written as the message arrives, so that
// taking a large message costs no more at its end than in its middle. Until
// commit() it lies under a temporary name that nothing reads; one dropped
// before (destroyed) leaves nothing behind.
class MessageJournal
{
public:
    // fd is open on the temporary file, which the journal now owns;
    // commit() renames it to journalPath.
    MessageJournal(int fd, QString temporaryPath, QString journalPath);
    ~MessageJournal();
    MessageJournal(const MessageJournal &) = delete;
    MessageJournal &operator=(const MessageJournal &) = delete;

    // Appends bytes; false, now and from then on, once a write has failed.
    bool append(QByteArrayView bytes);
    // Closes it, syncs it (unless told not to, as a benchmark does to learn
    // what the syncs cost) and gives it its journal name: the path, or
    // nullopt with the reason (a write that failed before included). The
    // name is durable once the caller has synced the folder too.
    std::optional<QString> commit(QString *errorText = nullptr, bool synced = true);
    // The folder the journal is named in.
    QString folder() const;

    // Writes all of bytes to fd; 0, or the error number.
    static int writeAll(int fd, QByteArrayView bytes);

private:
    void drop();

    int m_fd;
    QString m_temporaryPath;
    QString m_journalPath;
    int m_error = 0;
};
