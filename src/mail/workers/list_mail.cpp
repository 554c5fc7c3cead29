/*
 * Connects to the caller's POP3 mailbox, reads its listing, then fetches each message's head in
 * turn to build one list entry and remember its mark. The count and the marks reach the session's
 * results through applyResult, where later workers find them. The list file is written only after
 * a complete pass. A failure after connecting is reported, and the connection is still closed.
 */
#include "list_mail.h"

#include "ansi_codec.h"
#include "message_headers.h"
#include "mail_list_files.h"
#include "pop3_client.h"

#include <optional>

TListMail::TListMail(ProgramLog &log, const InternetMailSetup &setup)
    : InternetMailWorker(MailWorkerKind::ListMail, log, setup)
{
}

void TListMail::applyResult(MailWorkerResults &results) const
{
    results.intListMsgCount = intListMsgCount;
    results.listedMarks = m_listedMarks;
}

void TListMail::Execute()
{
    Info(QStringLiteral("ListMail - Thread EXECUTE GO!"));
    SendToPeer(kRemotePop3Access);
    // Reset first, so that a run failing before the listing reports zero messages.
    intListMsgCount = 0;

    Pop3Client pop(setup().account, setup().transfer, callerFolder());
    // Lets the client break off its network waits as soon as an abort is requested.
    pop.setStopCheck([this] { return abortRequested(); });
    if (!pop.Connect()) {
        // A stopped client was halted by that check, so the peer is told nothing.
        if (!pop.stopped())
            reportConnectFailure(Pop3ConnectFailure(pop.loginRefused()), pop.errorText());
        return; // no list file
    }
    const std::optional<MailboxListing> listing = MailboxListing::read(pop);
    if (!listing) {
        if (!pop.stopped())
            reportConnectFailure(kPop3ConnectFailed, pop.errorText());
        pop.Disconnect();
        return;
    }
    intListMsgCount = listing->count();

    QList<MailListEntry> entries;
    bool complete = true;
    if (intListMsgCount > 0) {
        SendToPeer("List total messages: " + QByteArray::number(intListMsgCount));
        int n = 1;
        // The loop also ends when the connection drops or an abort arrives. The check after the
        // loop tells those cases apart from a full pass.
        for (; n <= intListMsgCount && pop.connected() && !abortRequested(); ++n) {
            intListMsgAct = n;
            const std::optional<MessageHead> head = listing->headOf(pop, n);
            if (!head) {
                complete = false;
                if (!pop.stopped())
                    reportConnectFailure("POP3 internet server error...", pop.errorText());
                break;
            }
            const MessageHeaders read = ReadMessageHeaders(head->header);
            entries.append(MailListEntry{n, read.from, read.subject, read.date.toLocalTime(), head->size});
            m_listedMarks.append(listing->markOf(n));
        }
        // With 5 messages, a full pass leaves n at 6. An abort seen after message 2 leaves n at 3,
        // so the list counts as incomplete.
        if (complete && n <= intListMsgCount) {
            // Ended short without a word: the connection was lost or the run aborted.
            complete = false;
            if (!abortRequested() && !pop.stopped())
                reportConnectFailure("POP3 internet server error...", pop.errorText());
        }
    } else {
        SendToPeer(kNoMessages);
    }

    // A list that broke off would offer the caller a part of the mailbox as the whole.
    if (complete) {
        QString error;
        bool saved = true;
        writeUnlessAborted([&] {
            saved = MailListFiles::saveUtf16Lines(workPath(QLatin1String(MailListFiles::kMailListFileName)),
                                                  MailListFiles::mailListLines(entries), &error);
        });
        if (!saved)
            ReportError(AnsiCodec::fromUnicode(error));
    }
    pop.Disconnect();
}
