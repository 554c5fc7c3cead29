/*
 * Reads one POP3 or SMTP account from the caller's login lines, choosing the key set by service,
 * and maps the stored TLS mode number to how the connection is secured. The CA file comes only
 * from the environment.
 */
#include "internet_account.h"

#include "login_data.h"

MailTls MailTlsOfMode(int mode)
{
    switch (mode) {
    case 1: return MailTls::Implicit;
    case 2: return MailTls::StartTls;
    default: return MailTls::Off;
    }
}

InternetAccount InternetAccount::fromLoginData(const LoginData &data, MailService service)
{
    const bool pop3 = service == MailService::Pop3;
    InternetAccount account;
    account.host = data.GetLoginData(pop3 ? "pse:" : "sse:");
    account.user = data.GetLoginData(pop3 ? "pun:" : "sun:");
    account.password = data.GetLoginData(pop3 ? "ppw:" : "spw:");
    // A missing or non-integer value gives the protocol's usual port; for example, no such line
    // for POP3 gives 110.
    account.port = data.GetLoginData(pop3 ? "ppo:" : "spo:", pop3 ? 110 : 25);
    account.tlsMode = data.GetLoginData(pop3 ? "psl:" : "ssl:", 0);
    return account;
}

MailTransferOptions MailTransferOptions::fromEnvironment()
{
    MailTransferOptions options;
    options.caFile = qEnvironmentVariable("TOVMAIL_CA_FILE");
    return options;
}
