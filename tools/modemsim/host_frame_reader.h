#pragma once

#include <QByteArray>
#include <QtGlobal>

// Reads the frames that the PC writes in host mode, one byte at a time, so a
// mode change after a frame takes effect from the very next byte.
//
// Plain: channel, code (1 command / 0 data), length - 1, data.
// CRC:   $AA $AA, then channel, code byte, length - 1, data, CRC low, CRC high,
//        every $AA after the header written as $AA $00.
class HostFrameReader
{
public:
    struct Frame
    {
        quint8 channel = 0;
        quint8 codeByte = 0;
        QByteArray data;
        QByteArray body; // channel, code, length and data: tells a repeat apart

        bool isCommand() const { return codeByte & 0x01; }
        bool firstFrame() const { return codeByte & 0x40; }
        bool toggle() const { return codeByte & 0x80; }
    };

    enum class Result {
        None,     // needs more bytes
        Frame,    // frame() holds a complete, sound frame
        BadCrc,   // a complete frame failed its check
    };

    void setCrc(bool crc);
    bool crc() const { return m_crc; }
    void reset();

    Result feed(quint8 byte);
    const Frame &frame() const { return m_frame; }

private:
    Result addBodyByte(quint8 byte);
    Result completeIfWhole();

    bool m_crc = false;
    bool m_headerSearch = true;
    int m_headerBytes = 0;     // $AA seen in a row while searching
    bool m_pendingAa = false;  // an $AA after the header, its partner not yet seen
    QByteArray m_body;         // unstuffed bytes after the header
    Frame m_frame;
};
