#pragma once

#include "local_session.h"

#include <QHostAddress>
#include <QObject>

#include <functional>
#include <memory>

class ConnectionTurns;
class LoginThrottle;
class QTcpSocket;
class QTimer;

// What a local server allows its clients.
struct ConnectionLimits
{
    int maxConnections = 64;
    // One host can't take every slot, the user's e-mail program's included.
    int maxPerAddress = 8;
    // Slots that only this machine's own clients (the user's e-mail
    // program) may take: all other hosts together get the rest.
    int keptForThisMachine = 8;
    // RFC 1939's autologout: a client that completes no command this long is dropped.
    int idleTimeoutMs = 10 * 60 * 1000;
    // A client that owes a login and hasn't logged in by then is dropped.
    int loginTimeoutMs = 60 * 1000;
};

// One client connection of a local server, served on the main thread
// beside the poll tick: reads the socket, lets the session answer a piece at
// a time in its turns (ConnectionTurns) as the socket takes the replies
// (bytesWritten), and closes when the session has finished, the client
// leaves, completes no command for too long or owes a login too long. A
// login is checked at its host's turn and a failed one answered when the
// throttle says; the connection closes after a few of them. A client that
// reads slowly holds back its own replies, not the program's memory.
class LocalServerConnection : public QObject, private LoginGuard
{
    Q_OBJECT

public:
    using SessionFactory = std::function<std::unique_ptr<LocalSession>(const QHostAddress &peer)>;

    // turns and throttle (may be null) outlive the connection.
    LocalServerConnection(qintptr descriptor, QHostAddress peer, SessionFactory factory,
                          const ConnectionLimits &limits, ConnectionTurns &turns, LoginThrottle *throttle,
                          QObject *parent = nullptr);
    ~LocalServerConnection() override;

    // Takes over the socket and greets.
    void start();
    // Drops the connection at once; the session learns it before this returns.
    void abort();
    // Its turn: one piece of work (input taken, replies made and written);
    // true when it has more to do now.
    bool servePiece();

signals:
    // The connection is closed (emitted from the event loop, never from
    // within abort()); the owner may delete it.
    void ended();

private:
    void askForTurn();
    bool deliver(const QByteArray &replies);
    void answerHeldReplies();
    // A login waits for the host's turn: checked when it comes.
    void waitForLoginTurn();
    void takeLoginTurn();
    qint64 nowMs() const;
    // Starts a timer for the time `atMs` on nowMs()'s scale.
    void startUntil(QTimer *timer, qint64 atMs) const;
    void write(const QByteArray &replies);
    void finish();
    void release();

    bool mayCheckLogin() override;
    FailureNote loginFailed() override;
    void loginSucceeded() override;
    QString peerText() const override;

    qintptr m_descriptor;
    QHostAddress m_peer;
    SessionFactory m_factory;
    ConnectionLimits m_limits;
    ConnectionTurns &m_turns;
    LoginThrottle *m_throttle;
    QTcpSocket *m_socket = nullptr;
    QTimer *m_idleTimer = nullptr;
    QTimer *m_loginTimer = nullptr;
    QTimer *m_answerTimer = nullptr;
    QTimer *m_loginTurnTimer = nullptr;
    std::unique_ptr<LocalSession> m_session;
    qint64 m_completedSeen = 0;
    // The replies to a failed login, until its answer is due.
    QByteArray m_heldReplies;
    qint64 m_answerAtMs = 0;
    bool m_ended = false;
};
