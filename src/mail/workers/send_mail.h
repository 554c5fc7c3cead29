#pragma once

#include "internet_mail_worker.h"
#include "message_identity.h"
#include "outgoing_relay.h"
#include "relay_outcome.h"
#include "relay_record.h"
#include "returned_mail.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <memory>
#include <vector>

class Settings;

// What the caller's mail is relayed with besides the account.
struct RelayCaller
{
    QByteArray call;    // whose record and reports; empty: none are kept
    QByteArray station; // this station's call, for the reports
    // The id of each file of mailcout as the caller's package names it; a
    // file without one is named by PackageIdentities (content and rank).
    QHash<QString, QByteArray> ids;
    QList<OversizedMail> oversized;
    qint64 maxMessageBytes = 0; // the limit the oversized ones broke
    // Reports that could not be written, for a later try; none: not kept.
    std::shared_ptr<ReturnedMail::Kept> keptReports;
    // The log has told in this session that the caller's containers lack
    // the whole envelope.
    bool headerStoodInTold = false;
};

// Hands the caller's outgoing messages of mailcout to the caller's SMTP
// server, one connection per message, in the order of their file names, and
// settles each on its own:
// - delivered: every recipient taken;
// - returned: refused for good (5xx) for some or all recipients, the rest
//   delivered; a report with the server's reply waits in the caller's folder
//   for the caller's next mail package;
// - kept: refused for now (4xx) or not reached; the caller keeps it for its
//   next call, which sends it only to the recipients it has not reached.
// An address no SMTP server could be sent (RFC 5321) is refused here, for
// good and for that recipient alone, before any connection.
// Each outcome is noted in the caller's relay record (synced) before the
// caller hears it: a line "mts:sent <id>", "mts:ret <id> <reply>" or
// "mts:kept <id> <reply>", with error lines that name the message and give
// the server's reply. A message settled in an earlier session is not sent
// again, only told again, as long as the caller may send it again (until
// RelayRecord::release); the same id with other content is another message
// (RelayRecord::keyOf). After a failed connection the rest are kept
// untried.
//
// The files are opened when the sender is made, on the main thread, in its
// session: a sender whose session ends (aborted) reads only those, never what
// the next caller's package puts under the same names. It finishes the
// message it is sending (noted in the record like any other) and begins no
// other.
class TSendMail final : public InternetMailWorker
{
    Q_OBJECT

public:
    using Caller = RelayCaller;

    TSendMail(ProgramLog &log, const InternetMailSetup &setup, RelayCaller caller = RelayCaller());
    ~TSendMail() override;

    void applyResult(MailWorkerResults &results) const override;

    // The largest message a server takes from a caller for the internet:
    // [PRG] MaxMsgSize, or kRelayCeilingBytes when that is 0.
    static qint64 relayLimitBytes(const Settings &settings);
    static constexpr qint64 kRelayCeilingBytes = 64LL * 1024 * 1024;

    // The peer lines of an outcome (at most 79 characters: the receiver reads 80).
    static QByteArray sentLine(const QByteArray &id);
    static QByteArray returnedLine(const QByteArray &id, const QByteArray &reply);
    static QByteArray keptLine(const QByteArray &id, const QByteArray &reply);
    // A reply that doesn't fit its outcome line goes whole before it, in
    // pieces: lines kReplyPiecePrefix + piece, which a station that doesn't
    // know them passes over. None when it fits.
    static constexpr const char *kReplyPiecePrefix = "mts:+ ";
    // start: the outcome line's word and id ("mts:ret <id>").
    static QList<QByteArray> replyLines(const QByteArray &start, const QByteArray &reply);

protected:
    void Execute() override;

private:
    // One message file as it was when the sender was made.
    struct HeldFile
    {
        QString name;
        int descriptor = -1; // -1: it could not be opened
    };
    // What the outcome lines and reports say of a message.
    struct Described
    {
        QByteArray id;     // as the caller names it
        QByteArray digest; // of its content (MessageDigest::of)
        QByteArray key;    // the record's (RelayRecord::keyOf)
        QString subject;
        QByteArray sender;
        QByteArray header;
        QList<QByteArray> recipients;
    };

    // Writes the reports kept from an earlier run for this caller.
    void writeKeptReports();
    void relayFile(HeldFile &file, int index, int count);
    void relayOversized(const OversizedMail &mail);
    void relay(const Described &message, const QString &fileName, const RelayMail &mail, int index, int count);
    // Logs each recipient's fate, then settles the message or keeps it;
    // noted: the outcomes are in the record; attempt: whether the connection
    // failed, and whether it was the login that the server refused.
    void conclude(const Described &message, const QList<RecipientOutcome> &outcomes, const RelayAttempt &attempt,
                  bool noted);
    // Every recipient refused for good with one reply, without a connection.
    void returnAll(const Described &message, const QByteArray &reply);
    RelayRecord::Message recordOf(const QByteArray &key) const;
    // The message's id as the caller's package names it, its digest and key.
    void identify(Described &message, const QString &fileName, const QByteArray &digest);
    QByteArray keyOf(const QByteArray &id, const QByteArray &digest) const;
    // false when the outcome could not be written (it is known to this run).
    bool note(const Described &message, const QList<RecipientOutcome> &outcomes);
    // The record can't be written: no further message goes out.
    void recordFailed(const QString &reason);
    // Writes the report and the settlement, then tells the peer. accepted:
    // the internet took it for a recipient the record may not show, so the
    // peer hears it is settled whatever fails now.
    void settle(const Described &message, bool accepted = false);
    void tellSettled(const Described &message, const RelayRecord::Message &record);
    // Counts it kept and tells the caller, and the step's answer why.
    void keep(const Described &message, const QByteArray &reply);
    // "Mail ... to <the recipients it still waits for> kept for the next call
    // (delivered to ...; refused for good for ...)".
    QByteArray namedAsKept(const Described &message) const;
    // A container without the whole envelope goes to its header's addresses
    // too (PrepareRelayMail): the operator learns why, once a session.
    void tellHeaderStoodIn();
    void tellOutcome(const QByteArray &start, const QByteArray &reply);
    QString named(const Described &message) const;

    std::vector<HeldFile> m_files;
    Caller m_caller;
    QString m_callerFolder;
    std::unique_ptr<RelayRecord> m_record;
    QHash<QByteArray, RelayRecord::Message> m_memory; // without a record: this run's outcomes, by key
    PackageIdentities m_identities;  // of the files without an id
    QList<QByteArray> m_settled;     // the keys of those told settled
    bool m_connectionDown = false;
    QByteArray m_connectionReason;
    bool m_recordFailed = false;
    bool m_headerStoodInTold = false;
    int m_kept = 0;
    QByteArray m_keptWhy; // why the first message kept was: for the step's answer
    int m_messages = 0;
};
