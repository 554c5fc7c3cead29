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

// The reply to the RCPT TO of the recipient at that place: the commands go
// out in the order of the recipients (the server may see an address in
// another spelling, its domain in ASCII).
QByteArray rcptReply(qsizetype place, const QList<std::pair<QByteArray, QByteArray>> &rcpts)
{
    return place < rcpts.size() ? rcpts.at(place).second : QByteArray();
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

    for (qsizetype place = 0; place < recipients.size(); ++place) {
        const QByteArray &address = recipients.at(place);
        const QByteArray reply = rcptReply(place, replies.rcpts);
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
