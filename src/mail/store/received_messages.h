#pragma once

#include "delivery_ledger.h"
#include "message_file_names.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// The client's memory of the messages that came over HF: the unique-ids of
// what it stored, kept after the message itself has gone to the user's
// e-mail program, so that a package sent again (a cut or a crash before the
// server heard the confirmation, a deletion the internet server did not
// commit) stores none of them twice. Once the server has deleted them from
// their mailbox they are forgotten: the same id coming later (a server that
// names messages by their bytes) is a new message.
//
// A package's messages go into place as one batch: written and synced under
// temporary names, then a journal that names them, then the renames, then
// the ids. A process killed on the way leaves the journal, and recover() at
// the next start completes the batch: every message once, its id known.
class ReceivedMessages
{
public:
    static constexpr int kRememberedIds = 10000;
    static constexpr const char *kLedgerName = "received.lst";
    static constexpr const char *kBatchName = "received.batch";

    explicit ReceivedMessages(const QString &appDir);

    // Reads the ids; false with the reason.
    bool open(QString *errorText = nullptr);
    bool contains(const QByteArray &id) const { return m_ids.contains(id); }
    // These messages can't come again: forgotten, synced. false with the reason.
    bool forget(const QList<QByteArray> &ids, QString *errorText = nullptr);

    // A message written under a temporary name of the folder it goes to.
    struct Arrival
    {
        QString temporary;
        MessageFileKind kind = MessageFileKind::None;
        QByteArray id;
    };
    // Puts the arrivals in place in folder (below the program folder), each
    // under its prefix + the first free number, synced, and remembers their
    // ids. All or none: on a failure what was placed goes again, the rest of
    // the temporaries too, and false comes with the reason. *storedNames: the
    // names given, in order.
    bool store(const QString &folder, const QList<Arrival> &arrivals, QStringList *storedNames, QString *errorText);

    // At start, before the temporaries of the folders are cleared: completes
    // the batch a killed process left. false with the reason when it can't.
    static bool recover(const QString &appDir, QString *errorText = nullptr);

private:
    QString batchPath() const;
    bool remember(const QList<QByteArray> &ids, QString *errorText);

    QString m_appDir;
    DeliveryLedger m_ledger;
    QSet<QByteArray> m_ids;
};
