#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <utility>

// Collects the message that follows SMTP DATA: up to the line "." (only CR LF
// "." CR LF ends it, so a bare LF never ends a message early), with the
// byte-stuffing undone. Each part is taken as it arrives, so the end of a
// large message costs no more than any other part. A message above the size
// limit is read to its end and dropped, so the session stays in step with
// the client and memory stays bounded.
class SmtpDataReader
{
public:
    // maxBytes: the largest message kept, counted as the client meant it
    // (without the stuffing dots); bigger ones are dropped as they arrive.
    explicit SmtpDataReader(qint64 maxBytes);

    // Takes bytes from the client; true when the end line has come, and then
    // *rest holds the bytes that followed it (the next commands).
    bool append(QByteArrayView bytes, QByteArray *rest);

    bool tooBig() const { return m_tooBig; }
    // The message as the client meant it: every line with its CR LF, without
    // the end line and without the stuffing dots. Valid once append() has
    // returned true and the message wasn't too big; without what
    // takeMessage() took.
    QByteArray message() const { return m_message; }
    // The message as far as it came, for a writer that keeps it elsewhere:
    // the reader holds it no longer.
    QByteArray takeMessage() { return std::exchange(m_message, {}); }

private:
    // A line, or the start of one, of the message.
    void take(QByteArrayView part);

    qint64 m_maxBytes;
    qint64 m_size = 0; // of the message so far, without the stuffing dots
    // The line begun last and not complete yet; kept while it may still be
    // the end line.
    QByteArray m_buffer;
    bool m_lineStart = true;  // the next byte taken begins a line
    bool m_afterCrLf = true;  // that line follows a CR LF (or begins the message)
    char m_lastTaken = '\n'; // the last byte of the line part taken last
    bool m_tooBig = false;
    QByteArray m_message;
};
