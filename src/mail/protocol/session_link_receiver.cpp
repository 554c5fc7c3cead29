#include "session_link_receiver.h"

#include "data_receive_processor.h"
#include "session_control.h"

SessionLinkReceiver::SessionLinkReceiver(SessionControl &session)
    : m_session(session)
{
}

void SessionLinkReceiver::hostModeStarting(const QByteArray &myCall)
{
    m_session.hf().setMyCall(myCall);
}

// The session decides by its role whose call it is; the link's direction
// only tells who placed it.
void SessionLinkReceiver::linkConnected(const PeerCall &peer, LinkDirection)
{
    m_session.enter([&] { m_session.linkConnected(peer); });
}

// Whether the called station was not available the session knows itself (it
// never saw a connect).
void SessionLinkReceiver::linkDisconnected(LinkEnd)
{
    m_session.HfDisconnected();
}

void SessionLinkReceiver::dataReceived(const QByteArray &data)
{
    if (m_processor)
        m_session.enter([&] { m_processor->ProcessDataRx(data); });
}

void SessionLinkReceiver::dataEchoed(const QByteArray &data)
{
    if (m_processor)
        m_session.enter([&] { m_processor->ProcessDataTxEcho(data); });
}

void SessionLinkReceiver::dataWritten(qsizetype bytes)
{
    m_session.hf().countWritten(bytes);
}

void SessionLinkReceiver::unsentDataDropped()
{
    m_session.hf().writeOffUnsent();
}

SessionFacts SessionLinkReceiver::sessionFacts() const
{
    const HfSession &hf = m_session.hf();
    const TConData &con = hf.con();
    return {con.strMyCall, con.strHisCallOnly, !con.strHisCallPath.isEmpty(), con.bolConnected, hf.linkUp(),
            hf.isServerRole()};
}
