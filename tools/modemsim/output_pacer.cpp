/*
 * Splits each output into pieces according to the chunking setting and writes them to the
 * transport one at a time from a queue, so a later output waits behind pieces still pending.
 * write() appends pieces and starts writing only when the queue was empty. After that, the
 * single-shot gap timer calls writeNext() for each further piece until the queue drains. clear()
 * empties the queue and stops the timer, so no stale piece follows a reboot.
 */
#include "output_pacer.h"

#include "sim_transport.h"

OutputPacer::OutputPacer(QObject *parent)
    : QObject(parent)
{
    m_gap.setSingleShot(true);
    connect(&m_gap, &QTimer::timeout, this, &OutputPacer::writeNext);
}

void OutputPacer::setChunking(Chunking chunking, int gapMs)
{
    m_chunking = chunking;
    // A negative gap is raised to 0, which still waits for the event loop between pieces.
    m_gapMs = qMax(0, gapMs);
}

void OutputPacer::write(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    const bool wasIdle = m_pending.isEmpty();
    m_pending.append(split(bytes));
    if (wasIdle)
        writeNext();
}

void OutputPacer::clear()
{
    m_pending.clear();
    m_gap.stop();
}

QList<QByteArray> OutputPacer::split(const QByteArray &bytes)
{
    QList<QByteArray> pieces;
    switch (m_chunking) {
    case Chunking::Whole:
        pieces.append(bytes);
        break;
    case Chunking::ByteByByte:
        for (char c : bytes)
            pieces.append(QByteArray(1, c));
        break;
    case Chunking::Random:
        for (qsizetype at = 0; at < bytes.size();) {
            const qsizetype left = bytes.size() - at;
            // Each piece is 1 to min(left, 64) bytes: with 10 bytes left it is 1..10, so the last
            // piece never runs past the end.
            const qsizetype size = 1 + qsizetype(m_random.bounded(quint32(qMin<qsizetype>(left, 64))));
            pieces.append(bytes.mid(at, size));
            at += size;
        }
        break;
    }
    return pieces;
}

void OutputPacer::writeNext()
{
    if (m_pending.isEmpty())
        return;
    const QByteArray piece = m_pending.takeFirst();
    if (m_transport)
        m_transport->write(piece);
    if (m_pending.isEmpty())
        return;
    // Whole mode drains the rest back to back; the other modes wait m_gapMs before the next piece.
    if (m_chunking == Chunking::Whole)
        writeNext();
    else
        m_gap.start(m_gapMs);
}
