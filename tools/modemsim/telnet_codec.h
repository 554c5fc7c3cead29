#pragma once

#include <QByteArray>
#include <QtGlobal>

// The telnet side of a dumb networked modem: data bytes pass through, IAC
// IAC is a data $FF, option requests are refused (DO -> WONT, WILL -> DONT),
// refusals are not answered, subnegotiations and other commands are skipped.
// Keeps its state between segments, so a sequence may be split anywhere.
class TelnetDecoder
{
public:
    struct Output
    {
        QByteArray data;    // for the modem
        QByteArray replies; // to write back to the client
    };

    Output feed(const QByteArray &segment);
    void reset() { m_state = State::Data; }

private:
    enum class State { Data, Iac, Option, SubNegotiation, SubIac };

    State m_state = State::Data;
    quint8 m_verb = 0;
};

// Outgoing bytes with every $FF doubled.
QByteArray TelnetEscape(const QByteArray &bytes);
