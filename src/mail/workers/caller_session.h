#pragma once

#include "mail_worker.h"

#include <QByteArray>

// The running session with a caller as the internet mail client reads it:
// whose mailbox and mail, what the workers of the session found so far, and
// the caller's package for a sender. The protocol's session control
// implements it and hands it in. Main thread.
class CallerSession
{
public:
    // The caller's call as the session names it (strHisCallOnly).
    virtual QByteArray callerCall() const = 0;
    virtual const MailWorkerResults &results() const = 0;
    // A sender starts: it takes the caller's package.
    virtual CallerPackage startSendMail() = 0;

protected:
    ~CallerSession() = default;
};
