/*
 * Builds and writes the login file that the client sends at login. fromSettings chooses which
 * account blocks go in from the mail order, the connection-test flag and the outbox count, and
 * reads each account's fields from the settings. toBytes lays the content out as key:value lines,
 * and write hands those bytes to PrivateFiles.
 */
#include "login_file.h"

#include "private_files.h"
#include "settings_snapshot.h"
#include "stored_password.h"
#include "text_utils.h"


namespace {

constexpr const char *kLineEnd = "\r\n";

// Both combined orders fetch and send; each single-direction order counts only for its own
// protocol.
bool fetchesMail(TMailOrder order)
{
    return order == moPop3Smtp || order == moSmtpPop3 || order == moPop3Only;
}

bool sendsMail(TMailOrder order)
{
    return order == moPop3Smtp || order == moSmtpPop3 || order == moSmtpOnly;
}

LoginAccount accountOf(const SettingsSnapshot &settings, SettingId host, SettingId user, SettingId password,
                       SettingId port, SettingId tlsMode)
{
    LoginAccount account;
    account.host = settings.text(host);
    account.user = settings.text(user);
    // The stored password is decoded here, so the account holds it in clear.
    account.password = GetDecodedPw(settings.text(password));
    account.port = settings.number(port);
    account.tlsMode = settings.number(tlsMode);
    return account;
}

void appendLine(QByteArray &out, const char *key, const QByteArray &value)
{
    out += key;
    out += value;
    out += kLineEnd;
}

// Keys in their fixed order: host, user, password, port, then the TLS mode
// when there is one.
void appendAccount(QByteArray &out, const LoginAccount &account, const char *const (&keys)[5])
{
    appendLine(out, keys[0], account.host);
    appendLine(out, keys[1], account.user);
    appendLine(out, keys[2], account.password);
    appendLine(out, keys[3], QByteArray::number(account.port));
    // A TLS mode of 0 or below leaves out the fifth key entirely, so a block without that line
    // means mode 0 or below.
    if (account.tlsMode > 0)
        appendLine(out, keys[4], QByteArray::number(account.tlsMode));
}

} // namespace

namespace LoginFile {

LoginFileContent fromSettings(const SettingsSnapshot &settings, TMailOrder mailOrder, bool conTest, int outboxCount,
                              const QByteArray &upw)
{
    LoginFileContent content;
    content.bdm = settings.flag(SettingId::mbtnCode) ? 3 : 1;
    content.upw = upw;
    if (fetchesMail(mailOrder) || conTest)
        content.pop3 = accountOf(settings, SettingId::aedtPopServer, SettingId::aedtPopUserName, SettingId::aedtPopPw,
                                 SettingId::asedtAccountPop3Port, SettingId::mfcbxPop3Ssl);
    // With an empty outbox no SMTP block is written unless the test is asked for, even when the
    // order sends mail.
    if ((sendsMail(mailOrder) && outboxCount > 0) || conTest)
        content.smtp = accountOf(settings, SettingId::aedtSmtpServer, SettingId::aedtSmtpUserName,
                                 SettingId::aedtSmtpPw, SettingId::asedtAccountSmtpPort, SettingId::mfcbxSmtpSsl);
    return content;
}

QByteArray toBytes(const LoginFileContent &content)
{
    // Example: a POP3 account yields pse:, pun:, ppw: and ppo: lines, plus psl: only when it has a
    // TLS mode.
    static constexpr const char *kPop3Keys[5] = {"pse:", "pun:", "ppw:", "ppo:", "psl:"};
    static constexpr const char *kSmtpKeys[5] = {"sse:", "sun:", "spw:", "spo:", "ssl:"};
    QByteArray out;
    // bdm and upw always come first, even when neither account block follows.
    appendLine(out, "bdm:", QByteArray::number(content.bdm));
    appendLine(out, "upw:", content.upw);
    if (content.pop3)
        appendAccount(out, *content.pop3, kPop3Keys);
    if (content.smtp)
        appendAccount(out, *content.smtp, kSmtpKeys);
    return out;
}

bool write(const QString &path, const LoginFileContent &content, QString *errorText)
{
    return PrivateFiles::writeFile(path, toBytes(content), errorText);
}

} // namespace LoginFile
