#pragma once

#include "host_frame_reader.h"
#include "link_transport.h"
#include "modem_link.h"
#include "modem_link_probe.h"
#include "sim_types.h"
#include "terminal_reader.h"

#include <QElapsedTimer>
#include <QList>

// What the link writes to the modem, time-stamped as it is written. The gaps
// between these stamps are the program's own pauses; the stamps of a reader
// (the simulator) add however late the event loop got round to reading, and
// on a loaded machine two lines may even arrive in one read.
class TimedWrites
{
public:
    struct Write
    {
        qint64 atMs = 0;
        QByteArray bytes;
    };

    // Puts itself between the link and both of its transports.
    explicit TimedWrites(ModemLink &link)
        : m_serial(*this, inside(link).comKdx())
        , m_lan(*this, inside(link).telKdx())
    {
        inside(link).setSerialTransport(&m_serial);
        inside(link).setLanTransport(&m_lan);
        m_clock.start();
    }

    const QList<Write> &writes() const { return m_writes; }
    void clear() { m_writes.clear(); }

    // The terminal lines written, split as the modem splits them, each stamped
    // with the write that ended it.
    QList<TerminalLine> terminalLines() const
    {
        QList<TerminalLine> lines;
        TerminalReader reader;
        for (const Write &write : m_writes) {
            for (const char byte : write.bytes) {
                if (const std::optional<TerminalReader::Line> line = reader.feed(quint8(byte)))
                    lines.append(TerminalLine{write.atMs, line->escaped, line->text});
            }
        }
        return lines;
    }

    // The host-mode frames among the writes from `fromWrite` on (every frame
    // is one write), stamped as written.
    QList<ReceivedFrame> hostFrames(bool crc, qsizetype fromWrite = 0) const
    {
        QList<ReceivedFrame> frames;
        for (qsizetype i = fromWrite; i < m_writes.size(); ++i) {
            HostFrameReader reader;
            reader.setCrc(crc);
            for (const char byte : m_writes[i].bytes) {
                if (reader.feed(quint8(byte)) != HostFrameReader::Result::Frame)
                    continue;
                const HostFrameReader::Frame &f = reader.frame();
                frames.append(ReceivedFrame{m_writes[i].atMs, f.channel, f.isCommand(), f.firstFrame(), f.toggle(),
                                            i > 0 && m_writes[i].bytes == m_writes[i - 1].bytes, f.data});
            }
        }
        return frames;
    }

private:
    class Tap final : public LinkTransport
    {
    public:
        Tap(TimedWrites &owner, LinkTransport &inner)
            : m_owner(owner)
            , m_inner(inner)
        {
        }
        bool isOpen() const override { return m_inner.isOpen(); }
        void write(const QByteArray &bytes) override
        {
            if (m_inner.isOpen())
                m_owner.m_writes.append(Write{m_owner.m_clock.elapsed(), bytes});
            m_inner.write(bytes);
        }

    private:
        TimedWrites &m_owner;
        LinkTransport &m_inner;
    };

    QElapsedTimer m_clock;
    QList<Write> m_writes;
    Tap m_serial;
    Tap m_lan;
};
