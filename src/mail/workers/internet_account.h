#pragma once

#include <QByteArray>
#include <QString>

class LoginData;

// How a connection to an internet mail server is secured, by the account's
// TLS mode: 0 "OFF", 1 "SSL/TLS", 2 "STARTTLS". Any other mode above 0 gives
// no TLS, as stations have always read it.
enum class MailTls : quint8 {
    Off,      // plain POP3/SMTP
    Implicit, // the connection starts with the TLS handshake (pop3s, smtps)
    StartTls, // STARTTLS/STLS after the greeting; refused when the server lacks it
};

MailTls MailTlsOfMode(int mode);

enum class MailService : quint8 { Pop3, Smtp };

// One internet account of the caller as the server applies it from the login
// data: a copy, so that a worker keeps its own while the next login is read.
struct InternetAccount
{
    QByteArray host;
    QByteArray user;
    QByteArray password;
    int port = 0;
    int tlsMode = 0;

    MailTls tls() const { return MailTlsOfMode(tlsMode); }
    bool isSet() const { return !host.isEmpty(); }

    // POP3 from "pse:", "pun:", "ppw:", "ppo:" (default 110), "psl:" (default 0);
    // SMTP from "sse:", "sun:", "spw:", "spo:" (default 25), "ssl:" (default 0).
    static InternetAccount fromLoginData(const LoginData &data, MailService service);
};

// What every connection to an internet mail server needs beyond the account.
// The server's certificate is always verified against the system's CA store,
// or against caFile when one is given (a PEM file of trusted CA certificates;
// the environment variable TOVMAIL_CA_FILE names one for the whole program).
struct MailTransferOptions
{
    QString caFile;
    int connectTimeoutMs = 30000;  // connecting, TLS handshake and login
    int stallTimeoutSeconds = 60;  // no byte moving this long ends a command

    static MailTransferOptions fromEnvironment();
};
