#include "smtp_data_reader.h"

namespace {

constexpr QByteArrayView kLineStart("\r\n");
constexpr QByteArrayView kEndLine("\r\n.\r\n");
constexpr QByteArrayView kStuffedLineStart("\r\n.");

} // namespace

SmtpDataReader::SmtpDataReader(qint64 maxBytes)
    : m_maxBytes(maxBytes)
    , m_buffer(kLineStart.toByteArray())
{
}

bool SmtpDataReader::append(QByteArrayView bytes, QByteArray *rest)
{
    m_buffer.append(bytes);
    const qsizetype end = m_buffer.indexOf(kEndLine, m_scanFrom);
    if (end < 0) {
        // The end line may straddle the next chunk: look at the last bytes again.
        m_scanFrom = std::max<qsizetype>(0, m_buffer.size() - (kEndLine.size() - 1));
        if (m_buffer.size() - kLineStart.size() > maxWireBytes()) {
            m_tooBig = true;
            m_buffer = m_buffer.right(kEndLine.size() - 1);
            m_scanFrom = 0;
        }
        return false;
    }
    if (rest)
        *rest = m_buffer.mid(end + kEndLine.size());
    if (m_tooBig || end > maxWireBytes()) {
        m_tooBig = true;
        m_buffer.clear();
        return true;
    }
    // Up to and with the CR LF that ends the last line; one dot goes from
    // every line that begins with one.
    m_message = m_buffer.left(end + kLineStart.size());
    m_message.replace(kStuffedLineStart, kLineStart);
    m_message.remove(0, kLineStart.size());
    m_buffer.clear();
    // The size is the message's own, as SIZE announces it: without the dots.
    if (m_message.size() > m_maxBytes) {
        m_tooBig = true;
        m_message.clear();
    }
    return true;
}

qint64 SmtpDataReader::maxWireBytes() const
{
    // At most one stuffing dot per line, a line is at least "." CR LF, and
    // the end line's first bytes may have come.
    return m_maxBytes + m_maxBytes / 3 + 3;
}
