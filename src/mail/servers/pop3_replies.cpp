/*
 * Turns message content into POP3 multi-line responses, and counts the octets such a response
 * carries, one part at a time. MultiLineWriter and SentSizeCounter each keep the little state a
 * line end needs across parts: whether the last part ended mid-line or just after a CR.
 * MessageReply slices a message held in memory, and MessageFileReply feeds what its reader
 * returns. Both pass it through one writer, so a line may be split anywhere between two next()
 * calls. PieceByPiece instead calls its function until the budget's work is used up.
 */
#include "pop3_replies.h"

#include "message_reader.h"
#include "program_log.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr const char *kCrLf = "\r\n";

const char *findNewline(QByteArrayView part, qsizetype from)
{
    // Callers only pass from < part.size(), so the length given to memchr is never zero or
    // negative.
    return static_cast<const char *>(std::memchr(part.data() + from, '\n', size_t(part.size() - from)));
}

} // namespace

void MultiLineWriter::append(QByteArray &out, QByteArrayView part)
{
    qsizetype position = 0;
    while (position < part.size()) {
        // Dot-stuffing is checked only at a line start: after a newline, or at the start of a part
        // when the previous part ended on one.
        if (m_atLineStart && part[position] == '.')
            out += '.';
        const char *newline = findNewline(part, position);
        if (!newline) {
            const QByteArrayView rest = part.sliced(position);
            out += rest;
            m_atLineStart = false;
            // Remembered so that an LF opening the next part counts as following this CR. For
            // parts "x\r" and "\ny", the second writes only "\n" and not a second CR.
            m_afterCr = rest.endsWith('\r');
            return;
        }
        const qsizetype end = newline - part.data();
        out += part.sliced(position, end - position);
        // When the newline is the first byte of this part, the byte before it lies in the previous
        // part, so the flag kept from that part decides.
        const bool crBefore = end > position ? part[end - 1] == '\r' : m_afterCr;
        out += crBefore ? "\n" : kCrLf;
        m_atLineStart = true;
        m_afterCr = false;
        position = end + 1;
    }
}

void MultiLineWriter::finish(QByteArray &out) const
{
    if (!m_atLineStart)
        out += kCrLf;
    out += ".\r\n";
}

void SentSizeCounter::add(QByteArrayView part)
{
    // An empty part leaves m_last unchanged, so a following LF is still judged by the real last
    // byte.
    if (part.isEmpty())
        return;
    m_size += part.size();
    for (qsizetype position = 0; position < part.size();) {
        const char *newline = findNewline(part, position);
        if (!newline)
            break;
        const qsizetype end = newline - part.data();
        // The same rule as the writer: for "a\nb" the size is 3, plus 1 for the bare LF, and
        // total() adds 2 for the unterminated "b", giving 6, the length of "a\r\nb\r\n".
        const char before = end > 0 ? part[end - 1] : m_last;
        if (before != '\r')
            ++m_size; // a bare LF gets its CR
        position = end + 1;
    }
    m_last = part.back();
}

qint64 SentSizeCounter::total() const
{
    // A last line without its line end gets both.
    return m_size == 0 || m_last == '\n' ? m_size : m_size + 2;
}

MessageReply::MessageReply(QByteArray content)
    : m_content(std::move(content))
{
}

LongReply::Step MessageReply::next(QByteArray &out, qsizetype budget)
{
    // At most budget bytes per call. An empty message goes straight to finish() and sends only
    // ".\r\n", because the writer starts at a line start.
    const qsizetype size = std::min(budget, m_content.size() - m_position);
    m_writer.append(out, QByteArrayView(m_content).sliced(m_position, size));
    m_position += size;
    if (m_position < m_content.size())
        return Step::More;
    m_writer.finish(out);
    return Step::Done;
}

MessageFileReply::MessageFileReply(std::unique_ptr<MessageReader> reader, ProgramLog &log)
    : m_reader(std::move(reader))
    , m_log(log)
{
}

MessageFileReply::~MessageFileReply() = default;

LongReply::Step MessageFileReply::next(QByteArray &out, qsizetype budget)
{
    QByteArray part;
    QString errorText;
    // On failure nothing is appended for this call; the reader's text is logged and the reply is
    // Broken.
    if (!m_reader->read(part, budget, &errorText)) {
        m_log.AddLogError(QStringLiteral("POP3s: ") + errorText);
        return Step::Broken;
    }
    m_writer.append(out, part);
    if (!m_reader->atEnd())
        return Step::More;
    m_writer.finish(out);
    return Step::Done;
}

PieceByPiece::PieceByPiece(Piece piece)
    : m_piece(std::move(piece))
{
}

LongReply::Step PieceByPiece::next(QByteArray &out, qsizetype budget)
{
    // Work is counted afresh each call. The loop ends only through the piece's added work or its
    // completion, so a piece must add some work every time.
    qsizetype work = 0;
    while (work < budget) {
        if (m_piece(out, work))
            return Step::Done;
    }
    return Step::More;
}
