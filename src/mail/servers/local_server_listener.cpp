/*
 * Accepts the clients of one local server, refusing with the busy reply any that would pass the
 * total, per-host or other-hosts limit. Each admitted connection is counted under its host and
 * kept under a fresh id until its ended() signal arrives, which undoes those counts and deletes it
 * later. stop() clears all counts at once and aborts every connection.
 */
#include "local_server_listener.h"

#include "login_throttle.h"

#include <QTcpSocket>

#include <sys/socket.h>

#include <utility>

namespace {

constexpr int kListenBacklog = 1024;

// The client's host, read from the accepted socket before anything is spent on it.
QHostAddress peerHostOf(qintptr descriptor)
{
    // When the peer can't be read, the null address is returned, so all such clients count
    // together under it.
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(static_cast<int>(descriptor), reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return {};
    return LoginThrottle::hostOf(QHostAddress(reinterpret_cast<const sockaddr *>(&address)));
}

} // namespace

LocalServerListener::LocalServerListener(LocalServerConnection::SessionFactory factory, QByteArray busyReply,
                                         ConnectionTurns &turns, LoginThrottle *throttle, QObject *parent)
    : QTcpServer(parent)
    , m_factory(std::move(factory))
    , m_busyReply(std::move(busyReply))
    , m_turns(turns)
    , m_throttle(throttle)
{
    // A flood of connections must not fill the queue of accepted ones, or the
    // user's own connection waits in the kernel for seconds.
    setListenBacklogSize(kListenBacklog);
}

LocalServerListener::~LocalServerListener()
{
    stop();
}

void LocalServerListener::setLimits(const ConnectionLimits &limits)
{
    m_limits = limits;
}

int LocalServerListener::connectionCount(const QHostAddress &peer) const
{
    return m_perHost.value(LoginThrottle::hostOf(peer));
}

void LocalServerListener::incomingConnection(qintptr descriptor)
{
    const QHostAddress host = peerHostOf(descriptor);
    // Without a throttle, only loopback peers count as this machine.
    const bool otherHost = !(m_throttle ? m_throttle->isSameMachine(host) : LoginThrottle::onLoopback(host));
    // With the default limits (64, 8 per host, 8 kept), other hosts share 56 slots: the 57th LAN
    // client is refused while this machine may still connect.
    if (!hasRoomFor(host, otherHost)) {
        refuseBusy(descriptor);
        return;
    }
    auto *connection = new LocalServerConnection(descriptor, host, m_factory, m_limits, m_turns, m_throttle, this);
    // Pre-incremented, so ids start at 1 and are never reused.
    const quint64 id = ++m_lastId;
    connect(connection, &LocalServerConnection::ended, this, [this, id] { onEnded(id); });
    m_connections.insert(id, {connection, host, otherHost});
    ++m_perHost[host];
    m_otherHostsCount += otherHost;
    // Registered before start(): a connection that fails at once reports ended() later from the
    // event loop, and onEnded finds its entry.
    connection->start();
}

bool LocalServerListener::hasRoomFor(const QHostAddress &host, bool otherHost) const
{
    if (m_connections.size() >= m_limits.maxConnections || m_perHost.value(host) >= m_limits.maxPerAddress)
        return false;
    return !otherHost || m_otherHostsCount < m_limits.maxConnections - m_limits.keptForThisMachine;
}

void LocalServerListener::refuseBusy(qintptr descriptor)
{
    // A few bytes to a fresh socket: written without waiting, gone when closed.
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    // The socket deletes itself once closed; when it never took the descriptor, it is deleted at
    // once.
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    socket->write(m_busyReply);
    socket->disconnectFromHost();
}

void LocalServerListener::onEnded(quint64 id)
{
    const auto found = m_connections.constFind(id);
    // An id already cleared by stop() is ignored.
    if (found == m_connections.constEnd())
        return;
    const Running running = *found;
    m_connections.erase(found);
    forgetHost(running.host);
    m_otherHostsCount -= running.otherHost;
    // deleteLater, as this runs inside the connection's own signal.
    running.connection->deleteLater();
    emit connectionEnded();
}

void LocalServerListener::forgetHost(const QHostAddress &host)
{
    const auto found = m_perHost.find(host);
    // A host is dropped at zero, and value() gives 0 for a missing one.
    if (found != m_perHost.end() && --found.value() <= 0)
        m_perHost.erase(found);
}

void LocalServerListener::stop()
{
    close();
    const QHash<quint64, Running> connections = std::exchange(m_connections, {});
    m_perHost.clear();
    m_otherHostsCount = 0;
    for (const Running &running : connections) {
        // Cut first, so abort()'s later ended() can't reach onEnded.
        running.connection->disconnect(this);
        running.connection->abort();
        running.connection->deleteLater();
    }
}
