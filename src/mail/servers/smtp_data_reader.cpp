/*
 * Reads the DATA section one line at a time from a rolling buffer. append() looks for each LF and
 * checks whether the complete line is the end line; any other line goes to take(), which drops a
 * stuffing dot, counts the bytes and keeps them until the size limit is passed. m_lineStart,
 * m_afterCrLf and m_lastTaken carry the line state from one call to the next. So a line split
 * between packets, or one passed on early because it grew past kHeldLineBytes, is still judged
 * right.
 */
#include "smtp_data_reader.h"

#include <cstring>

namespace {

constexpr QByteArrayView kEndLine(".\r\n");
// An unfinished line this long is no end line: it is taken as far as it came.
constexpr qsizetype kHeldLineBytes = 4096;

} // namespace

SmtpDataReader::SmtpDataReader(qint64 maxBytes)
    : m_maxBytes(maxBytes)
{
}

bool SmtpDataReader::append(QByteArrayView bytes, QByteArray *rest)
{
    m_buffer.append(bytes);
    qsizetype position = 0;
    while (position < m_buffer.size()) {
        const void *newline = std::memchr(m_buffer.constData() + position, '\n', size_t(m_buffer.size() - position));
        if (!newline)
            break;
        const qsizetype end = static_cast<const char *>(newline) - m_buffer.constData();
        const QByteArrayView line(m_buffer.constData() + position, end + 1 - position);
        // The end line is matched only against a whole line held from its first byte. Once a long
        // line has been passed on early, m_lineStart is false and its remainder can never end the
        // message.
        if (m_lineStart && m_afterCrLf && line == kEndLine) {
            if (rest)
                *rest = m_buffer.mid(end + 1);
            m_buffer.clear();
            return true;
        }
        take(line);
        m_lineStart = true;
        // A line of a lone LF has its CR, if any, in the part passed on before it. For example, a
        // part flushed with "…\r" followed by the line "\n" counts as ending in CR LF, because
        // m_lastTaken is '\r'.
        m_afterCrLf = line.size() >= 2 ? line[line.size() - 2] == '\r' : m_lastTaken == '\r';
        m_lastTaken = '\n';
        position = end + 1;
    }
    if (m_buffer.size() - position >= kHeldLineBytes) {
        const QByteArrayView part(m_buffer.constData() + position, m_buffer.size() - position);
        take(part);
        m_lineStart = false;
        m_lastTaken = part.back();
        position = m_buffer.size();
    }
    m_buffer.remove(0, position);
    return false;
}

void SmtpDataReader::take(QByteArrayView part)
{
    // One dot goes from every line that begins with one after a CR LF.
    if (m_lineStart && m_afterCrLf && part.startsWith('.'))
        part = part.sliced(1);
    m_size += part.size();
    if (m_tooBig)
        return;
    // m_size keeps counting after the limit is passed, and the kept bytes are freed at once. Later
    // parts are only counted, so memory stays bounded while the message is read to its end.
    if (m_size > m_maxBytes) {
        m_tooBig = true;
        m_message = QByteArray();
        return;
    }
    m_message += part;
}
