#pragma once

#include "mail_worker.h"

#include <QtGlobal>

#include <memory>

class LoginData;

// What the reader fetches: everything, or what the caller's action list asks for.
enum TReadMailMode : quint8 { rmNil, rmReadAll, rmActionList };

// The internet mail client of the server role as the protocol uses it: it
// makes the workers that act on the caller's internet mailbox, holds the
// caller's login data and tests the caller's accounts. The station sets one;
// without it every internet step fails as if the server could not be reached.
class ServerMailClient
{
public:
    virtual ~ServerMailClient() = default;

    // A worker of the kind, not yet started (the session control starts it);
    // null when none can be made. mode matters to ReadMail only.
    virtual std::unique_ptr<MailWorker> CreateWorker(MailWorkerKind kind, TReadMailMode mode) = 0;
    // The caller's accepted login data for the accounts; ResetLoginData forgets them.
    virtual void SetLoginData(const LoginData &login) = 0;
    virtual void ResetLoginData() = 0;
    // The access test of step psCTST: connects to the caller's POP3 and SMTP
    // servers once and tells the peer how it went; true when both worked.
    virtual bool ChkAcountAccess() = 0;
};
