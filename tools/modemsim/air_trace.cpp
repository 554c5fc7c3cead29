/*
 * Records link events stamped with the simulator clock, writing each as a text line to an open
 * file and, when keeping is on, holding it in memory. record() is the only writer; line() and
 * kindWord() format an event; bytesCarried() and airMs() sum over the kept events only, so with
 * keepInMemory(false) they return 0.
 */
#include "air_trace.h"

#include "modem_simulator.h"

#include <cstdio>

bool AirTrace::writeTo(const QString &path)
{
    // Closing first lets a second call switch to a new file; Truncate starts it empty and
    // Unbuffered puts each line in the file as it is written.
    m_file.close();
    m_file.setFileName(path);
    return m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
}

void AirTrace::record(Kind kind, const QByteArray &call, qint64 bytes, const QByteArray &peer,
                      const QByteArray &data)
{
    const Event event{ModemSimulator::clockMs(), kind, call, bytes, peer, data};
    if (m_file.isOpen()) {
        const QByteArray text = line(event) + '\n';
        // After a short write the file is closed, so later events are no longer written but are
        // still kept in memory when keeping is on.
        if (m_file.write(text) != text.size()) {
            std::fprintf(stderr, "modemsim: the air trace %s ends here: %s\n", qPrintable(m_file.fileName()),
                         qPrintable(m_file.errorString()));
            m_file.close();
        }
    }
    if (m_keep)
        m_events.append(event);
}

qint64 AirTrace::bytesCarried(const QByteArray &call) const
{
    qint64 bytes = 0;
    for (const Event &event : m_events) {
        // Only arrived frames count; a frame cut off by the end of the link adds nothing.
        if (event.kind == Kind::Arrived && event.call == call)
            bytes += event.bytes;
    }
    return bytes;
}

qint64 AirTrace::airMs(const QByteArray &call) const
{
    qint64 ms = 0;
    qint64 started = -1;
    for (const Event &event : m_events) {
        if (event.call != call)
            continue;
        // Pairs an OnAir with the next Arrived of the same call: OnAir at 1000 and Arrived at 1400
        // add 400 ms; an OnAir never followed by an Arrived adds nothing.
        if (event.kind == Kind::OnAir) {
            started = event.atMs;
        } else if (event.kind == Kind::Arrived && started >= 0) {
            ms += event.atMs - started;
            started = -1;
        }
    }
    return ms;
}

QByteArray AirTrace::kindWord(Kind kind)
{
    switch (kind) {
    case Kind::Link:
        return "link";
    case Kind::Queued:
        return "queued";
    case Kind::OnAir:
        return "on-air";
    case Kind::Arrived:
        return "arrived";
    case Kind::Changeover:
        return "changeover";
    case Kind::Turn:
        return "turn";
    case Kind::End:
        return "end";
    }
    // Reached only for a value outside the enum.
    return "?";
}

QByteArray AirTrace::line(const Event &event)
{
    // Example: an Arrived event at 1400 ms carrying "hi" becomes "1400 arrived <call> 2 6869".
    QByteArray text = QByteArray::number(event.atMs) + ' ' + kindWord(event.kind) + ' ' + event.call;
    switch (event.kind) {
    case Kind::Queued:
    case Kind::OnAir:
        text += ' ' + QByteArray::number(event.bytes);
        break;
    case Kind::Arrived:
        text += ' ' + QByteArray::number(event.bytes) + ' ' + event.data.toHex();
        break;
    case Kind::Link:
    case Kind::End:
        text += ' ' + event.peer;
        break;
    case Kind::Changeover:
    case Kind::Turn:
        break;
    }
    return text;
}
