#include "session_link_receiver.h"

#include "data_receive_processor.h"
#include "protocol_engine.h"
#include "session_control.h"

SessionLinkReceiver::SessionLinkReceiver(SessionControl &session, ProtocolEngine &engine)
    : m_session(session)
    , m_engine(engine)
{
}

void SessionLinkReceiver::ProcessDataRx(const QByteArray &data)
{
    if (m_processor)
        m_processor->ProcessDataRx(data);
}

void SessionLinkReceiver::ProcessDataTxEcho(const QByteArray &data)
{
    if (m_processor)
        m_processor->ProcessDataTxEcho(data);
}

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
