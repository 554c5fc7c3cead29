#pragma once

#include <QByteArray>
#include <QtGlobal>

struct PeerCall;

// Who placed the call of a link: this station (through ModemLink::Call) or the peer.
enum class LinkDirection { Outgoing, Incoming };

// How the modem reported a link's end.
enum class LinkEnd { Disconnected, LinkFailure, Busy };

// What the link knows of the session above it, read at the moment of use:
// the calls for the packet-radio echo simulation and the scanner, and whether
// a link is being set up or is up, and whether a caller's link is a session.
struct SessionFacts
{
    QByteArray myCall;      // this station's call as the session uses it
    QByteArray hisCallOnly; // the peer's call alone
    bool peerNamed = false; // a peer was called or has connected
    bool connected = false; // the peer has connected
    bool linkUp = false;    // a call was placed or a connect reported, and the link has not ended
    bool takesCallers = false; // the session answers calls (the server role)
};

// The layer above the link (the mail protocol). The link tells it what
// happened; it decides what the session does about it. The owner implements
// it and gives it to the link. Every call comes on the main thread; one made
// while a received chunk is processed that throws drops the rest of that
// chunk and nothing more.
class LinkReceiver
{
public:
    virtual ~LinkReceiver() = default;

    // Host mode is starting with this station's call.
    virtual void hostModeStarting(const QByteArray &myCall) = 0;
    // The modem reported a connect; the peer as the report names it.
    virtual void linkConnected(const PeerCall &peer, LinkDirection direction) = 0;
    // The modem reported the link's end: disconnected, link failure, or busy
    // (the called station is not available).
    virtual void linkDisconnected(LinkEnd end) = 0;
    // Data-channel bytes received (in terminal mode every byte).
    virtual void dataReceived(const QByteArray &data) = 0;
    // Data-channel bytes the modem reports as sent.
    virtual void dataEchoed(const QByteArray &data) = 0;
    // Data-channel bytes written to the modem.
    virtual void dataWritten(qsizetype bytes) = 0;
    // A disconnect emptied the send queue: what it held is never sent.
    virtual void unsentDataDropped() = 0;

    virtual SessionFacts sessionFacts() const = 0;
};
