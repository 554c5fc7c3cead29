#pragma once

#include "local_session.h"

#include <QHostAddress>
#include <QObject>

#include <functional>
#include <memory>

class QTcpSocket;
class QTimer;

// One client connection of a local server, living on a thread of its own:
// reads the socket, lets the session answer, writes its replies, and closes
// when the session has finished, the client leaves or stays silent too long.
class LocalServerConnection : public QObject
{
    Q_OBJECT

public:
    using SessionFactory = std::function<std::unique_ptr<LocalSession>(const QHostAddress &peer)>;

    LocalServerConnection(qintptr descriptor, SessionFactory factory, int idleTimeoutMs);
    ~LocalServerConnection() override;

    // Both run on the connection's thread (queue them to it). start() takes
    // over the socket and greets; abort() drops the connection at once.
    void start();
    void abort();

signals:
    // The connection is closed and the thread may end.
    void ended();

private:
    void onReadyRead();
    void writeAndMaybeClose(const QByteArray &replies);
    void finish();
    void release();

    qintptr m_descriptor;
    SessionFactory m_factory;
    int m_idleTimeoutMs;
    QTcpSocket *m_socket = nullptr;
    QTimer *m_idleTimer = nullptr;
    std::unique_ptr<LocalSession> m_session;
    bool m_ended = false;
};
