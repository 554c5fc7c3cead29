#pragma once

#include "link_receiver.h"

class DataReceiveProcessor;
class SessionControl;

// The mail side of the link: what the link reports goes to session control
// (connect and end, the byte counts of the session record), data-channel bytes
// and their echo to the receive processor (dropped while there is none); the
// connect, the data and the echo as entries into the session
// (SessionControl::enter).
class SessionLinkReceiver final : public LinkReceiver
{
public:
    explicit SessionLinkReceiver(SessionControl &session);

    void hostModeStarting(const QByteArray &myCall) override;
    void linkConnected(const PeerCall &peer, LinkDirection direction) override;
    void linkDisconnected(LinkEnd end) override;
    void dataReceived(const QByteArray &data) override;
    void dataEchoed(const QByteArray &data) override;
    void dataWritten(qsizetype bytes) override;
    void unsentDataDropped() override;
    SessionFacts sessionFacts() const override;

    void setDataProcessor(DataReceiveProcessor *processor) { m_processor = processor; }

private:
    SessionControl &m_session;
    DataReceiveProcessor *m_processor = nullptr;
};
