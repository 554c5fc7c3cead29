/*
 * Drives one TCP socket to the networked modem and runs its bytes through a TelnetCodec.
 * connectToHost starts a single-shot timer together with the socket's connect; connected, an
 * error, or the timer, whichever comes first, clears m_connecting and gives connected() or
 * connectFailed(), and the later ones find m_connecting false and do nothing. Once open, write
 * doubles $FF bytes and flushes; incoming bytes are decoded, negotiation answers written back at
 * once and the remaining data emitted.
 */
#include "telnet_client.h"

TelnetClient::TelnetClient(QObject *parent)
    : QObject(parent)
{
    m_connectTimer.setSingleShot(true);
    connect(&m_connectTimer, &QTimer::timeout, this, &TelnetClient::onConnectTimeout);
    connect(&m_socket, &QTcpSocket::connected, this, &TelnetClient::onConnected);
    connect(&m_socket, &QTcpSocket::errorOccurred, this, &TelnetClient::onError);
    connect(&m_socket, &QTcpSocket::disconnected, this, &TelnetClient::onDisconnected);
    connect(&m_socket, &QTcpSocket::readyRead, this, &TelnetClient::onReadyRead);
}

TelnetClient::~TelnetClient()
{
    // No signals into an owner that is going away.
    m_socket.disconnect(this);
    m_socket.abort();
}

void TelnetClient::connectToHost(const QString &host, quint16 port, int timeoutMs)
{
    // A previous link is aborted and the codec reset, so a half telnet sequence from it cannot
    // spill into the new one.
    if (m_socket.state() != QAbstractSocket::UnconnectedState)
        m_socket.abort();
    m_codec.reset();
    m_host = host;
    m_port = port;
    m_connecting = true;
    m_connectTimer.start(timeoutMs);
    m_socket.connectToHost(host, port);
}

void TelnetClient::disconnectFromHost()
{
    // Cleared before anything else, so the timer can no longer report a failure for an attempt
    // given up here.
    m_connectTimer.stop();
    m_connecting = false;
    if (m_socket.state() == QAbstractSocket::UnconnectedState)
        return;
    // Flush pushes out what is still buffered; the abort that follows discards anything left.
    m_socket.flush();
    m_socket.abort();
}

bool TelnetClient::isOpen() const
{
    return m_socket.state() == QAbstractSocket::ConnectedState;
}

bool TelnetClient::isConnecting() const
{
    return m_connecting;
}

void TelnetClient::write(const QByteArray &bytes)
{
    if (!isOpen())
        return;
    m_socket.write(TelnetCodec::DoubleIacBytes(bytes));
    m_socket.flush(); // the modem waits for each frame: don't hold it back for the event loop

}

void TelnetClient::onConnected()
{
    m_connectTimer.stop();
    m_connecting = false;
    // Low delay turns off the small-packet hold-back, so short frames go out at once.
    m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    emit connected();
}

void TelnetClient::failConnect(const QString &reason)
{
    m_connectTimer.stop();
    m_connecting = false;
    m_socket.abort();
    emit connectFailed(reason);
}

void TelnetClient::onError(QAbstractSocket::SocketError error)
{
    // While connecting, any error ends the attempt; once connected, errors raise no signal here.
    if (m_connecting) {
        failConnect(m_socket.errorString());
        return;
    }
    if (error == QAbstractSocket::RemoteHostClosedError)
        return; // disconnected() follows
}

void TelnetClient::onConnectTimeout()
{
    if (m_connecting)
        failConnect(QStringLiteral("Connection timed out"));
}

void TelnetClient::onDisconnected()
{
    // While an attempt runs a disconnect is not reported; that attempt ends through connectFailed
    // instead.
    if (!m_connecting)
        emit disconnected();
}

void TelnetClient::onReadyRead()
{
    const TelnetCodec::Decoded decoded = m_codec.decode(m_socket.readAll());
    if (!decoded.reply.isEmpty()) {
        // Negotiation answers go out before the data is handed on.
        m_socket.write(decoded.reply);
        m_socket.flush();
    }
    if (!decoded.data.isEmpty())
        emit dataAvailable(decoded.data);
}
