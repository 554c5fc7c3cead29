#pragma once

#include "internet_mail_worker.h"

#include <QString>

#include <vector>

// Hands the caller's outgoing messages of mailcout to the caller's SMTP
// server, one connection per message, in the order of their file names. The
// first message that can't be read or sent ends the run; the termination
// then deletes the files, sent or not.
//
// The files are opened when the sender is made, on the main thread, in its
// session: a sender whose session ends (aborted) reads only those, never what
// the next caller's package puts under the same names, and it stops before
// its next message and in its next network step.
class TSendMail final : public InternetMailWorker
{
    Q_OBJECT

public:
    TSendMail(ProgramLog &log, const InternetMailSetup &setup);
    ~TSendMail() override;

protected:
    void Execute() override;

private:
    // One message file as it was when the sender was made.
    struct HeldFile
    {
        QString name;
        int descriptor = -1; // -1: it could not be opened
    };

    bool SendOne(HeldFile &file, int index, int count);

    std::vector<HeldFile> m_files;
};
