/*
 * Tests for Task coroutines run by a TaskRunner, which suspend in delayMs, waitUntil and waitFor.
 * They check that start() runs up to the first wait and that later resumptions come from the event
 * loop. requestStop() ends the pending wait and every later one as cancelled, even when called
 * from another thread. Destroying or restarting a runner destroys the frames without resuming
 * them. An exception reaches the done handler, or the message log when there is none, and nested
 * tasks pass on values and rethrow where awaited.
 */
#include "task.h"
#include "task_runner.h"
#include "task_waits.h"

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace {

// Supplies the signals the waits listen to; Q_OBJECT needs the moc output included at the end of
// the file.
class Emitter : public QObject
{
    Q_OBJECT
signals:
    void answer(const QByteArray &text);
    void ping();
};

// Counts its own destruction: proves that a coroutine frame was destroyed.
struct DestroyMarker
{
    int *count;
    ~DestroyMarker() { ++*count; }
};

// Each event-loop wait is bounded by this, so a hung task fails the test instead of blocking it.
constexpr int kLimitMs = 5000;

struct Outcome
{
    bool done = false;
    std::exception_ptr error;
};

// The handler keeps a reference; every test declares its Outcome before the runner, so the Outcome
// outlives the runner.
TaskDoneHandler recordInto(Outcome &outcome)
{
    return [&outcome](std::exception_ptr e) {
        outcome.done = true;
        outcome.error = e;
    };
}

Task<> threeDelays(QStringList &steps, QList<qint64> &elapsed, StopToken stop)
{
    QElapsedTimer clock;
    clock.start();
    steps << "start";
    for (const int ms : {30, 20, 10}) {
        const WaitResult r = co_await delayMs(ms, stop);
        // restart() returns the time since the previous start and restarts the clock, so each
        // entry measures one wait.
        elapsed << clock.restart();
        steps << (r.ready() ? QStringLiteral("after %1").arg(ms) : QStringLiteral("cancelled"));
    }
}

} // namespace

TEST(Task, ThreeDelaysRunInOrderAndLastAtLeastTheirTime)
{
    QStringList steps;
    QList<qint64> elapsed;
    Outcome outcome;
    TaskRunner runner;
    runner.start([&](StopToken stop) { return threeDelays(steps, elapsed, stop); }, recordInto(outcome));

    // start() runs up to the first wait, then returns.
    EXPECT_EQ(steps, QStringList{"start"});
    EXPECT_TRUE(runner.isRunning());

    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.done; }, kLimitMs));
    EXPECT_EQ(steps, (QStringList{"start", "after 30", "after 20", "after 10"}));
    ASSERT_EQ(elapsed.size(), 3);
    // Only lower bounds are checked, since timers may fire late but never early.
    EXPECT_GE(elapsed[0], 30);
    EXPECT_GE(elapsed[1], 20);
    EXPECT_GE(elapsed[2], 10);
    EXPECT_FALSE(outcome.error);
    EXPECT_FALSE(runner.isRunning());
}

TEST(Task, StopResumesThePendingWaitAsCancelledAndLaterWaitsAtOnce)
{
    QStringList steps;
    Outcome outcome;
    TaskRunner runner;
    runner.start(
        [&](StopToken stop) -> Task<> {
            // A 60-second delay cannot elapse within the test, so only the stop can end it.
            const WaitResult first = co_await delayMs(60000, stop);
            steps << (first.cancelled() ? "first cancelled" : "first elapsed");
            // After the stop, this wait ends at once as cancelled.
            const WaitResult second = co_await delayMs(60000, stop);
            steps << (second.cancelled() ? "second cancelled" : "second elapsed");
        },
        recordInto(outcome));

    QElapsedTimer clock;
    clock.start();
    runner.requestStop();
    // The coroutine resumes from the event loop, not inside requestStop().
    EXPECT_TRUE(steps.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.done; }, kLimitMs));
    // Ending well under the delays shows the stop cut both waits short.
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_EQ(steps, (QStringList{"first cancelled", "second cancelled"}));
}

TEST(Task, StopFromAnotherThreadResumesOnTheTaskThread)
{
    Outcome outcome;
    Qt::HANDLE resumedOn = nullptr;
    TaskRunner runner;
    runner.start(
        [&](StopToken stop) -> Task<> {
            co_await delayMs(60000, stop);
            resumedOn = QThread::currentThreadId();
        },
        recordInto(outcome));
    // The stop is requested from another thread, which is joined before the test waits for the
    // outcome.
    std::unique_ptr<QThread> stopper(QThread::create([&runner] { runner.requestStop(); }));
    stopper->start();
    ASSERT_TRUE(stopper->wait(kLimitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.done; }, kLimitMs));
    // The coroutine resumed on the test thread, not on the stopping one.
    EXPECT_EQ(resumedOn, QThread::currentThreadId());
}

namespace {

class Owner : public QObject
{
public:
    Owner(int *framesDestroyed, bool *resumedAfterWait)
        : m_framesDestroyed(framesDestroyed)
        , m_resumedAfterWait(resumedAfterWait)
    {
    }

    void startSequence()
    {
        // The coroutine captures this, so the runner must destroy it before the other members go.
        m_run.start([this](StopToken stop) { return sequence(stop); });
    }

    QStringList steps;

private:
    Task<> sequence(StopToken stop)
    {
        DestroyMarker marker{m_framesDestroyed};
        steps << "before";
        co_await subSequence(stop);
        *m_resumedAfterWait = true;
        steps << "after"; // would touch a destroyed owner
    }

    Task<> subSequence(StopToken stop)
    {
        DestroyMarker marker{m_framesDestroyed};
        co_await delayMs(20, stop);
    }

    int *m_framesDestroyed;
    bool *m_resumedAfterWait;
    TaskRunner m_run; // last: destroyed first
};

} // namespace

TEST(Task, DestroyingTheOwnerDestroysTheFramesWithoutResuming)
{
    int framesDestroyed = 0;
    bool resumedAfterWait = false;
    auto *owner = new Owner(&framesDestroyed, &resumedAfterWait);
    owner->startSequence();
    EXPECT_EQ(owner->steps, QStringList{"before"});
    delete owner;
    // One marker lives in each frame, so both frames were destroyed during delete.
    EXPECT_EQ(framesDestroyed, 2); // the sequence and its sub-sequence

    QTest::qWait(100); // well past the 20 ms pause
    EXPECT_FALSE(resumedAfterWait);
}

TEST(Task, AbortDestroysTheRunAndStartReplacesIt)
{
    int framesDestroyed = 0;
    int runs = 0;
    Outcome outcome;
    TaskRunner runner;
    const auto body = [&](StopToken stop) -> Task<> {
        DestroyMarker marker{&framesDestroyed};
        co_await delayMs(20, stop);
        ++runs;
    };
    runner.start(body);
    // The second start destroys the first frame at once, which is why the count is 1 before any
    // wait.
    runner.start(body, recordInto(outcome)); // the first run ends unresumed
    EXPECT_EQ(framesDestroyed, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.done; }, kLimitMs));
    // This gives a replaced run time to resume wrongly; only the second run may count.
    QTest::qWait(50);
    EXPECT_EQ(runs, 1);

    runner.start(body);
    // After abort the runner is idle, and the body never resumes to count a run.
    runner.abort();
    EXPECT_FALSE(runner.isRunning());
    QTest::qWait(50);
    EXPECT_EQ(runs, 1);
}

TEST(Task, ExceptionIsCaughtAndHandedToTheDoneHandler)
{
    Outcome outcome;
    TaskRunner runner;
    runner.start(
        [](StopToken stop) -> Task<> {
            co_await delayMs(5, stop);
            throw std::runtime_error("modem gone");
        },
        recordInto(outcome));
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.done; }, kLimitMs));
    ASSERT_TRUE(outcome.error);
    // describeException gives the what() text of the stored exception.
    EXPECT_EQ(describeException(outcome.error), QStringLiteral("modem gone"));
}

namespace {

// The message handler is a plain function with no context, so it collects into a global.
QStringList g_criticals;

void collectCriticals(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtCriticalMsg)
        g_criticals << text;
}

} // namespace

TEST(Task, WithoutADoneHandlerTheExceptionGoesToTheMessageLog)
{
    g_criticals.clear();
    // The previous handler is restored only after the runner's scope, so anything logged while the
    // runner is destroyed is still collected.
    const QtMessageHandler previous = qInstallMessageHandler(collectCriticals);
    {
        bool ended = false;
        TaskRunner runner;
        runner.start([&ended](StopToken stop) -> Task<> {
            co_await delayMs(1, stop);
            ended = true;
            throw std::runtime_error("port closed");
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return ended && !runner.isRunning(); }, kLimitMs));
    }
    qInstallMessageHandler(previous);
    ASSERT_EQ(g_criticals.size(), 1);
    EXPECT_TRUE(g_criticals[0].contains("port closed")) << g_criticals[0].toStdString();
}

namespace {

Task<int> answerAfter(int ms, int value, StopToken stop)
{
    co_await delayMs(ms, stop);
    co_return value;
}

Task<int> failAfter(int ms, StopToken stop)
{
    co_await delayMs(ms, stop);
    throw std::runtime_error("no answer");
}

} // namespace

TEST(Task, NestedTasksYieldValuesAndRethrowWhereAwaited)
{
    QStringList steps;
    Outcome outcome;
    TaskRunner runner;
    runner.start(
        [&](StopToken stop) -> Task<> {
            // a is 1 and b is 2, so the step records "3".
            const int a = co_await answerAfter(5, 1, stop);
            const int b = co_await answerAfter(5, 2, stop);
            steps << QString::number(a + b);
            try {
                // The nested task's exception is rethrown at this co_await, so the local catch
                // handles it and the outcome has no error.
                co_await failAfter(5, stop);
            } catch (const std::runtime_error &e) {
                steps << e.what();
            }
        },
        recordInto(outcome));
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.done; }, kLimitMs));
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(steps, (QStringList{"3", "no answer"}));
}

TEST(Task, WaitUntilTakesTheFirstMatchingEmissionAfterTheEmit)
{
    Emitter emitter;
    QByteArray seen;
    WaitResult result = WaitResult::Cancelled;
    Outcome outcome;
    TaskRunner runner;
    runner.start(
        [&](StopToken stop) -> Task<> {
            result = co_await waitUntil(
                &emitter, &Emitter::answer,
                [&seen](const QByteArray &a) {
                    seen = a;
                    return a.startsWith("OK");
                },
                kLimitMs, stop);
        },
        recordInto(outcome));

    // "ERR" fails the condition; "OK 1" meets it and settles the wait.
    emit emitter.answer("ERR");
    emit emitter.answer("OK 1");
    EXPECT_EQ(seen, "OK 1");
    EXPECT_FALSE(outcome.done); // resumed from the event loop, not inside the emit
    // This emission comes after the wait settled, so the condition no longer sees it.
    emit emitter.answer("late");
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.done; }, kLimitMs));
    EXPECT_EQ(result, WaitResult::Ready);
    EXPECT_EQ(seen, "OK 1"); // no longer listening once settled
}

TEST(Task, WaitUntilReturnsAtOnceWhenTheConditionAlreadyHolds)
{
    Emitter emitter;
    bool answered = true;
    WaitResult result = WaitResult::Cancelled;
    Outcome outcome;
    TaskRunner runner;
    runner.start(
        [&](StopToken stop) -> Task<> {
            // The condition already holds, so the wait never suspends and the task ends within
            // start().
            result = co_await waitUntil(&emitter, &Emitter::ping, [&] { return answered; }, kLimitMs, stop);
        },
        recordInto(outcome));
    EXPECT_TRUE(outcome.done);
    EXPECT_EQ(result, WaitResult::Ready);
}

TEST(Task, WaitsEndAsTimedOutOrCancelledWhenTheSenderGoes)
{
    auto emitter = std::make_unique<Emitter>();
    QList<WaitResult> results;
    Outcome outcome;
    TaskRunner runner;
    runner.start(
        [&](StopToken stop) -> Task<> {
            // No ping arrives, so the 20 ms wait ends as timed out.
            results << co_await waitFor(emitter.get(), &Emitter::ping, 20, stop);
            // With -1 this wait ends here only when the emitter is destroyed, as cancelled.
            results << co_await waitFor(emitter.get(), &Emitter::ping, -1, stop);
        },
        recordInto(outcome));
    // The sender is destroyed only once the first wait has ended, so the second wait is the
    // pending one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return results.size() == 1; }, kLimitMs));
    emitter.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.done; }, kLimitMs));
    EXPECT_EQ(results, (QList<WaitResult>{WaitResult::TimedOut, WaitResult::Cancelled}));
}

TEST(Task, AnExceptionFromTheConditionIsRaisedInTheCoroutine)
{
    Emitter emitter;
    Outcome outcome;
    TaskRunner runner;
    runner.start(
        [&](StopToken stop) -> Task<> {
            co_await waitUntil(
                &emitter, &Emitter::answer,
                [](const QByteArray &a) -> bool { throw std::runtime_error(a.toStdString()); }, kLimitMs,
                stop);
        },
        recordInto(outcome));
    // The condition throws inside the emit; the exception is kept and raised in the coroutine
    // instead.
    emit emitter.answer("bad answer"); // nothing escapes into the emit
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.done; }, kLimitMs));
    EXPECT_EQ(describeException(outcome.error), QStringLiteral("bad answer"));
}

#include "task_test.moc"
