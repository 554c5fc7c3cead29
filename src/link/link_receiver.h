#pragma once

#include "session_types.h"

#include <QByteArray>

// What the modem's receive path hands on to the mail protocol above the link:
// data-channel bytes, the echo of sent bytes, and the link's start and end.
// The owner that holds the protocol implements it and gives it to the link.
// Every call comes on the main thread while a received chunk is processed; an
// exception thrown here drops the rest of that chunk and nothing more.
class LinkReceiver
{
public:
    virtual ~LinkReceiver() = default;

    // Every data-channel byte received (in terminal mode every byte).
    virtual void ProcessDataRx(const QByteArray &data) = 0;
    // Data-channel bytes the modem reports as sent.
    virtual void ProcessDataTxEcho(const QByteArray &data) = 0;
    // The per-link reset of the session record (server role, at a connect).
    virtual void ResetConnection() = 0;
    // The link went down, or the call failed.
    virtual void HfDisconnected() = 0;
    virtual void ChangeStatePro(TProStep step) = 0;
    virtual void DoProStep() = 0;
    // The station's role, read at the moment of use.
    virtual bool isServerRole() const = 0;
};
