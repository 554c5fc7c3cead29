#pragma once

// What the benchmark programs share: a line of output, and running the
// benchmark's sequence on the event loop to its end.

#include "task_runner.h"

#include <QCoreApplication>
#include <QString>

#include <cstdio>
#include <memory>

inline void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// Runs bench->run(stop) on the application's event loop until it ends; the
// exit code is 0 when bench->ok() says the run went through. The benchmark
// goes while the application still exists.
template <typename Bench>
int runBench(std::unique_ptr<Bench> bench)
{
    TaskRunner runner;
    runner.start([&bench](StopToken stop) { return bench->run(std::move(stop)); },
                 [](std::exception_ptr error) {
                     if (error)
                         say(QStringLiteral("failed: %1").arg(describeException(error)));
                     QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
                 });
    QCoreApplication::exec();
    const bool ok = bench->ok();
    bench.reset();
    return ok ? 0 : 1;
}
