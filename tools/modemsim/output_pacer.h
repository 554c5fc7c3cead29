#pragma once

#include "sim_types.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QRandomGenerator>
#include <QTimer>

class SimTransport;

// Writes the simulator's output in the pieces that the chunking knob asks
// for, with a short gap between pieces so that the PC reads them apart.
// Order is kept across calls: a new output waits behind pieces still pending.
class OutputPacer : public QObject
{
    Q_OBJECT

public:
    explicit OutputPacer(QObject *parent = nullptr);

    void setTransport(SimTransport *transport) { m_transport = transport; }
    void setChunking(Chunking chunking, int gapMs);
    void reseed(quint32 seed) { m_random.seed(seed); }

    void write(const QByteArray &bytes);
    // Forgets what is still pending (a reboot loses it).
    void clear();
    bool idle() const { return m_pending.isEmpty(); }

private:
    QList<QByteArray> split(const QByteArray &bytes);
    void writeNext();

    SimTransport *m_transport = nullptr;
    Chunking m_chunking = Chunking::Whole;
    int m_gapMs = 2;
    QRandomGenerator m_random;
    QList<QByteArray> m_pending;
    QTimer m_gap;
};
