#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

// The simulator's end of the wire to the PC: a pseudo-terminal or a telnet
// port. Received bytes arrive through the signal, on the owner's thread.
class SimTransport : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Writes never block; bytes written while nobody listens are lost.
    virtual void write(const QByteArray &bytes) = 0;
    // What a user links or connects to: "pty <path>" or "tcp <host> <port>".
    virtual QString address() const = 0;

signals:
    void received(const QByteArray &bytes);
};
