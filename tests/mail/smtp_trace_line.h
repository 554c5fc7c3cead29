#pragma once

#include <QByteArray>

#include <utility>

// The trace line ("Received:" with its folded lines) the local SMTP server
// puts before each message handed in, and the message after it.
inline std::pair<QByteArray, QByteArray> SplitTraceLine(const QByteArray &message)
{
    if (!message.startsWith("Received: "))
        return {QByteArray(), message};
    qsizetype end = message.indexOf("\r\n");
    while (end >= 0 && end + 2 < message.size() && (message.at(end + 2) == '\t' || message.at(end + 2) == ' '))
        end = message.indexOf("\r\n", end + 2);
    if (end < 0)
        return {message, QByteArray()};
    return {message.left(end + 2), message.mid(end + 2)};
}
