#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// One connection of a local mail server as pure logic: bytes in, replies out.
// The transport writes what it returns and closes the connection once the
// session has finished; tests drive a session directly.
class LocalSession
{
public:
    virtual ~LocalSession() = default;

    // The connection opened: the greeting to send.
    virtual QByteArray greeting() = 0;
    // Bytes from the client (any split); the replies to send, possibly none.
    virtual QByteArray receive(QByteArrayView bytes) = 0;
    // The session wants the connection closed once its replies are written.
    virtual bool finished() const = 0;
    // The connection is gone, by either side; called once.
    virtual void connectionClosed() = 0;
};

// Takes the next complete line (up to LF) from the front of input, without
// its CR LF or LF; nothing while the line is still incomplete.
inline std::optional<QByteArray> TakeCommandLine(QByteArray &input)
{
    const qsizetype end = input.indexOf('\n');
    if (end < 0)
        return std::nullopt;
    QByteArray line = input.left(end);
    input.remove(0, end + 1);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}
