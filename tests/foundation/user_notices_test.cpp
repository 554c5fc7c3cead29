/*
 * Checks UserNotices, which reports messages through its notice signal and asks questions from
 * coroutines run by a TaskRunner. A question is sent out as confirmRequested with an id, and the
 * coroutine resumes when answerConfirm is called with that id. With nobody listening the question
 * is answered at once as Esc, and stopping the asker withdraws it with confirmWithdrawn.
 */
#include "task_runner.h"
#include "user_notices.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Upper bound for waiting on answers that arrive through the event loop.
constexpr int kLimitMs = 5000;

struct Asked
{
    bool done = false;
    int result = 0;
};

// Asks one question from a sequence, as the core does.
void ask(TaskRunner &runner, UserNotices &notices, Asked &asked, quint8 type = UserNotices::mdtWarning)
{
    // The coroutine holds notices and asked by reference, so each test declares them before the
    // runner, and they outlive it.
    runner.start([&notices, &asked, type](StopToken stop) -> Task<> {
        asked.result = co_await notices.MyShowConfirmType(QStringLiteral("Are sure to exit the program?"), type, stop);
        asked.done = true;
    });
}

} // namespace

TEST(UserNotices, NoticesCarryTypeTextAndDetails)
{
    UserNotices notices;
    QSignalSpy spy(&notices, &UserNotices::notice);
    notices.MyShowError("bad");
    notices.ShowInfoBox("fine");
    notices.MyShowInfoDetails("counters", "WD: 3");
    ASSERT_EQ(spy.size(), 3);
    // Each notice carries its type, text and details, and the details are empty when none are
    // given.
    EXPECT_EQ(spy[0], (QVariantList{quint8(UserNotices::mdtError), QString("bad"), QString()}));
    EXPECT_EQ(spy[1], (QVariantList{quint8(UserNotices::mdtInfo), QString("fine"), QString()}));
    EXPECT_EQ(spy[2], (QVariantList{quint8(UserNotices::mdtInfo), QString("counters"), QString("WD: 3")}));
}

TEST(UserNotices, WithoutAWindowAQuestionIsAnsweredAsEsc)
{
    UserNotices notices;
    TaskRunner runner;
    Asked asked;
    ask(runner, notices, asked);
    // No slot is connected to confirmRequested, so the answer comes before start returns.
    EXPECT_TRUE(asked.done);
    EXPECT_EQ(asked.result, UserNotices::mrEsc);
}

TEST(UserNotices, TheAnswerComesBackToTheAsker)
{
    UserNotices notices;
    quint64 askedId = 0;
    quint8 askedType = 0;
    QObject::connect(&notices, &UserNotices::confirmRequested, [&](quint64 id, quint8 type, const QString &) {
        askedId = id;
        askedType = type;
        // The window answers later, from the event loop.
        QTimer::singleShot(10, &notices, [&notices, id] {
            // An answer carrying a different id must not end this question.
            notices.answerConfirm(id + 100, UserNotices::mrNo); // someone else's question
            notices.answerConfirm(id, UserNotices::mrYes);
        });
    });
    TaskRunner runner;
    Asked asked;
    ask(runner, notices, asked);
    // The answer is scheduled on a timer, so right after start the coroutine is still waiting.
    EXPECT_FALSE(asked.done);
    EXPECT_EQ(askedType, UserNotices::mdtWarning);
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked.done; }, kLimitMs));
    EXPECT_EQ(asked.result, UserNotices::mrYes);
    EXPECT_NE(askedId, 0u);
}

TEST(UserNotices, AnAnswerGivenInsideTheRequestIsNotLost)
{
    UserNotices notices;
    QObject::connect(&notices, &UserNotices::confirmRequested,
                     [&](quint64 id, quint8, const QString &) { notices.answerConfirm(id, UserNotices::mrNo); });
    TaskRunner runner;
    Asked asked;
    ask(runner, notices, asked, UserNotices::mdtConfirm);
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked.done; }, kLimitMs));
    EXPECT_EQ(asked.result, UserNotices::mrNo);
}

TEST(UserNotices, StoppingTheAskerWithdrawsTheQuestion)
{
    UserNotices notices;
    // An empty slot keeps the question open; with no connection it would be answered as Esc at
    // once.
    QObject::connect(&notices, &UserNotices::confirmRequested, [](quint64, quint8, const QString &) {});
    QSignalSpy withdrawn(&notices, &UserNotices::confirmWithdrawn);
    TaskRunner runner;
    Asked asked;
    ask(runner, notices, asked);
    // Stopping resumes the asker with Esc and emits confirmWithdrawn exactly once.
    runner.requestStop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked.done; }, kLimitMs));
    EXPECT_EQ(asked.result, UserNotices::mrEsc);
    EXPECT_EQ(withdrawn.size(), 1);
}
