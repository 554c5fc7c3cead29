/*
 * Checks an internet account before any connection is tried, then opens one through the mail
 * transfer module. A host, port or credential that fails the checks, or a module or connection
 * that cannot be obtained, yields a connection object whose every command fails with that reason.
 * Callers therefore meet every failure through the same errorText.
 */
#include "mail_connection.h"

#include "mail_transfer_module.h"
#include "program_module.h"

#include <algorithm>

namespace {

bool isHostChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_';
}

bool isIpv6Char(char c)
{
    return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || (c >= '0' && c <= '9') || c == ':' || c == '.';
}

// A connection that can't be made: every command fails with the reason.
class FailedMailConnection final : public MailConnection
{
public:
    explicit FailedMailConnection(const QString &reason)
        : m_reason(reason)
    {
    }

    void setStopCheck(std::function<bool()>) override {}
    bool command(const QByteArray &, bool, QByteArray *body, qint64, bool) override
    {
        // The body is emptied so that the caller finds no text left over from before.
        if (body)
            body->clear();
        return failed();
    }
    bool connectOnly() override { return failed(); }
    bool sendMail(const QByteArray &, const QList<QByteArray> &, const QByteArray &, SmtpReplies *replies) override
    {
        if (replies)
            *replies = SmtpReplies();
        return failed();
    }
    void dropConnection() override {}
    void setDropOnErrorReply(bool) override {}
    QByteArray lastReply() const override { return {}; }
    QByteArray lastErrorReply() const override { return {}; }
    QString errorText() const override { return m_errorText; }
    bool stopped() const override { return false; }
    bool overflowed() const override { return false; }
    bool apopRefused() const override { return false; }
    QByteArray greeting() const override { return {}; }
    bool loginDenied() const override { return false; }

private:
    // Each failed command sets errorText to the reason, so errorText stays empty until the first
    // command is tried.
    bool failed()
    {
        m_errorText = m_reason;
        return false;
    }

    QString m_reason;
    QString m_errorText;
};

QString controlName(char c)
{
    switch (c) {
    case '\t': return QStringLiteral("a TAB");
    case '\r': return QStringLiteral("a CR (line end)");
    case '\n': return QStringLiteral("an LF (line end)");
    case '\0': return QStringLiteral("a NUL");
    // Any other control byte shows as two hex digits; for example, byte 27 shows as 0x1b.
    default: return QStringLiteral("the control character 0x%1").arg(int(c), 2, 16, QLatin1Char('0'));
    }
}

// POP3 carries the user name and password in its command lines (RFC 1939:
// printable characters; libcurl refuses a control character in a command,
// and CR or LF would end it), so a user hears which character can't go
// rather than of a failed connection.
QString pop3CredentialFault(const InternetAccount &account)
{
    const std::pair<const QByteArray &, const char *> fields[] = {{account.user, "user name"},
                                                                  {account.password, "password"}};
    for (const auto &[text, name] : fields) {
        // Any byte below 0x20 counts, so a TAB or NUL is refused just as CR or LF are. Bytes from
        // 0x7f up pass.
        const auto control = std::find_if(text.begin(), text.end(), [](char c) { return uchar(c) < 0x20; });
        if (control != text.end())
            return QStringLiteral("The POP3 %1 holds %2, which no POP3 command line can carry: nothing was sent")
                .arg(QLatin1String(name), controlName(*control));
    }
    return {};
}

QString accountFault(MailService service, const InternetAccount &account)
{
    if (!IsSafeMailHost(account.host))
        return QStringLiteral("Invalid server name \"%1\"").arg(QString::fromLatin1(account.host));
    // Port 0 or 65536 is refused before any connection is attempted. The defaults of 110 and 25
    // pass.
    if (account.port < 1 || account.port > 65535)
        return QStringLiteral("Invalid server port %1").arg(account.port);
    // POP3 gets the per-character check. SMTP credentials are refused only for CR, LF or NUL.
    if (service == MailService::Pop3)
        return pop3CredentialFault(account);
    if (!IsSafeProtocolText(account.user) || !IsSafeProtocolText(account.password))
        return QStringLiteral("Invalid characters in the user name or password");
    return {};
}

} // namespace

bool IsSafeMailHost(const QByteArray &host)
{
    // 253 is the longest a DNS name can be when written out.
    if (host.isEmpty() || host.size() > 253)
        return false;
    // A colon marks an IPv6 literal, checked against its own alphabet: "fe80::1" passes, while
    // "host:25" fails on its letters.
    if (host.contains(':'))
        return std::all_of(host.begin(), host.end(), isIpv6Char);
    // "mail.example.org" passes; "-mail" and "mail server" fail.
    return std::all_of(host.begin(), host.end(), isHostChar) && !host.startsWith('-');
}

bool IsSafeProtocolText(const QByteArray &text)
{
    return !text.contains('\r') && !text.contains('\n') && !text.contains('\0');
}

std::unique_ptr<MailConnection> OpenMailConnection(MailService service, const InternetAccount &account,
                                                   const MailTransferOptions &options)
{
    QString reason = accountFault(service, account);
    if (!reason.isEmpty())
        return std::make_unique<FailedMailConnection>(reason);
    // When get returns no module, or open returns no connection, the reason they left becomes the
    // failed connection's error text.
    MailTransferModule *transfer = MailTransferModule::module().get<MailTransferModule>(&reason);
    std::unique_ptr<MailConnection> connection =
        transfer ? transfer->open(service, account.tls(), account, options, &reason) : nullptr;
    if (!connection)
        return std::make_unique<FailedMailConnection>(reason);
    return connection;
}
