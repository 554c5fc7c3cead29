/*
 * Holds a FIFO of answers per channel in an ordered map. Queues left empty by take() are erased,
 * so pending() and newsBytes() see only channels with something to fetch. appendData() splits data
 * into items of at most maxPerAnswer bytes, topping up the last item first when it has the same
 * code.
 */
#include "answer_queues.h"

#include <algorithm>

void AnswerQueues::append(quint8 channel, quint8 code, const QByteArray &payload)
{
    m_queues[channel].append(HostAnswer{channel, code, payload});
}

void AnswerQueues::appendData(quint8 channel, quint8 code, const QByteArray &data, int maxPerAnswer)
{
    QList<HostAnswer> &queue = m_queues[channel];
    qsizetype at = 0;
    // Only a last item of the same code is topped up; a different code in between starts a new
    // item.
    if (!queue.isEmpty() && queue.last().code == code) {
        QByteArray &tail = queue.last().payload;
        // Example: maxPerAnswer 256, a tail of 200 bytes and 100 new bytes: 56 go into the tail,
        // at becomes 56 and the other 44 make a new item.
        const qsizetype room = maxPerAnswer - tail.size();
        if (room > 0) {
            tail.append(data.left(room));
            at = qMin(room, data.size());
        }
    }
    for (; at < data.size(); at += maxPerAnswer)
        queue.append(HostAnswer{channel, code, data.mid(at, maxPerAnswer)});
}

HostAnswer AnswerQueues::take(quint8 channel)
{
    auto it = m_queues.find(channel);
    // An unknown or empty channel yields an ok answer (code 0), not an error.
    if (it == m_queues.end() || it->isEmpty())
        return HostAnswer::ok(channel);
    HostAnswer answer = it->takeFirst();
    if (it->isEmpty())
        m_queues.erase(it);
    return answer;
}

bool AnswerQueues::hasNews(quint8 channel) const
{
    return pending(channel) > 0;
}

QByteArray AnswerQueues::newsBytes() const
{
    QByteArray bytes;
    for (auto it = m_queues.cbegin(); it != m_queues.cend(); ++it) {
        // Channel 255 is left out, since its channel + 1 does not fit in a byte; the map keeps the
        // channels in ascending order.
        if (!it->isEmpty() && it.key() < 255)
            bytes.append(char(it.key() + 1));
    }
    return bytes;
}

int AnswerQueues::pending(quint8 channel) const
{
    const auto it = m_queues.constFind(channel);
    return it == m_queues.cend() ? 0 : int(it->size());
}

int AnswerQueues::pendingOfCode(quint8 channel, quint8 code) const
{
    const auto it = m_queues.constFind(channel);
    if (it == m_queues.cend())
        return 0;
    return int(std::count_if(it->cbegin(), it->cend(), [code](const HostAnswer &a) { return a.code == code; }));
}
