/*
 * A byte-at-a-time state machine strips telnet commands from incoming data and collects the
 * refusals to send back; TelnetEscape does the reverse for outgoing data. The state and the
 * pending verb live in the decoder, so a command split across two segments finishes on the next
 * feed. The decoder never agrees to an option.
 */
#include "telnet_codec.h"

namespace {
constexpr quint8 kIac = 255;
constexpr quint8 kDont = 254;
constexpr quint8 kDo = 253;
constexpr quint8 kWont = 252;
constexpr quint8 kWill = 251;
constexpr quint8 kSb = 250;
constexpr quint8 kSe = 240;
} // namespace

TelnetDecoder::Output TelnetDecoder::feed(const QByteArray &segment)
{
    Output out;
    for (char c : segment) {
        const quint8 b = quint8(c);
        switch (m_state) {
        case State::Data:
            if (b == kIac)
                m_state = State::Iac;
            else
                out.data.append(c);
            break;
        case State::Iac:
            if (b == kIac) {
                out.data.append(c);
                m_state = State::Data;
            } else if (b >= kWill) {
                m_verb = b;
                m_state = State::Option;
            } else if (b == kSb) {
                m_state = State::SubNegotiation;
            } else {
                m_state = State::Data; // NOP, GA, AYT and the like: nothing to do
            }
            break;
        case State::Option:
            // Only DO and WILL get a reply; WONT and DONT are dropped, so two refusing sides do
            // not answer each other forever. For example IAC DO 1 yields IAC WONT 1.
            if (m_verb == kDo || m_verb == kWill) {
                out.replies.append(char(kIac));
                out.replies.append(char(m_verb == kDo ? kWont : kDont));
                out.replies.append(c);
            }
            m_state = State::Data;
            break;
        case State::SubNegotiation:
            if (b == kIac)
                m_state = State::SubIac;
            break;
        case State::SubIac:
            // Only IAC SE ends a subnegotiation; IAC followed by any other byte stays inside it.
            m_state = b == kSe ? State::Data : State::SubNegotiation;
            break;
        }
    }
    return out;
}

QByteArray TelnetEscape(const QByteArray &bytes)
{
    QByteArray out;
    // Room for one extra byte per 0xFF, the exact output size.
    out.reserve(bytes.size() + bytes.count(char(kIac)));
    for (char c : bytes) {
        out.append(c);
        if (quint8(c) == kIac)
            out.append(c);
    }
    return out;
}
