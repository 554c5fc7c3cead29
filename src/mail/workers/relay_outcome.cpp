#include "relay_outcome.h"

#include "ansi_codec.h"

namespace {

bool isPositive(const QByteArray &reply)
{
    return reply.startsWith('2') || reply.startsWith('3');
}

RecipientFate fateOf(const QByteArray &reply)
{
    if (reply.startsWith('2'))
        return RecipientFate::Delivered;
    return reply.startsWith('5') ? RecipientFate::Returned : RecipientFate::Kept;
}

// The reply to one recipient's RCPT TO; each reply of the list is used once.
QByteArray rcptReply(const QByteArray &address, QList<std::pair<QByteArray, QByteArray>> &rcpts)
{
    for (qsizetype i = 0; i < rcpts.size(); ++i) {
        if (rcpts.at(i).first == address)
            return rcpts.takeAt(i).second;
    }
    return {};
}

} // namespace

RelayAttempt JudgeSmtpReplies(const QList<QByteArray> &recipients, const SmtpReplies &replies, bool sent,
                              const QString &errorText)
{
    RelayAttempt attempt;
    const QByteArray why = AnsiCodec::fromUnicode(errorText);
    const auto all = [&](RecipientFate fate, const QByteArray &reply) {
        for (const QByteArray &address : recipients)
            attempt.recipients.append({address, fate, reply});
    };
    if (replies.mail.isEmpty() && !sent) {
        // No word on the message at all: connect, TLS, greeting or login failed.
        all(RecipientFate::Kept, why);
        attempt.connectionFailed = true;
        return attempt;
    }
    if (!replies.mail.isEmpty() && !isPositive(replies.mail)) {
        all(fateOf(replies.mail), replies.mail);
        return attempt;
    }

    // What the server said to the message itself, for every recipient it took.
    RecipientFate verdict = RecipientFate::Kept;
    QByteArray verdictReply;
    bool brokeOff = false;
    if (!replies.end.isEmpty()) {
        verdict = fateOf(replies.end);
        verdictReply = replies.end;
    } else if (sent) {
        verdict = RecipientFate::Delivered;
    } else if (!replies.data.isEmpty() && !isPositive(replies.data)) {
        verdict = fateOf(replies.data);
        verdictReply = replies.data;
    } else {
        verdictReply = why;
        brokeOff = true;
    }

    QList<std::pair<QByteArray, QByteArray>> rcpts = replies.rcpts;
    for (const QByteArray &address : recipients) {
        const QByteArray reply = rcptReply(address, rcpts);
        if (reply.isEmpty()) {
            attempt.recipients.append({address, RecipientFate::Kept, why});
            attempt.connectionFailed = true;
        } else if (isPositive(reply)) {
            attempt.recipients.append({address, verdict, verdictReply});
            attempt.connectionFailed = attempt.connectionFailed || brokeOff;
        } else {
            attempt.recipients.append({address, fateOf(reply), reply});
        }
    }
    return attempt;
}
