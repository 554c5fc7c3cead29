#pragma once

#include "local_session.h"

#include <QHostAddress>
#include <QObject>

#include <functional>
#include <memory>

class LoginThrottle;
class QTcpSocket;
class QTimer;

// What a local server allows its clients.
struct ConnectionLimits
{
    int maxConnections = 64;
    // One host can't take every slot, the user's e-mail program's included.
    int maxPerAddress = 8;
    // RFC 1939's autologout: a client that completes no command this long is dropped.
    int idleTimeoutMs = 10 * 60 * 1000;
    // A client that owes a login and hasn't logged in by then is dropped.
    int loginTimeoutMs = 60 * 1000;
};

// One client connection of a local server, living on a thread of its own:
// reads the socket, lets the session answer, writes its replies, and closes
// when the session has finished, the client leaves, completes no command for
// too long or owes a login too long. A failed login is answered when the
// throttle says, and the connection closes after a few of them.
class LocalServerConnection : public QObject, private LoginGuard
{
    Q_OBJECT

public:
    using SessionFactory = std::function<std::unique_ptr<LocalSession>(const QHostAddress &peer)>;

    // throttle (may be null) outlives the connection.
    LocalServerConnection(qintptr descriptor, QHostAddress peer, SessionFactory factory,
                          const ConnectionLimits &limits, LoginThrottle *throttle);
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
    void takeInput(QByteArrayView bytes);
    void answerHeldReplies();
    void writeAndMaybeClose(const QByteArray &replies);
    void finish();
    void release();

    FailureNote loginFailed() override;
    void loginSucceeded() override;
    QString peerText() const override;

    qintptr m_descriptor;
    QHostAddress m_peer;
    SessionFactory m_factory;
    ConnectionLimits m_limits;
    LoginThrottle *m_throttle;
    QTcpSocket *m_socket = nullptr;
    QTimer *m_idleTimer = nullptr;
    QTimer *m_loginTimer = nullptr;
    QTimer *m_answerTimer = nullptr;
    std::unique_ptr<LocalSession> m_session;
    // The replies to a failed login, until its answer is due.
    QByteArray m_heldReplies;
    qint64 m_answerAtMs = 0;
    bool m_ended = false;
};
