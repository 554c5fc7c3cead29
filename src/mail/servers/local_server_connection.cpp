#include "local_server_connection.h"

#include "login_throttle.h"

#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <chrono>

namespace {

// What a client may have waiting unread: beyond it TCP holds the rest back,
// so a client that floods a held connection costs no memory.
constexpr qint64 kReadBufferBytes = 64 * 1024;

qint64 monotonicMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

LocalServerConnection::LocalServerConnection(qintptr descriptor, QHostAddress peer, SessionFactory factory,
                                             const ConnectionLimits &limits, LoginThrottle *throttle)
    : m_descriptor(descriptor)
    , m_peer(std::move(peer))
    , m_factory(std::move(factory))
    , m_limits(limits)
    , m_throttle(throttle)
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
    m_socket->setReadBufferSize(kReadBufferBytes);
    const auto singleShot = [this] {
        auto *timer = new QTimer(this);
        timer->setSingleShot(true);
        return timer;
    };
    m_idleTimer = singleShot();
    m_loginTimer = singleShot();
    m_answerTimer = singleShot();
    connect(m_idleTimer, &QTimer::timeout, this, &LocalServerConnection::abort);
    connect(m_loginTimer, &QTimer::timeout, this, &LocalServerConnection::abort);
    connect(m_answerTimer, &QTimer::timeout, this, &LocalServerConnection::answerHeldReplies);
    connect(m_socket, &QTcpSocket::readyRead, this, &LocalServerConnection::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, &LocalServerConnection::finish);
    // Nothing raised here may reach the event loop: a failing session ends its connection.
    try {
        m_session = m_factory(m_peer);
        m_session->setLoginGuard(this);
        if (m_session->loginRequired())
            m_loginTimer->start(m_limits.loginTimeoutMs);
        m_idleTimer->start(m_limits.idleTimeoutMs);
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
    // While a failed login waits for its answer the client's bytes stay unread.
    if (m_ended || !m_session || m_answerTimer->isActive())
        return;
    try {
        takeInput(m_socket->readAll());
    } catch (...) {
        abort();
    }
}

void LocalServerConnection::takeInput(QByteArrayView bytes)
{
    const qint64 completedBefore = m_session->completedInputs();
    const QByteArray replies = m_session->receive(bytes);
    // Bytes that complete no command keep nobody's slot.
    if (m_session->completedInputs() != completedBefore)
        m_idleTimer->start(m_limits.idleTimeoutMs);
    if (m_session->loggedIn())
        m_loginTimer->stop();
    if (m_session->inputHeld()) {
        m_heldReplies += replies;
        m_answerTimer->start(static_cast<int>(std::max<qint64>(0, m_answerAtMs - monotonicMs())));
        return;
    }
    writeAndMaybeClose(replies);
}

void LocalServerConnection::answerHeldReplies()
{
    if (m_ended)
        return;
    try {
        const QByteArray replies = std::exchange(m_heldReplies, {});
        if (m_session->failedLogins() >= LoginThrottle::kMaxFailuresPerConnection) {
            m_socket->write(replies);
            m_socket->disconnectFromHost();
            return;
        }
        writeAndMaybeClose(replies);
        if (m_session->finished())
            return;
        // First what the session still holds, then what waited in the socket.
        m_session->releaseInput();
        takeInput({});
        if (!m_session->inputHeld() && !m_session->finished() && m_socket->bytesAvailable() > 0)
            takeInput(m_socket->readAll());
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
    }
}

LoginGuard::FailureNote LocalServerConnection::loginFailed()
{
    const qint64 now = monotonicMs();
    if (!m_throttle) {
        m_answerAtMs = now;
        return FailureNote::Entry;
    }
    const LoginThrottle::Verdict verdict = m_throttle->failed(m_peer, now);
    m_answerAtMs = verdict.answerAtMs;
    return verdict.note;
}

void LocalServerConnection::loginSucceeded()
{
    if (m_throttle)
        m_throttle->succeeded(m_peer);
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
    if (m_answerTimer)
        m_answerTimer->stop();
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
    // Socket and timers go on their own thread, then the thread may end.
    delete m_idleTimer;
    m_idleTimer = nullptr;
    delete m_loginTimer;
    m_loginTimer = nullptr;
    delete m_answerTimer;
    m_answerTimer = nullptr;
    m_session.reset();
    delete m_socket;
    m_socket = nullptr;
    emit ended();
}
