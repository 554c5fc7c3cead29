/*
 * TerminalReader collects typed bytes into a line, keeping the ESC flag, and returns the line at
 * CR. KissExitDetector counts how much of C0 FF C0 it has matched so far.
 */
#include "terminal_reader.h"

namespace {
constexpr quint8 kEsc = 0x1B;
constexpr quint8 kCan = 0x18;
constexpr quint8 kXon = 0x11;
constexpr quint8 kXoff = 0x13;
constexpr quint8 kCr = 0x0D;
constexpr quint8 kLf = 0x0A;
} // namespace

std::optional<TerminalReader::Line> TerminalReader::feed(quint8 byte)
{
    switch (byte) {
    case kEsc:
        m_escaped = true;
        m_text.clear();
        return std::nullopt;
    case kCan:
        reset();
        return std::nullopt;
    case kXon:
    case kXoff:
    case kLf:
        return std::nullopt;
    case kCr: {
        // The line is copied before reset() clears the text; a bare CR yields an empty line
        // without ESC.
        Line line{m_escaped, m_text};
        reset();
        return line;
    }
    default:
        // Bytes past 512 are dropped, but the line still ends and is returned at CR.
        if (m_text.size() < kMaxLine)
            m_text.append(char(byte));
        return std::nullopt;
    }
}

void TerminalReader::reset()
{
    m_escaped = false;
    m_text.clear();
}

bool KissExitDetector::feed(quint8 byte)
{
    static constexpr quint8 kExit[3] = {0xC0, 0xFF, 0xC0};
    if (byte == kExit[m_seen]) {
        ++m_seen;
    } else {
        // On a mismatch a C0 starts a new match: C0 C0 FF C0 still exits, because the second C0
        // sets the count back to 1.
        m_seen = byte == kExit[0] ? 1 : 0;
    }
    if (m_seen == 3) {
        m_seen = 0;
        return true;
    }
    return false;
}
