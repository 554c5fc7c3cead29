/*
 * Runs python3 -c with a script as a child process, feeding the input on stdin and taking stdout
 * as the result. runPythonServing makes the same call on a thread of its own, so the calling
 * thread's event loop keeps serving the sockets the script connects to.
 */
#include "python_runner.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

std::optional<QByteArray> runPython(const QString &script, const QByteArray &input, QString *error, int timeoutMs)
{
    const auto fail = [error](const QString &text) -> std::optional<QByteArray> {
        if (error)
            *error = text;
        return std::nullopt;
    };
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        return fail(QStringLiteral("python3 not found"));
    QProcess process;
    process.start(python, {QStringLiteral("-c"), script});
    if (!process.waitForStarted(timeoutMs))
        return fail(QStringLiteral("python3 did not start"));
    process.write(input);
    // Closing stdin gives the script end of file, so a script that reads all of its input can
    // finish.
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return fail(QStringLiteral("python3 timed out"));
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return fail(QStringLiteral("python3 failed: ") + QString::fromUtf8(process.readAllStandardError()));
    return process.readAllStandardOutput();
}

std::optional<QByteArray> runPythonServing(const QString &script, const QByteArray &input, QString *error,
                                           int timeoutMs)
{
    std::optional<QByteArray> result;
    QString reason;
    std::atomic<bool> done{false};
    std::unique_ptr<QThread> thread(QThread::create([&] {
        result = runPython(script, input, &reason, timeoutMs);
        done = true;
    }));
    thread->start();
    // The script's own time limit ends it; the margin covers the start of python3.
    const bool ended = QTest::qWaitFor([&] { return done.load(); }, timeoutMs + 10000);
    // wait() has no limit of its own; runPython's own waits bound how long the thread runs, and
    // reason is read only after the thread has ended.
    thread->wait();
    if (!ended && reason.isEmpty())
        reason = QStringLiteral("python3 outlasted its time limit");
    // *error is overwritten even on success, with an empty text then.
    if (error)
        *error = reason;
    return result;
}
