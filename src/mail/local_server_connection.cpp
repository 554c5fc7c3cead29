#include "local_server_connection.h"

#include <QTcpSocket>
#include <QThread>
#include <QTimer>

LocalServerConnection::LocalServerConnection(qintptr descriptor, SessionFactory factory, int idleTimeoutMs)
    : m_descriptor(descriptor)
    , m_factory(std::move(factory))
    , m_idleTimeoutMs(idleTimeoutMs)
{
}

LocalServerConnection::~LocalServerConnection() = default;

void LocalServerConnection::start()
{
    m_socket = new QTcpSocket(this);
    if (!m_socket->setSocketDescriptor(m_descriptor)) {
        finish();
        return;
    }
    m_idleTimer = new QTimer(this);
    m_idleTimer->setSingleShot(true);
    connect(m_idleTimer, &QTimer::timeout, this, &LocalServerConnection::abort);
    connect(m_socket, &QTcpSocket::readyRead, this, &LocalServerConnection::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, &LocalServerConnection::finish);
    // Nothing raised here may reach the event loop: a failing session ends its connection.
    try {
        m_session = m_factory(m_socket->peerAddress());
        writeAndMaybeClose(m_session->greeting());
    } catch (...) {
        abort();
    }
}

void LocalServerConnection::abort()
{
    if (m_socket)
        m_socket->abort();
    finish();
}

void LocalServerConnection::onReadyRead()
{
    if (m_ended || !m_session)
        return;
    try {
        writeAndMaybeClose(m_session->receive(m_socket->readAll()));
    } catch (...) {
        abort();
    }
}

void LocalServerConnection::writeAndMaybeClose(const QByteArray &replies)
{
    if (!replies.isEmpty()) {
        m_socket->write(replies);
        // Out now, not at the next turn of the event loop: the client waits for it.
        m_socket->flush();
    }
    if (m_session && m_session->finished()) {
        // Closes once the replies are written; disconnected() then ends us.
        m_socket->disconnectFromHost();
        return;
    }
    m_idleTimer->start(m_idleTimeoutMs);
}

void LocalServerConnection::finish()
{
    if (m_ended)
        return;
    m_ended = true;
    if (m_session) {
        try {
            m_session->connectionClosed();
        } catch (...) {
        }
    }
    // Out of the socket's own signal before the socket goes.
    QMetaObject::invokeMethod(this, &LocalServerConnection::release, Qt::QueuedConnection);
}

void LocalServerConnection::release()
{
    // Socket and timer go on their own thread, then the thread may end.
    delete m_idleTimer;
    m_idleTimer = nullptr;
    delete m_socket;
    m_socket = nullptr;
    m_session.reset();
    emit ended();
}
