#pragma once

#include "link_transport.h"
#include "telnet_codec.h"

#include <QObject>
#include <QTcpSocket>
#include <QTimer>

// The LAN link to a networked modem: a telnet connection as a dumb terminal.
// Connecting never blocks: the outcome arrives as connected() or
// connectFailed() within the time limit. Lives on the main thread.
class TelnetClient : public QObject, public LinkTransport
{
    Q_OBJECT

public:
    static constexpr int kDefaultConnectTimeoutMs = 10000;

    explicit TelnetClient(QObject *parent = nullptr);
    ~TelnetClient() override;

    void connectToHost(const QString &host, quint16 port, int timeoutMs = kDefaultConnectTimeoutMs);
    void disconnectFromHost();

    bool isOpen() const override;
    bool isConnecting() const;
    // Written with every $FF doubled; dropped while not connected.
    void write(const QByteArray &bytes) override;

    QString host() const { return m_host; }
    quint16 port() const { return m_port; }

signals:
    void connected();
    void connectFailed(const QString &reason);
    void disconnected();
    // The modem's bytes, telnet commands taken out.
    void dataAvailable(const QByteArray &bytes);

private:
    void onConnected();
    void onError(QAbstractSocket::SocketError error);
    void onDisconnected();
    void onReadyRead();
    void onConnectTimeout();
    void failConnect(const QString &reason);

    QTcpSocket m_socket;
    QTimer m_connectTimer;
    TelnetCodec m_codec;
    QString m_host;
    quint16 m_port = 0;
    bool m_connecting = false;
};
