#pragma once

#include "internet_mail_worker.h"

// Hands the caller's outgoing messages of mailcout to the caller's SMTP
// server, one connection per message, in the order of their file names. The
// first message that can't be read or sent ends the run; the termination
// then deletes the files, sent or not.
class TSendMail final : public InternetMailWorker
{
    Q_OBJECT

public:
    TSendMail(ProgramLog &log, const InternetMailSetup &setup);

protected:
    void Execute() override;

private:
    bool SendOne(const QString &path, int index, int count);
};
