#include "form_centring.h"
#include "tfrm_cmd_ans.h"
#include "window_waits.h"

#include <QElapsedTimer>
#include <QLabel>

#include <gtest/gtest.h>

TEST(FormCentring, IntegerHalves)
{
    EXPECT_EQ(CentredTopLeft(QRect(100, 50, 801, 601), QSize(564, 71)), QPoint(100 + 400 - 282, 50 + 300 - 35));
    EXPECT_EQ(CentredTopLeft(QRect(0, 0, 100, 100), QSize(300, 300)), QPoint(-100, -100));
}

// A centred window that would leave the screen is moved back onto it; one
// larger than the screen keeps its top-left corner (its header) on it.
TEST(FormCentring, KeptInsideTheScreen)
{
    const QRect screen(0, 0, 1024, 768);
    const struct
    {
        QPoint wanted;
        QSize size;
        QPoint kept;
    } cases[] = {
        {{100, 100}, {600, 400}, {100, 100}},   // fits: unchanged
        {{-40, -17}, {660, 620}, {0, 0}},       // above and left of the screen
        {{800, 600}, {300, 200}, {724, 568}},   // beyond the right and bottom edges
        {{-50, -50}, {1200, 900}, {0, 0}},      // larger than the screen
        {{500, 300}, {1200, 900}, {0, 0}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KeptInside(screen, c.wanted, c.size), c.kept) << c.wanted.x() << "," << c.wanted.y();
    EXPECT_EQ(KeptInside(QRect(1024, 0, 1280, 1024), QPoint(900, 10), QSize(300, 200)), QPoint(1024, 10));
}

class CmdAnsWindow : public ::testing::Test
{
protected:
    QWidget main;
    TfrmCmdAns answers{&main};

    void SetUp() override
    {
        main.setGeometry(120, 80, 800, 600);
        main.show();
    }
    // Centred over the main window as far as the screen lets it.
    QPoint centredOnScreen() const
    {
        const QSize size = answers.frameGeometry().size();
        return KeptInside(ScreenAreaAt(main.frameGeometry().center()), CentredTopLeft(main.frameGeometry(), size),
                          size);
    }
};

TEST_F(CmdAnsWindow, AnAnswerShowsCentredOverTheMainWindow)
{
    EXPECT_EQ(answers.windowTitle(), QStringLiteral("KDX - Answer"));
    EXPECT_EQ(answers.size(), QSize(564, 71));
    EXPECT_FALSE(answers.isVisible());
    EXPECT_FALSE(answers.timShow().isActive());
    auto *label = answers.findChild<QLabel *>(QStringLiteral("lblInfo"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->geometry(), QRect(12, 12, 540, 47));
    EXPECT_TRUE(label->font().bold());

    answers.ShowNewInfo(QStringLiteral("VER 2.1 KDX"));
    EXPECT_TRUE(answers.isVisible());
    EXPECT_EQ(answers.infoText(), QStringLiteral("VER 2.1 KDX"));
    EXPECT_TRUE(answers.timShow().isActive());
    EXPECT_EQ(answers.timShow().interval(), 3000);
    EXPECT_EQ(answers.frameGeometry().topLeft(), centredOnScreen());
}

TEST_F(CmdAnsWindow, ASecondAnswerKeepsTheFirstOnesTime)
{
    answers.ShowNewInfo(QStringLiteral("first"));
    QTest::qWait(300);
    answers.ShowNewInfo(QStringLiteral("second"));
    EXPECT_EQ(answers.infoText(), QStringLiteral("second"));
    EXPECT_LE(answers.timShow().remainingTime(), 2800);

    answers.timShowTimer();
    EXPECT_FALSE(answers.isVisible());
    EXPECT_FALSE(answers.timShow().isActive());

    // Closed, a new answer opens it again for the full time, centred anew.
    main.move(300, 200);
    answers.ShowNewInfo(QStringLiteral("third"));
    EXPECT_TRUE(answers.isVisible());
    EXPECT_GE(answers.timShow().remainingTime(), 2900);
    EXPECT_EQ(answers.frameGeometry().topLeft(), centredOnScreen());
}

TEST_F(CmdAnsWindow, TheWindowClosesThreeSecondsAfterItAppeared)
{
    // Stamped where the window acts, not where this test notices.
    QElapsedTimer clock;
    qint64 closedAt = -1;
    QObject::connect(&answers.timShow(), &QTimer::timeout, [&] { closedAt = clock.elapsed(); });
    clock.start();
    answers.ShowNewInfo(QStringLiteral("first"));
    QTest::qWait(1000);
    const qint64 secondAt = clock.elapsed();
    answers.ShowNewInfo(QStringLiteral("second"));
    ASSERT_TRUE(waitUntil([&] { return !answers.isVisible(); }, 8000));
    ASSERT_GE(closedAt, 0);
    EXPECT_GE(closedAt, 3000 - 1);
    EXPECT_LT(closedAt, secondAt + 3000) << "the second answer must not restart the time";
    EXPECT_EQ(answers.infoText(), QStringLiteral("second"));
}

TEST_F(CmdAnsWindow, ClosingStopsTheTimer)
{
    answers.ShowNewInfo(QStringLiteral("x"));
    answers.close();
    EXPECT_FALSE(answers.timShow().isActive());
}
