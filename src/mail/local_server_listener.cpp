/*
 * Accepts local server clients, each on a new thread with its own connection object, and refuses
 * clients above the limit with the busy reply. Each running pair is kept under a fresh id. When
 * its thread finishes, the listener's thread removes the pair, waits, deletes both and emits
 * connectionEnded. stop() closes the listener and ends every remaining pair itself.
 */
#include "local_server_listener.h"

#include <QTcpSocket>
#include <QThread>

#include <utility>

LocalServerListener::LocalServerListener(LocalServerConnection::SessionFactory factory, QByteArray busyReply,
                                         QObject *parent)
    : QTcpServer(parent)
    , m_factory(std::move(factory))
    , m_busyReply(std::move(busyReply))
{
}

LocalServerListener::~LocalServerListener()
{
    stop();
}

void LocalServerListener::setLimits(int maxConnections, int idleTimeoutMs)
{
    m_maxConnections = maxConnections;
    m_idleTimeoutMs = idleTimeoutMs;
}

void LocalServerListener::incomingConnection(qintptr descriptor)
{
    // With the default limit of 16, the 17th simultaneous client is refused.
    if (m_connections.size() >= m_maxConnections) {
        refuseBusy(descriptor);
        return;
    }
    auto *thread = new QThread;
    auto *connection = new LocalServerConnection(descriptor, m_factory, m_idleTimeoutMs);
    connection->moveToThread(thread);
    // Direct: ended() is emitted on the connection's thread after release(), and quitting there
    // stops that thread's event loop.
    connect(connection, &LocalServerConnection::ended, thread, &QThread::quit, Qt::DirectConnection);
    const quint64 id = ++m_lastId;
    // The id, not the pointers, goes to the listener's thread, where onThreadFinished looks it up.
    connect(thread, &QThread::finished, this, [this, id] { onThreadFinished(id); });
    connect(thread, &QThread::started, connection, &LocalServerConnection::start);
    m_connections.insert(id, {connection, thread});
    thread->start();
}

void LocalServerListener::refuseBusy(qintptr descriptor)
{
    // A few bytes to a fresh socket: written without waiting, gone when closed.
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    socket->write(m_busyReply);
    socket->disconnectFromHost();
}

void LocalServerListener::onThreadFinished(quint64 id)
{
    // A late report of a connection that stop() already ended finds nothing.
    const auto found = m_connections.constFind(id);
    if (found == m_connections.constEnd())
        return;
    const Running running = *found;
    m_connections.erase(found);
    endAndDelete(running);
    emit connectionEnded();
}

void LocalServerListener::endAndDelete(const Running &running)
{
    // finished() can arrive before the thread's run has returned, and a QThread that is still
    // running must not be deleted, so wait first.
    running.thread->wait();
    delete running.connection;
    delete running.thread;
}

void LocalServerListener::stop()
{
    close();
    const QHash<quint64, Running> connections = std::exchange(m_connections, {});
    for (const Running &running : connections)
        QMetaObject::invokeMethod(running.connection, &LocalServerConnection::abort, Qt::QueuedConnection);
    // The connections only read and write files and sockets: each ends soon.
    for (const Running &running : connections)
        endAndDelete(running);
}
