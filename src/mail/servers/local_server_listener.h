#pragma once

#include "local_server_connection.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QTcpServer>

class ConnectionTurns;
class LoginThrottle;

// The listening socket of one local server. Each accepted connection gets a
// session from the factory and is served on this (the main) thread; above
// the connection limit, in all, from the client's address or, for a client
// that isn't on this machine, of all other hosts together, a client gets the
// busy reply and is closed. So the user's e-mail program always finds a slot.
class LocalServerListener : public QTcpServer
{
    Q_OBJECT

public:
    // turns and throttle (may be null) outlive the listener.
    LocalServerListener(LocalServerConnection::SessionFactory factory, QByteArray busyReply, ConnectionTurns &turns,
                        LoginThrottle *throttle = nullptr, QObject *parent = nullptr);
    ~LocalServerListener() override;

    void setLimits(const ConnectionLimits &limits);
    const ConnectionLimits &limits() const { return m_limits; }
    // Stops listening and ends every connection: each session learns it
    // before this returns.
    void stop();
    int connectionCount() const { return static_cast<int>(m_connections.size()); }
    int connectionCount(const QHostAddress &peer) const;

signals:
    void connectionEnded();

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void refuseBusy(qintptr descriptor);
    void onEnded(quint64 id);

    struct Running
    {
        LocalServerConnection *connection = nullptr; // a child of the listener
        QHostAddress host;
        bool otherHost = false; // not this machine
    };
    bool hasRoomFor(const QHostAddress &host, bool otherHost) const;
    void forgetHost(const QHostAddress &host);

    LocalServerConnection::SessionFactory m_factory;
    QByteArray m_busyReply;
    ConnectionTurns &m_turns;
    LoginThrottle *m_throttle;
    ConnectionLimits m_limits;
    // By a number never used twice, so a late report can't hit a newer connection.
    QHash<quint64, Running> m_connections;
    QHash<QHostAddress, int> m_perHost;
    int m_otherHostsCount = 0;
    quint64 m_lastId = 0;
};
