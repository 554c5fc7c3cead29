#include "terminal_answers.h"

#include "ansi_codec.h"
#include "modem_link.h"

namespace {

constexpr int kTerminalStyleNormal = 0;
constexpr QByteArrayView kAnswerMark = "*** ";
constexpr QByteArrayView kModemPrompt = "cmd: ";
constexpr char kRecordSeparator = '\x1E';

} // namespace

TerminalAnswers::TerminalAnswers(ModemLink &link)
    : m_link(link)
{
}

void TerminalAnswers::ProcessTerminalRx(const QByteArray &chunk)
{
    for (const char b : chunk) {
        if (b == '\r') {
            const QByteArray line = m_line;
            m_line.clear();
            KdxAnswerLine(line);
            continue;
        }
        if (b == '\n')
            continue;
        if (m_line.size() < kMaxLine)
            m_line.append(b);
    }
}

void TerminalAnswers::KdxAnswerLine(const QByteArray &line)
{
    if (bolRecKdxAns)
        strlKdxAnswer.append(line);
    QByteArray shown = line;
    if (shown.startsWith(kAnswerMark))
        shown.remove(0, kAnswerMark.size());
    const qsizetype separator = shown.indexOf(kRecordSeparator);
    if (separator >= 0)
        shown.remove(separator, 2);
    if (shown.isEmpty() || shown == kModemPrompt || m_link.queues().bolHideKdxAns)
        return;
    m_link.AddKdxTerminalText(AnsiCodec::toUnicode(shown + '\r'), kTerminalStyleNormal);
}
