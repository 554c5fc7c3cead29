#pragma once

#include "internet_mail_worker.h"

#include <QList>
#include <QStringList>

// Deletes the messages the reader fetched from the caller's internet mailbox,
// once the caller has confirmed receipt. The deletions are committed by the
// server at QUIT only: a deletion that fails ends the connection without
// QUIT, so that none of them takes effect. A failed DELE or QUIT fails the
// run (the caller hears 9013).
class TDeleteMail final : public InternetMailWorker
{
    Q_OBJECT

public:
    // marks: strlMarkDelMsg with the unique id of each entry (empty when unknown).
    TDeleteMail(ProgramLog &log, const InternetMailSetup &setup, const QStringList &marks,
                const QList<QByteArray> &markUids = {});

    bool deletionsCommitted() const { return m_committed; }
    void applyResult(MailWorkerResults &results) const override;

protected:
    void Execute() override;

private:
    const QStringList strlMarkDelMsg;
    const QList<QByteArray> m_markUids;
    bool m_committed = false;
};
