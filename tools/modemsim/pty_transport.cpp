#include "pty_transport.h"

#include "pseudo_terminal.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

PtyTransport::PtyTransport(QObject *parent)
    : SimTransport(parent)
{
}

PtyTransport::~PtyTransport()
{
    closeAll();
}

bool PtyTransport::open()
{
    closeAll();
    PseudoTerminal pair;
    if (!pair.open()) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    m_master = pair.master;
    m_slave = pair.slave;
    termios raw{};
    ::tcgetattr(m_slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(m_slave, TCSANOW, &raw);
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    m_slavePath = pair.slavePath;

    m_notifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &PtyTransport::readAvailable);
    watchCloses();
    return true;
}

// A real serial port forgets the exclusive claim (TIOCEXCL) of a program at
// its last close. This terminal lives on while the simulator holds it, so the
// claim of a killed program would shut out every later program of an
// ordinary user. A program that is alive clears its claim before it closes
// (Qt does), so a close while the claim stands means its maker is gone.
void PtyTransport::watchCloses()
{
    m_closeWatch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_closeWatch < 0)
        return;
    if (::inotify_add_watch(m_closeWatch, m_slavePath.toLocal8Bit().constData(), IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)
        < 0) {
        ::close(m_closeWatch);
        m_closeWatch = -1;
        return;
    }
    m_closeNotifier = std::make_unique<QSocketNotifier>(m_closeWatch, QSocketNotifier::Read);
    connect(m_closeNotifier.get(), &QSocketNotifier::activated, this, &PtyTransport::portClosed);
}

void PtyTransport::portClosed()
{
    alignas(inotify_event) char events[4096];
    while (::read(m_closeWatch, events, sizeof events) > 0) {
    }
    int exclusive = 0;
    if (::ioctl(m_slave, TIOCGEXCL, &exclusive) == 0 && exclusive)
        ::ioctl(m_slave, TIOCNXCL);
}

void PtyTransport::write(const QByteArray &bytes)
{
    if (m_master < 0)
        return;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            // The PC is not reading; a real modem would lose the bytes too.
            return;
        } else {
            return;
        }
    }
}

void PtyTransport::readAvailable()
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n > 0) {
            emit received(QByteArray(buffer, n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return; // EAGAIN: all read; anything else: nothing to read now
    }
}

void PtyTransport::closeAll()
{
    m_closeNotifier.reset();
    if (m_closeWatch >= 0)
        ::close(m_closeWatch);
    m_closeWatch = -1;
    m_notifier.reset();
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
    m_master = m_slave = -1;
}
