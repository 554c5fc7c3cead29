#pragma once

#include "delivery_ledger.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

// A server station's memory of the messages it deleted from a caller's
// internet mailbox, kept in the caller's folder below "delivery": for each
// place in the mailbox (MailboxListing::placeIdOf) how many messages have
// left it. The reader names a message by its place and that count, so a
// message fetched again before its deletion (after a cut or a crash) has the
// id the caller knows, while the same unique-id or the same bytes arriving
// after it left are a new message. Bounded to the last kRememberedIds places,
// more than a client remembers of what it stored; open while a worker reads
// or writes it.
class MailboxRecord
{
public:
    static constexpr int kRememberedIds = 20000;
    static constexpr const char *kFileName = "mailbox.lst";

    // callerFolder: DeliveryFiles::callerFolder of the caller.
    explicit MailboxRecord(const QString &callerFolder);

    bool open(QString *errorText = nullptr);
    int generationOf(const QByteArray &placeId) const { return m_generations.value(placeId); }
    // The messages at these places leave the mailbox now: each place's count
    // goes up by one, synced before it returns. false with the reason.
    bool noteLeaving(const QList<QByteArray> &placeIds, QString *errorText = nullptr);
    // Of the places noted last, these did not leave after all (the server
    // kept their messages): their counts go back.
    bool undoLeaving(const QList<QByteArray> &placeIds, QString *errorText = nullptr);

private:
    bool write(const QHash<QByteArray, int> &generations, QString *errorText);

    DeliveryLedger m_ledger;
    QHash<QByteArray, int> m_generations;
    QHash<QByteArray, int> m_before; // of the places noted last
};
