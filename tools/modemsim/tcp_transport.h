#pragma once

#include "sim_transport.h"
#include "telnet_codec.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

// The telnet port of a networked modem, on the loopback address only. One PC
// at a time: a new connection replaces the old one, as when a PC reconnects
// before the modem noticed that the old connection died.
class TcpTransport : public SimTransport
{
    Q_OBJECT

public:
    explicit TcpTransport(QObject *parent = nullptr);

    // Port 0 takes any free port. False when listening failed; error() tells why.
    bool listen(quint16 port = 0);
    QString error() const { return m_server.errorString(); }
    quint16 port() const { return m_server.serverPort(); }
    bool hasClient() const { return m_client && m_client->state() == QAbstractSocket::ConnectedState; }

    void write(const QByteArray &bytes) override;
    QString address() const override;

signals:
    void clientConnected();

private:
    void acceptClient();
    void readClient();

    QTcpServer m_server;
    QPointer<QTcpSocket> m_client;
    TelnetDecoder m_decoder;
};
