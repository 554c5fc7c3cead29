#pragma once

#include "link_receiver.h"

class DataReceiveProcessor;
class ProtocolEngine;
class SessionControl;

// The mail side of the link's receive path: link start and end go to session
// control, the protocol step to the engine, data-channel bytes and their echo
// to the receive processor (dropped while there is none).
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

    void setDataProcessor(DataReceiveProcessor *processor) { m_processor = processor; }

private:
    SessionControl &m_session;
    ProtocolEngine &m_engine;
    DataReceiveProcessor *m_processor = nullptr;
};
