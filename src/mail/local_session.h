#pragma once

#include <QByteArray>
#include <QByteArrayView>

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

// A session of command lines ended by CR LF (or LF), as POP3 and SMTP read
// them: takes them one by one from what arrived, however it was split, and
// ends the connection at a line longer than any command.
class CommandLineSession : public LocalSession
{
public:
    QByteArray receive(QByteArrayView bytes) final;
    bool finished() const final { return m_finished; }

protected:
    CommandLineSession(qsizetype maxLineLength, QByteArray tooLongReply);

    // One command line, without its line end; the replies.
    virtual QByteArray handleLine(const QByteArray &line) = 0;
    // Input that isn't command lines (SMTP's message after DATA): while this
    // says so, takeOtherInput() gets the input instead, takes from its front
    // what it wants and adds its replies; false while it waits for more.
    virtual bool readingOtherInput() const { return false; }
    virtual bool takeOtherInput(QByteArray &input, QByteArray &replies);
    // Close once the replies are written.
    void finish() { m_finished = true; }

private:
    const qsizetype m_maxLineLength;
    const QByteArray m_tooLongReply;
    QByteArray m_input;
    bool m_finished = false;
};
