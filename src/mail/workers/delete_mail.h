#pragma once

#include "internet_mail_worker.h"
#include "mailbox_listing.h"
#include "mailbox_record.h"

#include <QList>

#include <memory>
#include <optional>

// Deletes the messages the reader fetched from the caller's internet mailbox,
// once the caller has confirmed receipt. Each marked message is found by its
// mark in this session's listing, also among equal ones; one without a mark
// is named by its number. What leaves the mailbox is noted in the caller's
// record (MailboxRecord) before the server commits it, so the same unique-id
// or bytes arriving later are a new message. The deletions are committed by
// the server at QUIT only: a deletion that fails ends the connection without
// QUIT, so that none of them takes effect. A failed DELE or QUIT fails the
// run (the caller hears 9013). Where the server answered QUIT with an error
// it may have removed some of them: a listing on a new connection tells which
// are still there, and their notes are taken back; where its answer was lost,
// none is.
class TDeleteMail final : public InternetMailWorker
{
    Q_OBJECT

public:
    TDeleteMail(ProgramLog &log, const InternetMailSetup &setup, const QList<MarkedMessage> &marked);

    bool deletionsCommitted() const { return m_committed; }
    void applyResult(MailWorkerResults &results) const override;

protected:
    void Execute() override;

private:
    // The number of each marked message in this session, 0 where it is
    // gone; nullopt when the listing can't be read.
    std::optional<QList<int>> numbersNow(Pop3Client &pop);
    // Notes the marks that leave the mailbox in the caller's record; false
    // (reported) when it can't: then nothing may be committed.
    bool noteLeaving(const QList<MailboxMark> &leaving);
    // The server refused to commit: the notes of the messages a new listing
    // still holds are taken back, those of the gone stay.
    void takeBackWhatStayed(Pop3Client &pop, const QList<MailboxMark> &leaving);
    void failDeletion(Pop3Client &pop, int number, const QString &reason);

    const QList<MarkedMessage> strlMarkDelMsg;
    std::unique_ptr<MailboxRecord> m_record; // open from the noting to the commit
    bool m_committed = false;
};
