#pragma once

#include <QByteArray>

// A byte pipe to the modem: the serial port or the LAN (telnet) connection.
// Received bytes reach the link through the owner's wiring, on the main thread.
class LinkTransport
{
public:
    virtual ~LinkTransport() = default;
    virtual bool isOpen() const = 0;
    // Writes never block and keep their order; a closed transport drops them.
    virtual void write(const QByteArray &bytes) = 0;
};
