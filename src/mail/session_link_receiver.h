#pragma once

#include "link_receiver.h"

class ProtocolEngine;
class SessionControl;

// The mail side of the link's receive path: link start and end go to session
// control, the protocol step to the engine. Data-channel bytes and their echo
// are taken once the line protocol reads them.
class SessionLinkReceiver final : public LinkReceiver
{
public:
    SessionLinkReceiver(SessionControl &session, ProtocolEngine &engine);

    void ProcessDataRx(const QByteArray &data) override;
    void ProcessDataTxEcho(const QByteArray &data) override;
    void ResetConnection() override;
    void HfDisconnected() override;
    void ChangeStatePro(TProStep step) override;
    void DoProStep() override;
    bool isServerRole() const override;

private:
    SessionControl &m_session;
    ProtocolEngine &m_engine;
};
