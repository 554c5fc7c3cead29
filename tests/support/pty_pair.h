#pragma once

#include <QByteArray>
#include <QString>

// A pseudo-terminal pair in raw mode: the code under test opens the slave
// path as its serial device, the test plays the far end on the master.
// The waits turn the Qt event loop, so a port on this thread keeps
// reading and writing meanwhile; every wait has a time limit.
class PtyPair
{
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    bool isValid() const { return m_master >= 0; }
    QString slavePath() const { return m_slavePath; }
    int masterFd() const { return m_master; }

    // Links <programFolder>/dev/com<number> to the slave, so the port opens as
    // "COM<number>"; false when the link could not be made.
    bool linkAsComPort(const QString &programFolder, int number) const;
    // The same for any device path (the modem simulator's pseudo-terminal).
    static bool linkDeviceAsComPort(const QString &programFolder, int number, const QString &devicePath);

    // Writes all bytes to the master; false when the time ran out first.
    bool writeMaster(const QByteArray &bytes, int timeoutMs = 5000);
    // Reads until count bytes have come or the time ran out; returns what came.
    QByteArray readMaster(qsizetype count, int timeoutMs = 5000);
    // Takes what the master has now, without waiting.
    QByteArray readMasterAvailable();
    // Hangs up the far end: the slave sees the device go away.
    void closeMaster();

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
};
