/*
 * Gives the simulator's tests the PC's end of the wire, either a raw pseudo-terminal or a loopback
 * TCP socket, both feeding received bytes into one shared buffer that bounded, event-pumping waits
 * inspect. Frame builders encode host-mode requests in the plain layout or the CRC layout with $AA
 * stuffing, and ParseAnswer decodes one answer at a time from the front of that buffer.
 * HostSession ties them together: it builds each frame with the first-frame bit and the toggle,
 * writes it, waits until a complete answer parses, and removes exactly that answer's bytes so
 * later ones stay queued.
 */
#include "sim_test_client.h"

#include "crc16.h"

#include <QCoreApplication>
#include <QTimer>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

bool WireClient::waitFor(const std::function<bool()> &done, int timeoutMs)
{
    // Sleeps only until the next event: the simulator's short chunk gaps
    // and the pty's reads keep their own pace.
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.start(timeoutMs);
    QTimer wake;
    // The 20 ms repeating timer gives processEvents an event to return on at least that often, so
    // the predicate is rechecked even when nothing arrives on the wire.
    wake.start(20);
    while (!done()) {
        if (!deadline.isActive())
            return done();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

bool WireClient::waitForBytes(qsizetype count, int timeoutMs)
{
    return waitFor([&] { return buffer.size() >= count; }, timeoutMs);
}

QByteArray WireClient::take(qsizetype count)
{
    const QByteArray out = buffer.left(count);
    buffer.remove(0, out.size());
    return out;
}

QByteArray WireClient::takeAll()
{
    const QByteArray out = buffer;
    buffer.clear();
    return out;
}

void WireClient::arrived(const QByteArray &bytes)
{
    buffer.append(bytes);
    ++reads;
}

PtyClient::PtyClient(const QString &path)
{
    // O_NONBLOCK keeps the notifier's read from blocking; if open fails, m_fd stays negative, no
    // notifier is made and isOpen() reports false.
    m_fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_fd < 0)
        return;
    termios raw{};
    ::tcgetattr(m_fd, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(m_fd, TCSANOW, &raw);
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
        // Each activation reads at most 4096 bytes; whatever is left keeps the descriptor
        // readable, so the notifier fires again. Results of zero or less are dropped.
        char chunk[4096];
        const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
        if (n > 0)
            arrived(QByteArray(chunk, n));
    });
}

PtyClient::~PtyClient()
{
    m_notifier.reset();
    if (m_fd >= 0)
        ::close(m_fd);
}

void PtyClient::write(const QByteArray &bytes)
{
    qsizetype done = 0;
    // Loops over partial writes; the first write returning 0 or an error ends the call with the
    // rest unsent and nothing reported.
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n <= 0)
            return;
        done += n;
    }
}

TcpClient::TcpClient(quint16 port)
{
    QObject::connect(&m_socket, &QTcpSocket::readyRead, this, [this] { arrived(m_socket.readAll()); });
    m_socket.connectToHost(QHostAddress::LocalHost, port);
    m_socket.waitForConnected(3000);
}

void TcpClient::write(const QByteArray &bytes)
{
    m_socket.write(bytes);
    m_socket.flush();
}

// --- frames ------------------------------------------------------------------

QByteArray PlainFrame(quint8 channel, bool command, const QByteArray &data)
{
    // Layout: channel, command flag 1 or 0, data length minus one, then the data; "G" on channel
    // 255 gives $FF $01 $00 'G'.
    QByteArray out;
    out.append(char(channel));
    out.append(char(command ? 1 : 0));
    out.append(char(data.size() - 1));
    out.append(data);
    return out;
}

QByteArray CrcFrame(quint8 channel, quint8 codeByte, const QByteArray &data)
{
    QByteArray body;
    body.append(char(channel));
    body.append(char(codeByte));
    body.append(char(data.size() - 1));
    body.append(data);
    const quint16 crc = Crc16OfBytes(body);
    body.append(char(crc & 0xFF));
    body.append(char(crc >> 8));
    // The $AA $AA header is not stuffed; each $AA in the body or the low-byte-first CRC is
    // followed by $00, so channel $AA goes out as $AA $00.
    QByteArray out("\xAA\xAA", 2);
    for (char c : body) {
        out.append(c);
        if (quint8(c) == 0xAA)
            out.append('\0');
    }
    return out;
}

std::optional<TestAnswer> ParseAnswer(const QByteArray &bytes, bool crc)
{
    TestAnswer answer;
    QByteArray body; // unstuffed
    qsizetype at = 0;
    if (crc) {
        if (bytes.size() < 4)
            return std::nullopt;
        if (!bytes.startsWith(QByteArray("\xAA\xAA", 2)))
            return std::nullopt;
        // $AA $55 after the header is a repeat request; a stuffed $AA inside a body is followed by
        // $00 instead, which tells the two apart.
        if (quint8(bytes[2]) == 0xAA && quint8(bytes[3]) == 0x55) {
            answer.repeatRequest = true;
            answer.wireBytes = 4;
            return answer;
        }
        at = 2;
    }
    // Returns false when the bytes run out, which becomes nullopt so the caller keeps waiting; in
    // CRC mode the byte after each $AA is skipped unchecked.
    auto next = [&](quint8 &b) {
        if (at >= bytes.size())
            return false;
        b = quint8(bytes[at++]);
        if (crc && b == 0xAA) {
            if (at >= bytes.size())
                return false;
            ++at; // the stuffed $00
        }
        body.append(char(b));
        return true;
    };
    quint8 b = 0;
    if (!next(b) || !next(b))
        return std::nullopt;
    answer.channel = quint8(body[0]);
    answer.codeByte = quint8(body[1]);
    const quint8 code = crc ? (answer.codeByte & 0x0F) : answer.codeByte;
    if (code >= 1 && code <= 5) {
        do {
            if (!next(b))
                return std::nullopt;
        } while (b != 0);
        answer.payload = body.mid(2, body.size() - 3);
    } else if (code >= 6 && code <= 8) {
        if (!next(b))
            return std::nullopt;
        // The length byte plus one, with bits 4-5 of the code byte adding a multiple of 256 in CRC
        // mode: code byte $17 and length byte $00 give 256 + 0 + 1 = 257 data bytes.
        const int n = (crc ? ((answer.codeByte & 0x30) << 4) : 0) + b + 1;
        for (int i = 0; i < n; ++i) {
            if (!next(b))
                return std::nullopt;
        }
        answer.payload = body.mid(3);
    }
    if (crc) {
        const QByteArray checked = body;
        quint8 lo = 0, hi = 0;
        if (!next(lo) || !next(hi))
            return std::nullopt;
        answer.crcOk = Crc16OfBytes(checked) == quint16(lo | (hi << 8));
    }
    answer.wireBytes = int(at);
    return answer;
}

QByteArray HostSession::frame(quint8 channel, bool command, const QByteArray &data)
{
    if (!m_crc)
        return m_lastFrame = PlainFrame(channel, command, data);
    // Bit 0 marks a command, $40 goes on the first frame only and clears the toggle, and $80
    // alternates after that, so successive commands get $41, $81, $01, $81.
    quint8 code = command ? 1 : 0;
    if (m_first) {
        code |= 0x40;
        m_first = false;
        m_toggle = false;
    }
    if (m_toggle)
        code |= 0x80;
    m_toggle = !m_toggle;
    return m_lastFrame = CrcFrame(channel, code, data);
}

std::optional<TestAnswer> HostSession::send(quint8 channel, bool command, const QByteArray &data, int timeoutMs)
{
    return writeAndWait(frame(channel, command, data), timeoutMs);
}

std::optional<TestAnswer> HostSession::writeAndWait(const QByteArray &bytes, int timeoutMs)
{
    m_wire.write(bytes);
    return waitAnswer(timeoutMs);
}

std::optional<TestAnswer> HostSession::waitAnswer(int timeoutMs)
{
    std::optional<TestAnswer> answer;
    // The whole buffer is reparsed on each wake until a complete answer sits at its front; on a
    // time-out nothing is removed.
    m_wire.waitFor([&] { return (answer = ParseAnswer(m_wire.buffer, m_crc)).has_value(); }, timeoutMs);
    if (answer)
        m_wire.take(answer->wireBytes);
    return answer;
}

QList<TestAnswer> HostSession::drain(int rounds)
{
    QList<TestAnswer> news;
    for (int round = 0; round < rounds; ++round) {
        // Each payload byte of the general poll is a channel number plus one; an empty payload or
        // no answer ends draining before the round limit.
        const auto poll = command(255, "G");
        if (!poll || poll->payload.isEmpty())
            break;
        for (char c : poll->payload) {
            const quint8 channel = quint8(quint8(c) - 1);
            for (;;) {
                const auto answer = command(channel, channel == 254 ? "G3" : "G");
                if (!answer || answer->code() == 0)
                    break;
                news.append(*answer);
                if (channel == 254)
                    break;
            }
        }
    }
    return news;
}
