#pragma once

#include "host_answer.h"

#include <QByteArray>
#include <QList>
#include <QMap>

// What the modem holds for the PC, per channel, until a channel poll ("G")
// fetches it: link reports, received data, echoes, monitor frames, samples.
// The general poll names every channel that holds something.
class AnswerQueues
{
public:
    // Appends a text or monitor answer as one item.
    void append(quint8 channel, quint8 code, const QByteArray &payload);
    // Appends data (codes 7 and 8): fills up the last item of the same code
    // first, so a burst of frames leaves as few long answers as it can.
    void appendData(quint8 channel, quint8 code, const QByteArray &data, int maxPerAnswer);

    // The next item of a channel, or code 0 when it holds nothing.
    HostAnswer take(quint8 channel);

    bool hasNews(quint8 channel) const;
    // Channel + 1 of every channel with news, in ascending order.
    QByteArray newsBytes() const;
    int pending(quint8 channel) const;
    int pendingOfCode(quint8 channel, quint8 code) const;
    void clear() { m_queues.clear(); }

private:
    QMap<quint8, QList<HostAnswer>> m_queues;
};
