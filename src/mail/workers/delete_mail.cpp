#include "delete_mail.h"

#include "ansi_codec.h"
#include "delivery_ledger.h"
#include "mailbox_record.h"
#include "pop3_client.h"

#include <algorithm>
#include <optional>

TDeleteMail::TDeleteMail(ProgramLog &log, const InternetMailSetup &setup, const QStringList &marks,
                         const QList<MailboxMark> &places)
    : InternetMailWorker(MailWorkerKind::DeleteMail, log, setup)
    , strlMarkDelMsg(marks)
    , m_places(places)
{
}

void TDeleteMail::applyResult(MailWorkerResults &results) const
{
    results.bolDeleteMailOk = resultOk();
    if (m_committed) {
        results.strlMarkDelMsg.clear();
        results.markDelMarks.clear();
    }
}

std::optional<QList<int>> TDeleteMail::numbersNow(Pop3Client &pop)
{
    // Numbers shift when messages left the mailbox since the reader's run;
    // the places tell which message each mark meant.
    std::optional<MailboxListing> listing;
    if (std::any_of(m_places.begin(), m_places.end(), [](const MailboxMark &place) { return place.isKnown(); })) {
        listing = MailboxListing::read(pop);
        if (!listing)
            return std::nullopt;
    }
    QList<int> numbers;
    for (qsizetype i = 0; i < strlMarkDelMsg.size(); ++i) {
        const MailboxMark place = m_places.value(i);
        numbers.append(place.isKnown() ? listing->numberOf(place).value_or(0) : strlMarkDelMsg.at(i).toInt());
    }
    return numbers;
}

bool TDeleteMail::noteLeaving(const QList<MailboxMark> &leaving)
{
    const QString callerFolder = DeliveryFiles::callerFolder(setup().appDir, setup().caller);
    if (leaving.isEmpty() || callerFolder.isEmpty())
        return true;
    const QByteArray account = MailboxListing::accountName(setup().account);
    QList<QByteArray> places;
    for (const MailboxMark &mark : leaving)
        places.append(MailboxListing::placeIdOf(account, mark));
    m_record = std::make_unique<MailboxRecord>(callerFolder);
    QString reason;
    if (m_record->open(&reason) && m_record->noteLeaving(places, &reason))
        return true;
    m_record.reset();
    // Unnoted, the same bytes arriving later would pass for these and be
    // deleted unseen: nothing is committed.
    ReportError("Can't write the record of fetched mail: " + AnsiCodec::fromUnicode(reason));
    return false;
}

void TDeleteMail::undoLeaving()
{
    // Still in the mailbox, they are the messages the caller has: fetched
    // again, they must be known as such. Should this fail, they come once more.
    QString reason;
    if (m_record && !m_record->undoLeaving(&reason))
        ReportError("Can't write the record of fetched mail: " + AnsiCodec::fromUnicode(reason));
}

void TDeleteMail::failDeletion(Pop3Client &pop, const QByteArray &entry, const QString &reason)
{
    if (!entry.isEmpty())
        SendToPeer("Could delete the message number " + entry + "...");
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
    Pop3Client pop(setup().account, setup().transfer);
    if (!pop.Connect()) {
        reportConnectFailureAsFreeText(Pop3ConnectFailure(pop.loginRefused()), pop.errorText());
        setResultOk(false);
        return;
    }
    const std::optional<QList<int>> numbers = numbersNow(pop);
    if (!numbers) {
        failDeletion(pop, {}, pop.errorText());
        return;
    }

    QList<int> deleted;
    QList<MailboxMark> leaving;
    for (qsizetype i = 0; i < strlMarkDelMsg.size(); ++i) {
        const QString &entry = strlMarkDelMsg.at(i);
        Info(QStringLiteral("Delete Message: %1").arg(entry));
        const int number = numbers->at(i);
        if (number == 0 && m_places.value(i).isKnown()) {
            Info(QStringLiteral("DeleteMail - Message %1 is no longer in the mailbox").arg(entry));
            continue;
        }
        if (deleted.contains(number))
            continue; // one message, marked twice: a second DELE would fail them all
        if (number < 1 || !pop.Delete(number)) {
            failDeletion(pop, AnsiCodec::fromUnicode(entry),
                         number < 1 ? QStringLiteral("Invalid message number") : pop.errorText());
            return;
        }
        deleted.append(number);
        if (m_places.value(i).isKnown())
            leaving.append(m_places.at(i));
    }
    if (!noteLeaving(leaving)) {
        pop.DropConnection();
        setResultOk(false);
        return;
    }
    if (!pop.Disconnect()) {
        // The server may have committed none of them: the messages stay marked.
        ReportError("POP3 internet server error (" + AnsiCodec::fromUnicode(pop.errorText()) + ")");
        undoLeaving();
        setResultOk(false);
        return;
    }
    m_committed = true;
    SendToPeer("Messages deleted.");
}
