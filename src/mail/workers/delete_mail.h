#pragma once

#include "internet_mail_worker.h"
#include "mailbox_listing.h"
#include "mailbox_record.h"

#include <QList>
#include <QStringList>

#include <memory>

// Deletes the messages the reader fetched from the caller's internet mailbox,
// once the caller has confirmed receipt. Each mark finds its own message in
// this session's listing, also among equal ones; a mark without a place (a
// number alone) names the message by its number. What leaves the mailbox is
// noted in the caller's record (MailboxRecord) before the server commits it,
// so the same unique-id or bytes arriving later are a new message. The
// deletions are committed by the server at QUIT only: a deletion that fails
// ends the connection without QUIT, so that none of them takes effect. A
// failed DELE or QUIT fails the run (the caller hears 9013).
class TDeleteMail final : public InternetMailWorker
{
    Q_OBJECT

public:
    // marks: strlMarkDelMsg with the place of each entry (unknown when not given).
    TDeleteMail(ProgramLog &log, const InternetMailSetup &setup, const QStringList &marks,
                const QList<MailboxMark> &places = {});

    bool deletionsCommitted() const { return m_committed; }
    void applyResult(MailWorkerResults &results) const override;

protected:
    void Execute() override;

private:
    // The number of each mark in this session, 0 where its message is gone;
    // nullopt when the listing can't be read.
    std::optional<QList<int>> numbersNow(Pop3Client &pop);
    // Notes the places that leave the mailbox in the caller's record; false
    // (reported) when it can't: then nothing may be committed.
    bool noteLeaving(const QList<MailboxMark> &leaving);
    void undoLeaving();
    void failDeletion(Pop3Client &pop, const QByteArray &entry, const QString &reason);

    const QStringList strlMarkDelMsg;
    const QList<MailboxMark> m_places;
    std::unique_ptr<MailboxRecord> m_record; // open from the noting to the commit
    bool m_committed = false;
};
