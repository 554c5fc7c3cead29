#pragma once

#include "delivery_ledger.h"
#include "relay_outcome.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// A server station's memory of the mail it relayed for one caller, kept in
// the caller's folder below "delivery": for each message (by its key: the id
// the caller names it by and the digest of its content, keyOf) the recipients the internet server took, those it refused for good with
// its reply, and whether the message is settled (every recipient delivered
// or returned, the report about the refused ones written). A package sent
// again after a cut, a 9014 or a crash delivers nothing twice: what is
// settled is only told again, and a recipient the message reached is not
// sent it again. Once the caller has heard that its package is settled it
// sends none of it again: its ids are released, and the same bytes coming
// later are a new message. Bounded to the last kRememberedIds messages; open
// while a sender works with it, so two senders never relay for one caller at
// once.
class RelayRecord
{
public:
    static constexpr int kRememberedIds = 2000;
    static constexpr const char *kFileName = "relayed.lst";
    // A recipient that can't be named (the message could not be read).
    static constexpr const char *kUnknownRecipient = "-";

    struct Refusal
    {
        QByteArray address;
        QByteArray reply;
        QDateTime when;
    };
    struct Message
    {
        QList<QByteArray> delivered;
        QList<Refusal> returned;
        bool settled = false;

        bool isDone(const QByteArray &address) const;
    };

    // callerFolder: DeliveryFiles::callerFolder of the caller.
    explicit RelayRecord(const QString &callerFolder);

    // An id names a message, its content proves it: the same id with other
    // content (a counter set back, as by a program folder restored from a
    // backup or copied to a second PC) is another message, never settled by
    // the first. The key of the message of that id and content
    // (MessageDigest::of): id + ":" + digest.
    static QByteArray contentKey(const QByteArray &id, const QByteArray &digest);

    // waitForLock false: fails at once while another holds the record.
    bool open(QString *errorText = nullptr, bool waitForLock = true);
    // The key the record knows the message by: its contentKey, or the id
    // alone where an older version noted the id without a digest and has not
    // released it yet; that entry stands for whatever content comes under
    // its id, as it always did (a message of it sent again after an update
    // is then never relayed twice).
    QByteArray keyOf(const QByteArray &id, const QByteArray &digest) const;
    // Whether the record holds a message of this id with other content.
    bool holdsOther(const QByteArray &id, const QByteArray &digest) const;
    // What is known of the message of that key.
    Message find(const QByteArray &key) const;
    // Makes sure that what an attempt to relay the message to these
    // recipients may note (its outcome with the server's replies, and its
    // settlement) finds room on the disk: a relay whose outcome could not be
    // recorded is not begun. false with the reason.
    bool reserveFor(const QByteArray &key, const QList<QByteArray> &recipients, QString *errorText = nullptr);
    // The delivered and returned recipients of an attempt (kept ones leave no
    // trace), synced before it returns. What can't be written is still known
    // to find() while the record is open, and false comes with the reason.
    bool note(const QByteArray &key, const QList<RecipientOutcome> &outcomes, const QDateTime &when,
              QString *errorText = nullptr);
    bool settle(const QByteArray &key, QString *errorText = nullptr);
    // The caller has these messages (keys) no more: what is known of them is
    // forgotten (find() knows nothing of them), synced.
    bool release(const QList<QByteArray> &keys, QString *errorText = nullptr);

    // Room kept for the server's reply in a noted line.
    static constexpr qsizetype kReplyRoom = 2560;

private:
    bool append(const QList<QByteArray> &lines, QString *errorText);
    // Whether anything of the message is noted and not released.
    static bool isKnown(const Message &message);
    // One line of the message's into what is known of it.
    static void readLine(const QByteArray &line, Message &message);

    DeliveryLedger m_ledger;
    QList<QByteArray> m_unwritten; // noted, but the disk refused them
};
