/*
 * Tests of the close sequence, which decides what a click on close, the exit command, the window's
 * close request or the end of a session does. The fixture's probes read plain fields that the test
 * sets, so a change between calls changes what the sequence sees. Each confirmation is answered
 * with the next scripted value, or Esc once the script is empty. Signal spies count minimising,
 * closing, stopping the run and the permission to close. Tests tick the close timer by hand
 * through timCloseTimer.
 */
#include "close_sequence.h"
#include "user_notices.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A close sequence over a station whose state the test sets, with a user who
// answers the questions from a script.
struct CloseFixture
{
    bool linkOpen = false;
    bool deini = false;
    bool hfConnected = false;
    bool miniOnClose = false;
    bool serversRunning = true;
    int msgIn = 0;
    int msgOut = 0;
    // Answers are taken from the front, one per question asked.
    QList<int> script;       // the answers, in order
    QStringList questions;   // what was asked
    UserNotices notices;
    // Declared after notices and the state fields, so both exist when the sequence is built; the
    // probes read the fields at each call.
    CloseSequence close{notices, probes()};
    QSignalSpy minimized{&close, &CloseSequence::keptRunningOnClose};
    QSignalSpy closed{&close, &CloseSequence::closeRequested};
    QSignalSpy stopped{&close, &CloseSequence::runStopPressed};
    QSignalSpy canClose{&close, &CloseSequence::mayCloseNow};

    CloseFixture()
    {
        // The answer is posted as a queued call, so it arrives after the question's signal
        // returns, as a real dialog's would; clickClose waits up to 5000 ms for the asking to end.
        QObject::connect(&notices, &UserNotices::confirmRequested, &notices,
                         [this](quint64 id, quint8, const QString &text) {
                             questions << text;
                             const int answer = script.isEmpty() ? UserNotices::mrEsc : script.takeFirst();
                             QMetaObject::invokeMethod(&notices, [this, id, answer] { notices.answerConfirm(id, answer); },
                                                       Qt::QueuedConnection);
                         });
    }

    CloseSequence::Probes probes()
    {
        CloseSequence::Probes p;
        p.ComLanOpen = [this] { return linkOpen; };
        p.deiniRunning = [this] { return deini; };
        p.KdxHfConnected = [this] { return hfConnected; };
        p.miniOnClose = [this] { return miniOnClose; };
        // The modem kind appears in the notice text, as "KDX deinitialization...".
        p.modemKind = [] { return QStringLiteral("KDX"); };
        p.serversRunning = [this] { return serversRunning; };
        p.msgInCount = [this] { return msgIn; };
        p.msgOutCount = [this] { return msgOut; };
        return p;
    }

    void clickClose()
    {
        close.mbtnCloseClick();
        ASSERT_TRUE(QTest::qWaitFor([this] { return !close.isAsking(); }, 5000));
    }
};

const QString kConnected = QString::fromLatin1(CloseSequence::kConnectedQuestion);
const QString kSyncIn = QString::fromLatin1(CloseSequence::kSyncInQuestion);
const QString kSyncOut = QString::fromLatin1(CloseSequence::kSyncOutQuestion);

} // namespace

// Minimising wins even while connected: no question is asked and no close is requested.
TEST(CloseSequence, MinimiseOnCloseOnlyMinimises)
{
    CloseFixture f;
    f.miniOnClose = true;
    f.hfConnected = true;
    f.clickClose();
    EXPECT_EQ(f.minimized.size(), 1);
    EXPECT_EQ(f.closed.size(), 0);
    EXPECT_TRUE(f.questions.isEmpty());
}

// No keeps the program and leaves bolShutDown false; Yes requests the close once and sets it.
TEST(CloseSequence, WhileConnectedNoKeepsTheProgramAndYesClosesIt)
{
    CloseFixture f;
    f.hfConnected = true;
    f.script = {UserNotices::mrNo};
    f.clickClose();
    EXPECT_EQ(f.questions, QStringList{kConnected});
    EXPECT_EQ(f.closed.size(), 0);
    EXPECT_FALSE(f.close.bolShutDown());

    f.script = {UserNotices::mrYes};
    f.clickClose();
    EXPECT_EQ(f.closed.size(), 1);
    EXPECT_TRUE(f.close.bolShutDown());
}

// With messages waiting, a Yes to either sync question stops the close: No then Yes asks both, and
// a first Yes asks only the first. Only No to both lets it close.
TEST(CloseSequence, SyncQuestionsComeFirstAndBothAreAskedAfterANo)
{
    CloseFixture f;
    f.msgIn = 1;
    f.msgOut = 2;
    f.script = {UserNotices::mrNo, UserNotices::mrYes};
    f.clickClose();
    EXPECT_EQ(f.questions, (QStringList{kSyncIn, kSyncOut}));
    EXPECT_EQ(f.closed.size(), 0); // the user synchronises first

    f.questions.clear();
    f.script = {UserNotices::mrYes};
    f.clickClose();
    EXPECT_EQ(f.questions, QStringList{kSyncIn});
    EXPECT_EQ(f.closed.size(), 0);

    f.questions.clear();
    f.script = {UserNotices::mrNo, UserNotices::mrNo};
    f.clickClose();
    EXPECT_EQ(f.closed.size(), 1);
}

// With the servers stopped, no sync question is asked even though messages are waiting.
TEST(CloseSequence, WithTheServersStoppedNoSyncQuestion)
{
    CloseFixture f;
    f.msgIn = 3;
    f.msgOut = 3;
    f.serversRunning = false;
    f.close.exitClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.close.isAsking(); }, 5000));
    EXPECT_TRUE(f.questions.isEmpty());
    EXPECT_EQ(f.closed.size(), 1);
}

TEST(CloseSequence, ExitAsksNoConnectedQuestionAndDoesNotMinimise)
{
    CloseFixture f;
    f.hfConnected = true;
    f.miniOnClose = true;
    f.close.exitClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.close.isAsking(); }, 5000));
    EXPECT_TRUE(f.questions.isEmpty());
    EXPECT_EQ(f.minimized.size(), 0);
    EXPECT_EQ(f.closed.size(), 1);
}

// With the link closed, FormClose allows the close at once, saves the exit values once and stops
// nothing.
TEST(CloseSequence, WithTheLinkClosedTheWindowClosesAtOnce)
{
    CloseFixture f;
    QSignalSpy saved(&f.close, &CloseSequence::saveExitValues);
    EXPECT_TRUE(f.close.FormClose());
    EXPECT_EQ(f.stopped.size(), 0);
    EXPECT_EQ(saved.size(), 1);
}

// While the link is open, FormClose refuses and stops the run only once, even when asked twice.
// After kCloseTicks ticks the close is allowed even though the deinitialisation still runs; the
// timer stops and mayCloseNow fires once.
TEST(CloseSequence, AnOpenLinkIsStoppedOnceAndWaitedForAtMostTenTicks)
{
    CloseFixture f;
    f.linkOpen = true;
    f.deini = true;
    QSignalSpy notice(&f.notices, &UserNotices::smartMsg);
    QSignalSpy saved(&f.close, &CloseSequence::saveExitValues);
    EXPECT_FALSE(f.close.FormClose());
    EXPECT_FALSE(f.close.FormClose()); // a second request waits for the same end
    EXPECT_EQ(f.stopped.size(), 1);
    EXPECT_EQ(saved.size(), 1);
    EXPECT_EQ(notice.first().first().toString(), QStringLiteral("KDX deinitialization..."));
    EXPECT_TRUE(f.close.timClose().isActive());
    for (int tick = 1; tick < CloseSequence::kCloseTicks; ++tick)
        f.close.timCloseTimer();
    EXPECT_FALSE(f.close.bolMainCanClose());
    f.close.timCloseTimer();
    EXPECT_TRUE(f.close.bolMainCanClose());
    EXPECT_FALSE(f.close.timClose().isActive());
    EXPECT_EQ(f.canClose.size(), 1);
    EXPECT_TRUE(f.close.FormClose());
    EXPECT_EQ(f.stopped.size(), 1);
}

// After the deinitialisation and the link end, the next tick allows the close; intCanClose reads 2
// after these two ticks.
TEST(CloseSequence, TheCloseCompletesAtTheTickAfterTheDeinitialisation)
{
    CloseFixture f;
    f.linkOpen = true;
    f.deini = true;
    EXPECT_FALSE(f.close.FormClose());
    f.close.timCloseTimer();
    EXPECT_FALSE(f.close.bolMainCanClose());
    f.deini = false;
    f.linkOpen = false;
    f.close.timCloseTimer();
    EXPECT_TRUE(f.close.bolMainCanClose());
    EXPECT_EQ(f.close.intCanClose(), 2);
}

// The end of a session closes and sets shutdown without asking, though connected and with a
// message in.
TEST(CloseSequence, TheEndOfTheSessionClosesWithoutQuestions)
{
    CloseFixture f;
    f.hfConnected = true;
    f.msgIn = 1;
    f.close.endSession();
    EXPECT_TRUE(f.close.bolShutDown());
    EXPECT_EQ(f.closed.size(), 1);
    EXPECT_TRUE(f.questions.isEmpty());
}
