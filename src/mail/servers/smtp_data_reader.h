#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Collects the message that follows SMTP DATA: up to the line "." (only CR LF
// "." CR LF ends it, so a bare LF never ends a message early), with the
// byte-stuffing undone. A message above the size limit is read to its end
// and dropped, so the session stays in step with the client and memory stays
// bounded.
class SmtpDataReader
{
public:
    // maxBytes: the largest message kept, counted as the client meant it
    // (without the stuffing dots); far bigger ones are dropped as they arrive.
    explicit SmtpDataReader(qint64 maxBytes);

    // Takes bytes from the client; true when the end line has come, and then
    // *rest holds the bytes that followed it (the next commands).
    bool append(QByteArrayView bytes, QByteArray *rest);

    bool tooBig() const { return m_tooBig; }
    // The message as the client meant it: every line with its CR LF, without
    // the end line and without the stuffing dots. Valid once append() has
    // returned true and the message wasn't too big.
    QByteArray message() const { return m_message; }

private:
    // The most a message of the largest size may take on the wire, where
    // each line that begins with a dot gets a second one.
    qint64 maxWireBytes() const;

    qint64 m_maxBytes;
    // What arrived so far, behind a CR LF of our own so that the end line and
    // a stuffed first line look like all others.
    QByteArray m_buffer;
    qsizetype m_scanFrom = 0;
    bool m_tooBig = false;
    QByteArray m_message;
};
