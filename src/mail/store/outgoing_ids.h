#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

// The ids a client station gives the messages it sends
// (MessageIdentity::senderId): a message of the outbox takes the next number
// of the station's own counter the first time it goes into a package and
// keeps it as long as its file lies there, across calls, crashes and
// restarts; a later message under its freed name is another file
// (FileIdentity) and takes a new one. The record lies in
// "delivery/outgoing.ids" (the counter, then a line per message file: its
// file's unique-id and its id), written whole and synced before a package
// that names a new id is sent. A record made anew starts its counter at a
// random number: a station whose folder was laid anew names no message as
// one a server still remembers. Main thread.
class OutgoingIds
{
public:
    static constexpr const char *kFileName = "outgoing.ids";

    explicit OutgoingIds(const QString &appDir);

    // The id of each of files (full paths, one folder), by file name; a file
    // that is gone has none, and a file whose new id can't be recorded has
    // none either (the reason in errorText): it waits for a later package.
    // Those of files no longer given are forgotten. nullopt with the reason
    // when the record is there but can't be read: only a missing record is
    // none.
    std::optional<QHash<QString, QByteArray>> idsOf(const QStringList &files, QString *errorText = nullptr);

private:
    struct Record
    {
        quint64 next = 0; // 0: none yet
        QHash<QByteArray, QByteArray> idOfFile;
    };
    // nullopt with the reason when the record is there but can't be read.
    std::optional<Record> read(QString *errorText) const;
    bool write(const Record &record, QString *errorText) const;
    static quint64 firstNumber();

    QString m_path;
};
