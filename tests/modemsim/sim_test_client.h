#pragma once

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QTcpSocket>

#include <functional>
#include <memory>
#include <optional>

// The PC's end of the wire in the simulator's tests: bytes in, bytes out, and
// bounded waits for what comes back.
class WireClient : public QObject
{
public:
    virtual void write(const QByteArray &bytes) = 0;

    QByteArray buffer;
    int reads = 0; // how many pieces arrived

    // Processes events until the predicate holds or the time is up.
    bool waitFor(const std::function<bool()> &done, int timeoutMs = 3000);
    bool waitForBytes(qsizetype count, int timeoutMs = 3000);
    QByteArray take(qsizetype count);
    QByteArray takeAll();

protected:
    void arrived(const QByteArray &bytes);
};

// Opens the slave side of the simulator's pseudo-terminal in raw mode.
class PtyClient : public WireClient
{
public:
    explicit PtyClient(const QString &path);
    ~PtyClient() override;
    bool isOpen() const { return m_fd >= 0; }
    void write(const QByteArray &bytes) override;

private:
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

// A raw TCP connection: the test does its own telnet escaping.
class TcpClient : public WireClient
{
public:
    explicit TcpClient(quint16 port);
    bool isConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    void write(const QByteArray &bytes) override;

private:
    QTcpSocket m_socket;
};

// Hand-built host-mode frames and answers, as the PC's side sees them.
struct TestAnswer
{
    bool repeatRequest = false;
    bool crcOk = true;
    quint8 channel = 0;
    quint8 codeByte = 0;
    QByteArray payload;
    int wireBytes = 0;
    quint8 code() const { return codeByte & 0x0F; }
};

QByteArray PlainFrame(quint8 channel, bool command, const QByteArray &data);
QByteArray CrcFrame(quint8 channel, quint8 codeByte, const QByteArray &data);
// One complete answer from the front of the bytes, or nothing yet.
std::optional<TestAnswer> ParseAnswer(const QByteArray &bytes, bool crc);

// Talks host mode over a wire client: builds frames with the first-frame bit
// and the toggle like the PC does, and waits for each answer.
class HostSession
{
public:
    HostSession(WireClient &wire, bool crc) : m_wire(wire), m_crc(crc) {}

    QByteArray frame(quint8 channel, bool command, const QByteArray &data);
    // Writes a frame and waits for one answer; nothing on a time-out.
    std::optional<TestAnswer> send(quint8 channel, bool command, const QByteArray &data, int timeoutMs = 3000);
    std::optional<TestAnswer> command(quint8 channel, const QByteArray &text, int timeoutMs = 3000)
    {
        return send(channel, true, text, timeoutMs);
    }
    std::optional<TestAnswer> writeAndWait(const QByteArray &bytes, int timeoutMs = 3000);
    std::optional<TestAnswer> waitAnswer(int timeoutMs = 3000);
    const QByteArray &lastFrame() const { return m_lastFrame; }

    // Polls the general poll and every channel it names until nothing is
    // left; returns the answers with news (codes other than 0), in order.
    QList<TestAnswer> drain(int rounds = 200);

private:
    WireClient &m_wire;
    bool m_crc;
    bool m_first = true;
    bool m_toggle = false;
    QByteArray m_lastFrame;
};
