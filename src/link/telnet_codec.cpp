/*
 * Doubles $FF on the way out and decodes incoming segments with a byte state machine whose state
 * lasts between calls, so a command split across segments is finished by the next decode. Plain
 * bytes and doubled $FF go to the data; option verbs go to answerOption, subnegotiations are
 * gathered in m_sub and answered by answerSubnegotiation, and all answers gather in Decoded.reply
 * for the caller to send. reset returns the state and the negotiated flags to their start for a
 * new connection.
 */
#include "telnet_codec.h"

namespace {

// Three bytes: IAC, the verb, the option; WILL for the terminal type gives 255 251 24.
QByteArray command(quint8 verb, quint8 option)
{
    QByteArray bytes;
    bytes.append(static_cast<char>(TelnetCodec::IAC));
    bytes.append(static_cast<char>(verb));
    bytes.append(static_cast<char>(option));
    return bytes;
}

} // namespace

QByteArray TelnetCodec::DoubleIacBytes(const QByteArray &bytes)
{
    QByteArray out;
    // Each $FF adds one byte: three bytes holding one $FF come out as four.
    out.reserve(bytes.size());
    for (char c : bytes) {
        out.append(c);
        if (static_cast<quint8>(c) == IAC)
            out.append(c);
    }
    return out;
}

void TelnetCodec::reset()
{
    m_state = State::Data;
    m_verb = 0;
    m_sub.clear();
    m_ttypeOffered = m_echoAccepted = m_sgaAccepted = false;
}

// A dumb terminal offers its terminal type and lets the far end echo and
// suppress go-ahead; it takes on no other option. Each answer is given only
// when it changes the state, so two peers never negotiate in a loop.
void TelnetCodec::answerOption(quint8 verb, quint8 option, QByteArray &reply)
{
    switch (verb) {
    case DO:
        if (option == OPT_TTYPE) {
            if (!m_ttypeOffered)
                reply += command(WILL, option);
            m_ttypeOffered = true;
        } else {
            // Every other DO is refused each time it arrives.
            reply += command(WONT, option);
        }
        break;
    case DONT:
        if (option == OPT_TTYPE && m_ttypeOffered) {
            m_ttypeOffered = false;
            reply += command(WONT, option);
        }
        break;
    case WILL: {
        // Picks the flag of an option this terminal lets the far end enable; any other WILL is
        // refused each time.
        bool *accepted = option == OPT_ECHO ? &m_echoAccepted : option == OPT_SGA ? &m_sgaAccepted : nullptr;
        if (!accepted)
            reply += command(DONT, option);
        else if (!*accepted) {
            *accepted = true;
            reply += command(DO, option);
        }
        break;
    }
    case WONT: {
        bool *accepted = option == OPT_ECHO ? &m_echoAccepted : option == OPT_SGA ? &m_sgaAccepted : nullptr;
        if (accepted && *accepted) {
            *accepted = false;
            reply += command(DONT, option);
        }
        break;
    }
    default:
        break;
    }
}

void TelnetCodec::answerSubnegotiation(QByteArray &reply)
{
    // Only a terminal-type SEND is answered, with IAC SB TTYPE IS "dumb" IAC SE; other
    // subnegotiations are dropped, and m_sub is cleared either way.
    if (m_sub.size() >= 2 && static_cast<quint8>(m_sub.at(0)) == OPT_TTYPE
        && static_cast<quint8>(m_sub.at(1)) == TTYPE_SEND) {
        reply.append(static_cast<char>(IAC));
        reply.append(static_cast<char>(SB));
        reply.append(static_cast<char>(OPT_TTYPE));
        reply.append(static_cast<char>(TTYPE_IS));
        reply.append("dumb");
        reply.append(static_cast<char>(IAC));
        reply.append(static_cast<char>(SE));
    }
    m_sub.clear();
}

TelnetCodec::Decoded TelnetCodec::decode(const QByteArray &segment)
{
    constexpr qsizetype kMaxSubnegotiation = 256; // a runaway SB can't grow without end
    Decoded out;
    out.data.reserve(segment.size());
    for (char c : segment) {
        const auto b = static_cast<quint8>(c);
        switch (m_state) {
        case State::Data:
            if (b == IAC)
                m_state = State::Iac;
            else
                out.data.append(c);
            break;
        case State::Iac:
            if (b == IAC) {
                out.data.append(c);
                m_state = State::Data;
            } else if (b >= WILL && b <= DONT) {
                m_verb = b;
                m_state = State::Option;
            } else if (b == SB) {
                m_sub.clear();
                m_state = State::SubOption;
            } else {
                m_state = State::Data; // NOP, GA and the like carry nothing for us
            }
            break;
        case State::Option:
            answerOption(m_verb, b, out.reply);
            m_state = State::Data;
            break;
        case State::SubOption:
            // The first byte after SB names the option and is always kept.
            m_sub.append(c);
            m_state = State::SubData;
            break;
        case State::SubData:
            if (b == IAC)
                m_state = State::SubIac;
            else if (m_sub.size() < kMaxSubnegotiation)
                m_sub.append(c);
            break;
        case State::SubIac:
            if (b == SE) {
                answerSubnegotiation(out.reply);
                m_state = State::Data;
            } else {
                // A doubled IAC inside a subnegotiation stands for one $FF byte; any other byte
                // after IAC is dropped and gathering goes on.
                if (b == IAC && m_sub.size() < kMaxSubnegotiation)
                    m_sub.append(c);
                m_state = State::SubData;
            }
            break;
        }
    }
    return out;
}
