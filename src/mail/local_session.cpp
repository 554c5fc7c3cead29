#include "local_session.h"

#include <optional>

namespace {

// The next complete line (up to LF) from the front of input, without its
// CR LF or LF; nothing while it is still incomplete.
std::optional<QByteArray> takeLine(QByteArray &input)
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

} // namespace

CommandLineSession::CommandLineSession(qsizetype maxLineLength, QByteArray tooLongReply)
    : m_maxLineLength(maxLineLength)
    , m_tooLongReply(std::move(tooLongReply))
{
}

bool CommandLineSession::takeOtherInput(QByteArray &, QByteArray &)
{
    return false;
}

QByteArray CommandLineSession::receive(QByteArrayView bytes)
{
    QByteArray replies;
    if (m_finished)
        return replies;
    m_input.append(bytes);
    while (!m_finished) {
        if (readingOtherInput()) {
            if (!takeOtherInput(m_input, replies))
                break;
            continue;
        }
        const qsizetype end = m_input.indexOf('\n');
        if (end > m_maxLineLength || (end < 0 && m_input.size() > m_maxLineLength)) {
            // No command is that long: the client is not speaking the protocol.
            replies += m_tooLongReply;
            m_input.clear();
            m_finished = true;
            break;
        }
        const std::optional<QByteArray> line = takeLine(m_input);
        if (!line)
            break;
        replies += handleLine(*line);
    }
    return replies;
}
