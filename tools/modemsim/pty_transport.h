#pragma once

#include "sim_transport.h"

#include <QSocketNotifier>

#include <memory>

// A pseudo-terminal in raw mode. The simulator holds the master; the PC opens
// the slave path like a serial device. The simulator keeps a slave descriptor
// of its own open, so the terminal keeps its settings and the master does not
// see a hang-up each time the PC closes its port. Like a real port it drops a
// program's exclusive claim when that program is gone.
class PtyTransport : public SimTransport
{
    Q_OBJECT

public:
    explicit PtyTransport(QObject *parent = nullptr);
    ~PtyTransport() override;

    // False when no pseudo-terminal could be had; error() tells why.
    bool open();
    QString error() const { return m_error; }
    QString slavePath() const { return m_slavePath; }

    void write(const QByteArray &bytes) override;
    QString address() const override { return QStringLiteral("pty ") + m_slavePath; }

private:
    void readAvailable();
    void watchCloses();
    void portClosed();
    void closeAll();

    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
    QString m_error;
    std::unique_ptr<QSocketNotifier> m_notifier;
    int m_closeWatch = -1; // inotify on the slave path
    std::unique_ptr<QSocketNotifier> m_closeNotifier;
};
