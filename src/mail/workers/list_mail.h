#pragma once

#include "internet_mail_worker.h"

#include <QList>

// Lists the caller's internet mailbox for the mail overview: work/mlist.dat,
// one block per message with its sender, subject, date and size. Nothing is
// fetched or deleted.
class TListMail final : public InternetMailWorker
{
    Q_OBJECT

public:
    TListMail(ProgramLog &log, const InternetMailSetup &setup);

    int listMsgCount() const { return intListMsgCount; }
    void applyResult(MailWorkerResults &results) const override;

protected:
    void Execute() override;

private:
    int intListMsgCount = 0;
    int intListMsgAct = 0;
    QList<MailboxMark> m_listedMarks;
};
