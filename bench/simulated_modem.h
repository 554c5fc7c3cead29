#pragma once

// The modem simulator program on a pseudo-terminal, linked as COM1 of a
// program folder, for benchmarks that need a host-mode link polling.

#include "task.h"
#include "task_waits.h"

#include <QDir>
#include <QFile>
#include <QProcess>

class SimulatedModem
{
public:
    explicit SimulatedModem(QString programFolder)
        : m_folder(std::move(programFolder))
    {
    }
    ~SimulatedModem()
    {
        // Only the simulator this run started.
        m_simulator.kill();
        m_simulator.waitForFinished(3000);
    }
    SimulatedModem(const SimulatedModem &) = delete;
    SimulatedModem &operator=(const SimulatedModem &) = delete;

    // Starts the simulator and links its pseudo-terminal as COM1.
    Task<bool> start(StopToken stop)
    {
        m_simulator.start(QStringLiteral(MODEMSIM_PROGRAM), {QStringLiteral("--call"), QStringLiteral("SIM1")});
        SimulatedModem *self = this;
        co_await waitUntil(&m_simulator, &QProcess::readyReadStandardOutput,
                           [self] { return self->readSimulatorOutput(); }, 10000, stop);
        if (m_pty.isEmpty())
            co_return false;
        QDir(m_folder).mkpath(QStringLiteral("dev"));
        co_return QFile::link(m_pty, QDir(m_folder).filePath(QStringLiteral("dev/com1")));
    }

private:
    // True once the "station 1 <call> pty <path>" line and "ready" have come.
    bool readSimulatorOutput()
    {
        m_output += m_simulator.readAllStandardOutput();
        for (const QByteArray &line : m_output.split('\n')) {
            const QList<QByteArray> words = line.trimmed().split(' ');
            if (words.size() == 5 && words[0] == "station" && words[3] == "pty")
                m_pty = QString::fromLocal8Bit(words[4]);
        }
        return !m_pty.isEmpty() && m_output.contains("ready");
    }

    QString m_folder;
    QProcess m_simulator;
    QByteArray m_output;
    QString m_pty;
};
