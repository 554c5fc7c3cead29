/*
 * Listens on the loopback address for one telnet client at a time. Client data passes through the
 * decoder, which strips telnet commands and sends back refusals, and is then emitted as received
 * bytes. Outgoing bytes are escaped so that each 0xFF is doubled. A new connection replaces the
 * old one, and the decoder is reset so that a sequence half-read from the old client does not
 * carry into the new one.
 */
#include "tcp_transport.h"

TcpTransport::TcpTransport(QObject *parent)
    : SimTransport(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &TcpTransport::acceptClient);
}

bool TcpTransport::listen(quint16 port)
{
    return m_server.listen(QHostAddress::LocalHost, port);
}

QString TcpTransport::address() const
{
    return QStringLiteral("tcp 127.0.0.1 %1").arg(port());
}

void TcpTransport::write(const QByteArray &bytes)
{
    // Nothing is buffered while no client is connected; those bytes are lost.
    if (hasClient())
        m_client->write(TelnetEscape(bytes));
}

void TcpTransport::acceptClient()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        if (m_client) {
            // The old socket's signals to this object are cut before abort(), so none of its late
            // signals reach this object's slots.
            m_client->disconnect(this);
            m_client->abort();
            m_client->deleteLater();
        }
        m_client = socket;
        m_decoder.reset();
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(socket, &QTcpSocket::readyRead, this, &TcpTransport::readClient);
        // The socket deletes itself on disconnect; m_client is a QPointer, so it then reads null,
        // which readClient checks.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        emit clientConnected();
    }
}

void TcpTransport::readClient()
{
    if (!m_client)
        return;
    const TelnetDecoder::Output out = m_decoder.feed(m_client->readAll());
    // Refusals go back at once, before the data is handed on.
    if (!out.replies.isEmpty())
        m_client->write(out.replies);
    if (!out.data.isEmpty())
        emit received(out.data);
}
