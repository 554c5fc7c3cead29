#include "local_server_connection.h"

#include "connection_turns.h"
#include "login_throttle.h"

#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

// What a client may have waiting unread: beyond it TCP holds the rest back,
// so a client that floods a held connection costs no memory.
constexpr qint64 kReadBufferBytes = 64 * 1024;
// The replies made in one turn, and how much of them may wait in the socket
// before more are made: the kernel's send buffer holds what is ahead.
constexpr qsizetype kReplyPieceBytes = 64 * 1024;
constexpr qint64 kWriteAheadBytes = 64 * 1024;

} // namespace

LocalServerConnection::LocalServerConnection(qintptr descriptor, QHostAddress peer, SessionFactory factory,
                                             const ConnectionLimits &limits, ConnectionTurns &turns,
                                             LoginThrottle *throttle, QObject *parent)
    : QObject(parent)
    , m_descriptor(descriptor)
    , m_peer(std::move(peer))
    , m_factory(std::move(factory))
    , m_limits(limits)
    , m_turns(turns)
    , m_throttle(throttle)
{
}

LocalServerConnection::~LocalServerConnection()
{
    m_turns.withdraw(this);
    // The socket goes first, telling nobody here that it closes.
    if (m_socket) {
        m_socket->disconnect(this);
        delete m_socket;
    }
}

void LocalServerConnection::start()
{
    m_socket = new QTcpSocket(this);
    if (!m_socket->setSocketDescriptor(m_descriptor)) {
        finish();
        return;
    }
    m_socket->setReadBufferSize(kReadBufferBytes);
    const auto singleShot = [this] {
        auto *timer = new QTimer(this);
        timer->setSingleShot(true);
        return timer;
    };
    m_idleTimer = singleShot();
    m_loginTimer = singleShot();
    m_answerTimer = singleShot();
    m_loginTurnTimer = singleShot();
    connect(m_idleTimer, &QTimer::timeout, this, &LocalServerConnection::abort);
    connect(m_loginTimer, &QTimer::timeout, this, &LocalServerConnection::abort);
    connect(m_answerTimer, &QTimer::timeout, this, &LocalServerConnection::answerHeldReplies);
    connect(m_loginTurnTimer, &QTimer::timeout, this, &LocalServerConnection::takeLoginTurn);
    connect(m_socket, &QTcpSocket::readyRead, this, &LocalServerConnection::askForTurn);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &LocalServerConnection::askForTurn);
    connect(m_socket, &QTcpSocket::disconnected, this, &LocalServerConnection::finish);
    // Nothing raised here may reach the event loop: a failing session ends its connection.
    try {
        m_session = m_factory(m_peer);
        m_session->setLoginGuard(this);
        m_session->setWakeUp([this] { askForTurn(); });
        if (m_session->loginRequired())
            m_loginTimer->start(m_limits.loginTimeoutMs);
        m_idleTimer->start(m_limits.idleTimeoutMs);
        deliver(m_session->greeting());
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

void LocalServerConnection::askForTurn()
{
    if (!m_ended)
        m_turns.ask(this);
}

bool LocalServerConnection::servePiece()
{
    if (m_ended || !m_session || m_session->inputHeld() || m_session->awaitingAnswer())
        return false;
    try {
        // The socket reports bytes written when it has room again.
        if (m_socket->bytesToWrite() >= kWriteAheadBytes)
            return false;
        // Input is read only when everything before it is answered: a client
        // that asks for the whole maildrop at once gets it a piece at a time.
        if (!m_session->hasWork()) {
            if (m_socket->bytesAvailable() <= 0)
                return false; // until readyRead
            m_session->feed(m_socket->readAll());
        }
        if (!deliver(m_session->produce(kReplyPieceBytes)))
            return false;
        return m_session->hasWork() || m_socket->bytesAvailable() > 0;
    } catch (...) {
        abort();
        return false;
    }
}

bool LocalServerConnection::deliver(const QByteArray &replies)
{
    // Bytes that complete no command keep nobody's slot.
    if (m_session->completedInputs() != m_completedSeen) {
        m_completedSeen = m_session->completedInputs();
        m_idleTimer->start(m_limits.idleTimeoutMs);
    }
    if (m_session->loggedIn())
        m_loginTimer->stop();
    if (m_session->loginWaiting()) {
        write(replies);
        waitForLoginTurn();
        return false;
    }
    if (m_session->inputHeld()) {
        m_heldReplies += replies;
        startUntil(m_answerTimer, m_answerAtMs);
        return false;
    }
    write(replies);
    if (m_session->finished()) {
        // Closes once the replies are written; disconnected() then ends us.
        m_socket->disconnectFromHost();
        return false;
    }
    return true;
}

void LocalServerConnection::answerHeldReplies()
{
    if (m_ended)
        return;
    if (nowMs() < m_answerAtMs) {
        startUntil(m_answerTimer, m_answerAtMs);
        return;
    }
    try {
        write(std::exchange(m_heldReplies, {}));
        if (m_session->finished() || m_session->failedLogins() >= LoginThrottle::kMaxFailuresPerConnection) {
            m_socket->disconnectFromHost();
            return;
        }
        // First what the session still holds, then what waited in the socket.
        m_session->releaseInput();
        askForTurn();
    } catch (...) {
        abort();
    }
}

void LocalServerConnection::waitForLoginTurn()
{
    startUntil(m_loginTurnTimer, m_throttle ? m_throttle->turnAt(m_peer) : nowMs());
}

void LocalServerConnection::takeLoginTurn()
{
    if (m_ended)
        return;
    try {
        // Another connection of the host may have had the turn first.
        if (!mayCheckLogin()) {
            waitForLoginTurn();
            return;
        }
        if (deliver(m_session->takeLoginTurn()))
            askForTurn();
    } catch (...) {
        abort();
    }
}

qint64 LocalServerConnection::nowMs() const
{
    return m_throttle ? m_throttle->nowMs() : Clock::system().monotonicMs();
}

void LocalServerConnection::startUntil(QTimer *timer, qint64 atMs) const
{
    // The time is checked again when the timer fires: a clock of its own may
    // run differently from the timer's.
    constexpr qint64 kLongestWaitMs = 60 * 60 * 1000;
    timer->start(static_cast<int>(std::clamp<qint64>(atMs - nowMs(), 0, kLongestWaitMs)));
}

void LocalServerConnection::write(const QByteArray &replies)
{
    if (replies.isEmpty() || m_ended)
        return;
    m_socket->write(replies);
    // Out now, not at the next turn of the event loop: the client waits for it.
    m_socket->flush();
}

bool LocalServerConnection::mayCheckLogin()
{
    return !m_throttle || m_throttle->turnAt(m_peer) <= m_throttle->nowMs();
}

LoginGuard::FailureNote LocalServerConnection::loginFailed()
{
    if (!m_throttle) {
        m_answerAtMs = nowMs();
        return FailureNote::Entry;
    }
    const LoginThrottle::Verdict verdict = m_throttle->judged(m_peer, false);
    m_answerAtMs = verdict.answerAtMs;
    return verdict.note;
}

void LocalServerConnection::loginSucceeded()
{
    if (m_throttle)
        m_throttle->judged(m_peer, true);
}

QString LocalServerConnection::peerText() const
{
    return LoginThrottle::hostOf(m_peer).toString();
}

void LocalServerConnection::finish()
{
    if (m_ended)
        return;
    m_ended = true;
    m_turns.withdraw(this);
    for (QTimer *timer : {m_idleTimer, m_loginTimer, m_answerTimer, m_loginTurnTimer}) {
        if (timer)
            timer->stop();
    }
    if (m_session) {
        try {
            m_session->connectionClosed();
        } catch (...) {
        }
    }
    // Out of the socket's own signal before the owner deletes us.
    QMetaObject::invokeMethod(this, &LocalServerConnection::release, Qt::QueuedConnection);
}

void LocalServerConnection::release()
{
    m_session.reset();
    emit ended();
}
