#include "session_link_receiver.h"

#include "protocol_engine.h"
#include "session_control.h"

SessionLinkReceiver::SessionLinkReceiver(SessionControl &session, ProtocolEngine &engine)
    : m_session(session)
    , m_engine(engine)
{
}

void SessionLinkReceiver::ProcessDataRx(const QByteArray &) {}

void SessionLinkReceiver::ProcessDataTxEcho(const QByteArray &) {}

void SessionLinkReceiver::ResetConnection()
{
    m_session.ResetConnection();
}

void SessionLinkReceiver::HfDisconnected()
{
    m_session.HfDisconnected();
}

void SessionLinkReceiver::ChangeStatePro(TProStep step)
{
    m_engine.ChangeStatePro(step);
}

void SessionLinkReceiver::DoProStep()
{
    m_engine.DoProStep();
}

bool SessionLinkReceiver::isServerRole() const
{
    return m_engine.isServerRole();
}
