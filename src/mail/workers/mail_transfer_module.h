#pragma once

#include "internet_account.h"

#include <QString>
#include <QtPlugin>

#include <memory>

class MailConnection;
class ProgramModule;

// The internet mail transfer, libcurl's work, done in a module of its own
// (curl_transfer_module.h), loaded when the first internet mail worker needs
// it rather than when the program starts: only a server station relaying for
// a caller ever talks to an internet mail server, and libcurl brings some
// thirty libraries of its own (Kerberos, LDAP, SSH, …). The workers reach it
// through OpenMailConnection() (mail_connection.h).
class MailTransferModule
{
public:
    virtual ~MailTransferModule() = default;

    // A connection for the account (checked by the caller), secured by tls;
    // null with the reason in *error.
    virtual std::unique_ptr<MailConnection> open(MailService service, MailTls tls, const InternetAccount &account,
                                                 const MailTransferOptions &options, QString *error) = 0;

    // The program's mail transfer module (the file, its check, its object).
    static ProgramModule &module();
};

// The version in the id: a module of another interface is refused, not misused.
#define TOVMAIL_MAIL_TRANSFER_MODULE_IID "org.tovmail.MailTransferModule/2"
Q_DECLARE_INTERFACE(MailTransferModule, TOVMAIL_MAIL_TRANSFER_MODULE_IID)
