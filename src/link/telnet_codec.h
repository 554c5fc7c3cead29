#pragma once

#include <QByteArray>
#include <QtGlobal>

// The telnet layer of the LAN link to a networked modem, as a dumb terminal
// speaks it: $FF doubled on the way out; on the way in, commands and option
// negotiation are taken out of the byte stream (also when a sequence is split
// across TCP segments) and answered the way a dumb terminal answers.
class TelnetCodec
{
public:
    static constexpr quint8 IAC = 255;
    static constexpr quint8 DONT = 254;
    static constexpr quint8 DO = 253;
    static constexpr quint8 WONT = 252;
    static constexpr quint8 WILL = 251;
    static constexpr quint8 SB = 250;
    static constexpr quint8 SE = 240;
    static constexpr quint8 OPT_ECHO = 1;
    static constexpr quint8 OPT_SGA = 3;
    static constexpr quint8 OPT_TTYPE = 24;
    static constexpr quint8 TTYPE_IS = 0;
    static constexpr quint8 TTYPE_SEND = 1;

    // DoubleIacBytes: every $FF goes out twice.
    static QByteArray DoubleIacBytes(const QByteArray &bytes);

    struct Decoded
    {
        QByteArray data;  // the modem's bytes
        QByteArray reply; // negotiation answers to send back (already telnet-coded)
    };

    // Feeds one received segment.
    Decoded decode(const QByteArray &segment);

    void reset();

private:
    enum class State { Data, Iac, Option, SubOption, SubData, SubIac };

    void answerOption(quint8 verb, quint8 option, QByteArray &reply);
    void answerSubnegotiation(QByteArray &reply);

    State m_state = State::Data;
    quint8 m_verb = 0;
    QByteArray m_sub;
    bool m_ttypeOffered = false;
    bool m_echoAccepted = false;
    bool m_sgaAccepted = false;
};
