#pragma once

#include "mail_connection.h"

#include <QByteArray>
#include <QList>
#include <QString>

// What became of a message for one recipient at the caller's SMTP server.
enum class RecipientFate : quint8 {
    Delivered, // the server took it (its 2xx at the message's end)
    Returned,  // refused for good (5xx): back to the sender with the reason
    Kept,      // refused for now (4xx) or not reached: for the next call
};

struct RecipientOutcome
{
    QByteArray address;
    RecipientFate fate = RecipientFate::Kept;
    QByteArray reply; // the server's own words (or, when it never answered, why)
};

struct RelayAttempt
{
    QList<RecipientOutcome> recipients;
    // The connection failed before the server answered the message, or broke
    // in it: the messages after it would fare the same.
    bool connectionFailed = false;
    // The connection worked, but the server refused the login.
    bool loginRefused = false;
};

// Judges one SMTP transaction by the server's replies: the recipient's own
// reply to RCPT TO, then for the recipients the server took, the reply to
// DATA and to the message's end. sent: the transfer ended well; errorText:
// why it did not.
RelayAttempt JudgeSmtpReplies(const QList<QByteArray> &recipients, const SmtpReplies &replies, bool sent,
                              const QString &errorText);
