/*
 * Forwards link events to the session. When host mode starts, the station's own call goes into the
 * HF connection data. Link up and down go to session control, and received and echoed bytes go to
 * the receive processor when one is set. Written and dropped byte counts go to the HF session.
 */
#include "session_link_receiver.h"

#include "data_receive_processor.h"
#include "session_control.h"

SessionLinkReceiver::SessionLinkReceiver(SessionControl &session)
    : m_session(session)
{
}

void SessionLinkReceiver::hostModeStarting(const QByteArray &myCall)
{
    m_session.hf().con().strMyCall = myCall;
}

void SessionLinkReceiver::linkConnected(const PeerCall &peer)
{
    m_session.linkConnected(peer);
}

void SessionLinkReceiver::linkDisconnected()
{
    m_session.HfDisconnected();
}

void SessionLinkReceiver::dataReceived(const QByteArray &data)
{
    if (m_processor)
        m_processor->ProcessDataRx(data);
}

void SessionLinkReceiver::dataEchoed(const QByteArray &data)
{
    if (m_processor)
        m_processor->ProcessDataTxEcho(data);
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
    // Whether strHisCallPath holds anything is the third fact; the last one comes from the HF
    // session rather than the connection data.
    return {con.strMyCall, con.strHisCallOnly, !con.strHisCallPath.isEmpty(), con.bolConnected, hf.linkUp()};
}
