/*
 * Assembles PC frames byte by byte as a small state machine. In plain mode every byte goes into
 * the body; in CRC mode the reader first waits for two $AA in a row, then undoes the $AA $00
 * stuffing. completeIfWhole() waits until the length byte says the frame is complete, checks the
 * CRC and resets, so the next byte starts a new frame whatever the result.
 */
#include "host_frame_reader.h"

#include "crc16.h"

namespace {
constexpr quint8 kAa = 0xAA;
}

void HostFrameReader::setCrc(bool crc)
{
    m_crc = crc;
    // Resetting drops any half-read frame, since its bytes belong to the old framing.
    reset();
}

void HostFrameReader::reset()
{
    // Only CRC mode has a header to find.
    m_headerSearch = m_crc;
    m_headerBytes = 0;
    m_pendingAa = false;
    m_body.clear();
}

HostFrameReader::Result HostFrameReader::feed(quint8 byte)
{
    if (!m_crc)
        return addBodyByte(byte);

    if (m_headerSearch) {
        // Any byte other than $AA restarts the count; a third $AA in a row is read as the first
        // byte of stuffing.
        m_headerBytes = byte == kAa ? m_headerBytes + 1 : 0;
        if (m_headerBytes == 2) {
            m_headerSearch = false;
            m_pendingAa = false;
            m_body.clear();
        }
        return Result::None;
    }

    if (m_pendingAa) {
        m_pendingAa = false;
        if (byte == 0x00)
            return addBodyByte(kAa);
        // $AA $AA inside a frame can only be the next header: start over there.
        // Anything else is broken stuffing; wait for a fresh header.
        reset();
        // This second $AA completes a header, so the new frame's body starts with the next byte.
        if (byte == kAa) {
            m_headerSearch = false;
            m_body.clear();
        }
        return Result::None;
    }
    if (byte == kAa) {
        m_pendingAa = true;
        return Result::None;
    }
    return addBodyByte(byte);
}

HostFrameReader::Result HostFrameReader::addBodyByte(quint8 byte)
{
    m_body.append(char(byte));
    return completeIfWhole();
}

HostFrameReader::Result HostFrameReader::completeIfWhole()
{
    if (m_body.size() < 3)
        return Result::None;
    // The length byte holds length - 1: byte 4 means 5 data bytes, a body of 8, and 10 bytes with
    // the CRC.
    const int dataLength = quint8(m_body[2]) + 1;
    const int whole = 3 + dataLength + (m_crc ? 2 : 0);
    if (m_body.size() < whole)
        return Result::None;

    const QByteArray body = m_body.left(3 + dataLength);
    bool sound = true;
    if (m_crc) {
        // The CRC arrives low byte first.
        const quint16 received = quint16(quint8(m_body[whole - 2]) | (quint8(m_body[whole - 1]) << 8));
        sound = Crc16OfBytes(body) == received;
    }
    // Reset before returning, so a bad frame is dropped and reading resumes at the next header.
    reset();
    if (!sound)
        return Result::BadCrc;
    m_frame.channel = quint8(body[0]);
    m_frame.codeByte = quint8(body[1]);
    m_frame.data = body.mid(3);
    m_frame.body = body;
    return Result::Frame;
}
