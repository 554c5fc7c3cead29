#pragma once

#include "message_headers.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

// The status mail about the messages the server left in the caller's
// internet mailbox for their size; it goes to the caller with the fetched mail.
class StatusMail
{
public:
    static constexpr const char *kSenderAddress = "tovmail-status@server.invalid";
    static constexpr const char *kRecipientAddress = "tovmail-user@client.invalid";

    StatusMail(const QByteArray &myCall, int maxMsgSizeKb, const QDateTime &now);

    // One skipped message, by its number in the mailbox.
    void addSkipped(int messageNumber, const MessageHeaders &header, qint64 size);
    void end();

    QStringList bodyLines() const { return m_lines; }
    QByteArray compose() const;

    // "dd/mm/yyyy hh:mm:ss"; a message without a date shows day 0 of the date count.
    static QString dateText(const QDateTime &date);

private:
    QByteArray m_myCall;
    QDateTime m_now;
    QStringList m_lines;
};
