#pragma once

#include "local_server_connection.h"

#include <QByteArray>
#include <QHash>
#include <QTcpServer>

class QThread;

// The listening socket of one local server. Each accepted connection gets a
// thread of its own with a session from the factory; above the connection
// limit a client gets the busy reply and is closed.
class LocalServerListener : public QTcpServer
{
    Q_OBJECT

public:
    static constexpr int kDefaultMaxConnections = 16;
    // RFC 1939's autologout: a client silent this long is dropped.
    static constexpr int kDefaultIdleTimeoutMs = 10 * 60 * 1000;

    LocalServerListener(LocalServerConnection::SessionFactory factory, QByteArray busyReply,
                        QObject *parent = nullptr);
    ~LocalServerListener() override;

    void setLimits(int maxConnections, int idleTimeoutMs);
    // Stops listening and ends every connection, waiting until their threads are gone.
    void stop();
    int connectionCount() const { return static_cast<int>(m_connections.size()); }

signals:
    void connectionEnded();

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void refuseBusy(qintptr descriptor);
    void onThreadFinished(quint64 id);

    struct Running
    {
        LocalServerConnection *connection = nullptr;
        QThread *thread = nullptr;
    };
    static void endAndDelete(const Running &running);

    LocalServerConnection::SessionFactory m_factory;
    QByteArray m_busyReply;
    int m_maxConnections = kDefaultMaxConnections;
    int m_idleTimeoutMs = kDefaultIdleTimeoutMs;
    // By a number never used twice, so a late report can't hit a newer connection.
    QHash<quint64, Running> m_connections;
    quint64 m_lastId = 0;
};
