#pragma once

#include "hf_session.h"
#include "login_data.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

class SettingsSnapshot;

// One internet account of the login file: the caller's POP3 or SMTP server.
struct LoginAccount
{
    QByteArray host;
    QByteArray user;
    QByteArray password; // in clear: the file travels coded with the session key
    int port = 0;
    int tlsMode = 0; // 0 none, 1 implicit TLS, 2 STARTTLS; written only above 0
};

// What the client tells the server at login.
struct LoginFileContent
{
    quint8 bdm = 1;  // the session's package mode: 3 with data encryption, else 1
    QByteArray upw;  // the access-list password for the server, or a marker text
    std::optional<LoginAccount> pop3;
    std::optional<LoginAccount> smtp;
};

// The login file "work/login.dat": key:value lines in the 8-bit code page,
// each ended by CR LF, in a fixed order. It holds passwords in clear, so it
// is written owner-only and lives only until it has been packed (client) or
// checked (server).
namespace LoginFile {

inline constexpr const char *kFileName = "login.dat";
inline constexpr const char *kPackageName = "login.pac";

// The content from the settings: the POP3 block when the mail order fetches
// mail or the connection test is asked for; the SMTP block when the mail
// order sends mail and the outbox holds a message, or for the test.
LoginFileContent fromSettings(const SettingsSnapshot &settings, TMailOrder mailOrder, bool conTest,
                              int outboxCount, const QByteArray &upw);
QByteArray toBytes(const LoginFileContent &content);
bool write(const QString &path, const LoginFileContent &content, QString *errorText = nullptr);

} // namespace LoginFile
