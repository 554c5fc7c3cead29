#pragma once

#include "hf_session.h"

#include <QByteArray>
#include <QMetaType>

// What the windows show of the HF session, as one value: session control
// sends it whenever a part of it changes, and the windows derive their
// captions, buttons and panels from it.
struct SessionStatus
{
    TProStep step = psIdle;
    QByteArray stepText;      // the step's display text (GetProStepName)
    bool serverRole = false;
    bool linkOpen = false;    // host mode runs: a call can go out, a caller come in
    QByteArray hisCall;       // the peer's call without its path, while known
    bool connected = false;   // the link to the peer is up
    bool conTest = false;     // T: a connection test on the next connect
    bool conChat = false;     // C: a chat on the next connect
    bool chatActive = false;  // the chat runs, from its start to the session's end
    bool mailListShown = false;     // the client's mail selection is on show
    bool sendSelectEnabled = false; // the selection may be sent
    // The session's bytes: echoed by the modem, handed to it, received.
    qint32 bytesSent = 0;
    qint32 bytesQueued = 0;
    qint32 bytesReceived = 0;

    bool operator==(const SessionStatus &) const = default;
};
Q_DECLARE_METATYPE(SessionStatus)
