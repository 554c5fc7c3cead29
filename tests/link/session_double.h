#pragma once

#include "link_receiver.h"
#include "modem_reports.h"

#include <QByteArray>

// Stands in for the mail session above a link under test: holds the facts the
// link asks for and counts what it reports, as the session's record does.
class SessionDouble : public LinkReceiver
{
public:
    void hostModeStarting(const QByteArray &myCall) override { facts.myCall = myCall; }
    void linkConnected(const PeerCall &, LinkDirection direction) override
    {
        ++connects;
        lastDirection = direction;
        facts.connected = true;
        facts.linkUp = true;
    }
    void linkDisconnected(LinkEnd end) override
    {
        ++disconnects;
        lastEnd = end;
    }
    void dataReceived(const QByteArray &data) override { received += data; }
    void dataEchoed(const QByteArray &data) override { echoed += data; }
    void dataWritten(qsizetype bytes) override { written += static_cast<qint32>(bytes); }
    void unsentDataDropped() override { written = echoedCount; }
    SessionFacts sessionFacts() const override { return facts; }

    SessionFacts facts;
    QByteArray received;
    QByteArray echoed;
    int connects = 0;
    LinkDirection lastDirection = LinkDirection::Incoming;
    LinkEnd lastEnd = LinkEnd::Disconnected;
    int disconnects = 0;
    qint32 written = 0;     // data-channel bytes written (the session's intTxMax)
    qint32 echoedCount = 0; // what the session counts as echoed (its intTxIst)
};
