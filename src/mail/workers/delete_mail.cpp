#include "delete_mail.h"

#include "ansi_codec.h"
#include "pop3_client.h"

#include <algorithm>
#include <optional>

TDeleteMail::TDeleteMail(ProgramLog &log, const InternetMailSetup &setup, const QStringList &marks,
                         const QList<QByteArray> &markUids)
    : InternetMailWorker(MailWorkerKind::DeleteMail, log, setup)
    , strlMarkDelMsg(marks)
    , m_markUids(markUids)
{
}

void TDeleteMail::applyResult(MailWorkerResults &results) const
{
    results.bolDeleteMailOk = resultOk();
    if (m_committed) {
        results.strlMarkDelMsg.clear();
        results.markDelUids.clear();
    }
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
        reportConnectFailureAsFreeText(kPop3ConnectFailed, pop.errorText());
        setResultOk(false);
        return;
    }

    // Numbers shift when messages left the mailbox since the reader's run;
    // the ids tell which message each mark meant.
    std::optional<QHash<int, QByteArray>> uids;
    if (std::any_of(m_markUids.begin(), m_markUids.end(), [](const QByteArray &id) { return !id.isEmpty(); }))
        uids = pop.UniqueIds();

    for (qsizetype i = 0; i < strlMarkDelMsg.size(); ++i) {
        const QString &entry = strlMarkDelMsg.at(i);
        Info(QStringLiteral("Delete Message: %1").arg(entry));
        int number = entry.toInt();
        const QByteArray uid = m_markUids.value(i);
        if (uids && !uid.isEmpty()) {
            number = uids->key(uid, 0);
            if (number == 0) {
                Info(QStringLiteral("DeleteMail - Message %1 is no longer in the mailbox").arg(entry));
                continue;
            }
        }
        if (number < 1 || !pop.Delete(number)) {
            const QString reason = number < 1 ? QStringLiteral("Invalid message number") : pop.errorText();
            SendToPeer("Could delete the message number " + AnsiCodec::fromUnicode(entry) + "...");
            ReportError("POP3 internet server error (" + AnsiCodec::fromUnicode(reason) + ")");
            pop.DropConnection(); // no QUIT: the server commits none of the deletions
            setResultOk(false);
            return;
        }
    }
    if (!pop.Disconnect()) {
        // The server may have committed none of them: the messages stay marked.
        ReportError("POP3 internet server error (" + AnsiCodec::fromUnicode(pop.errorText()) + ")");
        setResultOk(false);
        return;
    }
    m_committed = true;
    SendToPeer("Messages deleted.");
}
