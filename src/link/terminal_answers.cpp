/*
 * Splits terminal-mode bytes into lines at CR and passes each to KdxAnswerLine, with the half line
 * kept in m_line between chunks. KdxAnswerLine records the raw line while a capture runs, strips
 * an answer mark and a record separator, and hands the rest to the show callback unless empty, the
 * bare prompt or hidden.
 */
#include "terminal_answers.h"

#include "ansi_codec.h"

namespace {

constexpr QByteArrayView kAnswerMark = "*** ";
constexpr QByteArrayView kModemPrompt = "cmd: ";
constexpr char kRecordSeparator = '\x1E';

} // namespace

TerminalAnswers::TerminalAnswers(std::function<bool()> hidden, std::function<void(const QString &, LineKind)> show)
    : m_hidden(std::move(hidden))
    , m_show(std::move(show))
{
}

void TerminalAnswers::ProcessTerminalRx(const QByteArray &chunk)
{
    for (const char b : chunk) {
        // Even an empty line is handed on: it is captured, though never shown.
        if (b == '\r') {
            const QByteArray line = m_line;
            m_line.clear();
            KdxAnswerLine(line);
            continue;
        }
        if (b == '\n')
            continue;
        // Bytes past kMaxLine are dropped until the next CR, which still ends the line.
        if (m_line.size() < kMaxLine)
            m_line.append(b);
    }
}

void TerminalAnswers::KdxAnswerLine(const QByteArray &line)
{
    // Captured before any stripping, so the identification sees the raw line.
    if (bolRecKdxAns)
        strlKdxAnswer.append(line);
    QByteArray shown = line;
    if (shown.startsWith(kAnswerMark))
        shown.remove(0, kAnswerMark.size());
    const qsizetype separator = shown.indexOf(kRecordSeparator);
    // The separator and the byte after it go: "A\x1EBC" is shown as "AC".
    if (separator >= 0)
        shown.remove(separator, 2);
    if (shown.isEmpty() || shown == kModemPrompt || m_hidden())
        return;
    m_show(AnsiCodec::toUnicode(shown + '\r'), LineKind::Normal);
}
