#include "delete_mail.h"

#include "ansi_codec.h"
#include "delivery_ledger.h"
#include "mailbox_record.h"
#include "pop3_client.h"

#include <algorithm>
#include <optional>

TDeleteMail::TDeleteMail(ProgramLog &log, const InternetMailSetup &setup, const QList<MarkedMessage> &marked)
    : InternetMailWorker(MailWorkerKind::DeleteMail, log, setup)
    , strlMarkDelMsg(marked)
{
}

void TDeleteMail::applyResult(MailWorkerResults &results) const
{
    results.bolDeleteMailOk = resultOk();
    if (m_committed)
        results.strlMarkDelMsg.clear();
}

std::optional<QList<int>> TDeleteMail::numbersNow(Pop3Client &pop)
{
    // Numbers shift when messages left the mailbox since the reader's run;
    // the marks tell which message each entry meant.
    std::optional<MailboxListing> listing;
    if (std::any_of(strlMarkDelMsg.begin(), strlMarkDelMsg.end(),
                    [](const MarkedMessage &marked) { return marked.mark.isKnown(); })) {
        listing = MailboxListing::read(pop);
        if (!listing)
            return std::nullopt;
    }
    QList<int> numbers;
    for (const MarkedMessage &marked : strlMarkDelMsg)
        numbers.append(marked.mark.isKnown() ? listing->numberOf(marked.mark).value_or(0) : marked.number);
    return numbers;
}

bool TDeleteMail::noteLeaving(const QList<MailboxMark> &leaving)
{
    const QString callerFolder = DeliveryFiles::callerFolder(setup().appDir, setup().caller);
    if (leaving.isEmpty() || callerFolder.isEmpty())
        return true;
    const QByteArray account = MailboxListing::accountName(setup().account);
    QList<QByteArray> placeIds;
    for (const MailboxMark &mark : leaving)
        placeIds.append(MailboxListing::placeIdOf(account, mark));
    m_record = std::make_unique<MailboxRecord>(callerFolder);
    QString reason;
    if (m_record->open(&reason) && m_record->noteLeaving(placeIds, &reason))
        return true;
    m_record.reset();
    // Unnoted, the same bytes arriving later would pass for these and be
    // deleted unseen: nothing is committed.
    ReportError("Can't write the record of fetched mail: " + AnsiCodec::fromUnicode(reason));
    return false;
}

void TDeleteMail::takeBackWhatStayed(Pop3Client &pop, const QList<MailboxMark> &leaving)
{
    if (!m_record || leaving.isEmpty())
        return;
    // The server answered that it did not commit them all, and may have
    // removed some (RFC 1939: "some deleted messages not removed"): a listing
    // on a new connection tells which are still there.
    std::optional<MailboxListing> listing;
    if (pop.Connect()) {
        listing = MailboxListing::read(pop);
        pop.Disconnect();
    }
    if (!listing) {
        // Unknown: they stay noted as left, as after a lost answer.
        Info(QStringLiteral("DeleteMail - The mailbox can't be listed again: ") + pop.errorText());
        return;
    }
    // Still there, they are the messages the caller has: fetched again, they
    // must be known as such. The gone stay noted, so the same bytes arriving
    // later are a new message. Should this fail, they come once more.
    const QByteArray account = MailboxListing::accountName(setup().account);
    QList<QByteArray> stayed;
    for (const MailboxMark &mark : leaving) {
        if (listing->numberOf(mark))
            stayed.append(MailboxListing::placeIdOf(account, mark));
    }
    Info(QStringLiteral("DeleteMail - %1 of %2 message(s) still in the mailbox").arg(stayed.size()).arg(leaving.size()));
    QString reason;
    if (!m_record->undoLeaving(stayed, &reason))
        ReportError("Can't write the record of fetched mail: " + AnsiCodec::fromUnicode(reason));
}

void TDeleteMail::failDeletion(Pop3Client &pop, int number, const QString &reason)
{
    if (number != 0)
        SendToPeer("Could delete the message number " + QByteArray::number(number) + "...");
    ReportError("POP3 internet server error (" + AnsiCodec::fromUnicode(reason) + ")");
    pop.DropConnection(); // no QUIT: the server commits none of the deletions
    setResultOk(false);
}

void TDeleteMail::Execute()
{
    Info(QStringLiteral("DeleteMail - Thread EXECUTE GO!"));
    setResultOk(true);
    if (strlMarkDelMsg.isEmpty())
        return;

    SendToPeer(kRemotePop3Access);
    Pop3Client pop(setup().account, setup().transfer, callerFolder());
    if (!pop.Connect()) {
        reportConnectFailureAsFreeText(Pop3ConnectFailure(pop.loginRefused()), pop.errorText());
        setResultOk(false);
        return;
    }
    const std::optional<QList<int>> numbers = numbersNow(pop);
    if (!numbers) {
        failDeletion(pop, 0, pop.errorText());
        return;
    }

    QList<int> deleted;
    QList<MailboxMark> leaving;
    for (qsizetype i = 0; i < strlMarkDelMsg.size(); ++i) {
        const MarkedMessage &marked = strlMarkDelMsg.at(i);
        Info(QStringLiteral("Delete Message: %1").arg(marked.number));
        const int number = numbers->at(i);
        if (number == 0 && marked.mark.isKnown()) {
            Info(QStringLiteral("DeleteMail - Message %1 is no longer in the mailbox").arg(marked.number));
            continue;
        }
        if (deleted.contains(number))
            continue; // one message, marked twice: a second DELE would fail them all
        if (number < 1 || !pop.Delete(number)) {
            failDeletion(pop, marked.number,
                         number < 1 ? QStringLiteral("Invalid message number") : pop.errorText());
            return;
        }
        deleted.append(number);
        if (marked.mark.isKnown())
            leaving.append(marked.mark);
    }
    if (!noteLeaving(leaving)) {
        pop.DropConnection();
        setResultOk(false);
        return;
    }
    if (!pop.Disconnect()) {
        ReportError("POP3 internet server error (" + AnsiCodec::fromUnicode(pop.errorText()) + ")");
        if (pop.refused())
            takeBackWhatStayed(pop, leaving);
        // Otherwise the answer was lost, and an UPDATE is all or nothing: a
        // deleted message missing from the next listing says they all left,
        // and where the whole set is back byte for byte nobody can tell old
        // from new. They stay noted as left either way: a copy the caller
        // gets twice beats one deleted unread.
        setResultOk(false);
        return;
    }
    m_committed = true;
    SendToPeer("Messages deleted.");
}
