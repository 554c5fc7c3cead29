#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>

// What the ether carries and when: each link, each frame a PC hands to its
// modem for the air, each frame's time on the air, each changeover asked and
// each turn. Kept in memory for tests and, once a file is opened, written
// there line by line as it happens (see README), so that a benchmark can tell
// how the channel was used. The simulator program writes the file alone: a
// run of days would otherwise hold every byte the air ever carried.
class AirTrace
{
public:
    enum class Kind {
        Link,      // call: the caller, peer: the called station
        Queued,    // call's PC handed bytes to its modem for the air
        OnAir,     // a frame of call's begins on the air
        Arrived,   // that frame has reached the peer (its bytes in hex on the line)
        Changeover, // call (the sending side) asked to hand the turn over
        Turn,      // call is the sending side from now on
        End,       // the link ended; peer: the report word
    };

    struct Event
    {
        qint64 atMs = 0;
        Kind kind = Kind::Link;
        QByteArray call;
        qint64 bytes = 0;
        QByteArray peer;
        QByteArray data; // Arrived: the frame's bytes
    };

    // Writes every event from now on to the file as a line; false when it
    // can't be opened. A line that can't be written ends the file, with a
    // word on stderr, rather than leaving a trace with holes.
    bool writeTo(const QString &path);
    void keepInMemory(bool keep) { m_keep = keep; }

    void record(Kind kind, const QByteArray &call, qint64 bytes = 0, const QByteArray &peer = {},
                const QByteArray &data = {});

    const QList<Event> &events() const { return m_events; }
    // The bytes a station's frames carried to its peer (arrived), and the
    // milliseconds they took on the air.
    qint64 bytesCarried(const QByteArray &call) const;
    qint64 airMs(const QByteArray &call) const;

    static QByteArray kindWord(Kind kind);
    static QByteArray line(const Event &event);

private:
    QList<Event> m_events;
    QFile m_file;
    bool m_keep = true;
};
