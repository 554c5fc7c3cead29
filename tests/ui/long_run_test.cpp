// What a long run and a burst of log lines cost the main window: every pane
// that grows by lines keeps a bounded number of them and takes a line at the
// same cost after a day's worth as at the start.
#include "event_list_box.h"
#include "memo_text.h"
#include "program_log.h"
#include "rich_view.h"
#include "rich_view_ctrl.h"
#include "station.h"
#include "temp_program_folder.h"
#include "tfrm_main.h"
#include "window_waits.h"

#include <QElapsedTimer>
#include <QImage>
#include <QScrollBar>
#include <QTextBlock>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace {

// A day of a busy station: a line a second.
constexpr int kSoakLines = 24 * 60 * 60;

// An event-list line: the type digit, then the text.
QString eventLine(int type, int n)
{
    return QString::number(type) + QStringLiteral("line %1").arg(n);
}

// The CPU time this thread has used: what adding lines costs, whatever else
// the machine runs (wall time would count the time other processes had).
qint64 threadCpuNanos()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// What one more line costs once `total` lines have been added: the best of a
// few batches, as a busy machine can only make a batch look slower.
class LineCost
{
public:
    explicit LineCost(std::function<void(int)> addLine)
        : m_addLine(std::move(addLine))
    {
    }

    double microsAt(int total)
    {
        while (m_added < total)
            m_addLine(m_added++);
        double best = std::numeric_limits<double>::max();
        for (int batch = 0; batch < kBatches; ++batch) {
            const qint64 start = threadCpuNanos();
            for (int i = 0; i < kBatchLines; ++i)
                m_addLine(m_added++);
            best = std::min(best, double(threadCpuNanos() - start) / 1000.0 / kBatchLines);
        }
        return best;
    }

    // Line `total` costs about what line 100 does; generous, since only a cost
    // that grows with the lines is a fault, and it grows by far more.
    void expectFlat(const char *what)
    {
        const double early = microsAt(100);
        const double atBurst = microsAt(5000);
        const double atSoak = microsAt(kSoakLines);
        EXPECT_LT(atBurst, 4 * early + 30) << what << ": line 100 " << early << " us, line 5000 " << atBurst << " us";
        EXPECT_LT(atSoak, 4 * early + 30) << what << ": line 100 " << early << " us, after a day " << atSoak << " us";
    }

private:
    static constexpr int kBatches = 5;
    static constexpr int kBatchLines = 100;
    std::function<void(int)> m_addLine;
    int m_added = 0;
};

struct ShownEventList
{
    EventListBox list;
    ShownEventList()
    {
        // Five whole rows.
        list.resize(300, 5 * EventListBox::kRowHeight + 2 * list.frameWidth());
        list.show();
    }
};

} // namespace

TEST(EventListBoxTest, RowsOf18PixelsInTheColourOfTheirType)
{
    ShownEventList shown;
    EventListBox &list = shown.list;
    EXPECT_EQ(list.visibleRows(), 5);
    const int types[] = {0, 1, 2, 3, 7};
    const QRgb colours[] = {0x000000, 0xFF0000, 0x0000FF, 0x008000, 0x000000};
    for (int i = 0; i < 5; ++i)
        list.addLine(QString::number(types[i]) + QStringLiteral("WWWWWWWWWW"));
    EXPECT_EQ(list.text(1), QStringLiteral("WWWWWWWWWW")) << "the digit is never shown";
    EXPECT_EQ(list.displayType(4), 0) << "anything but 0 to 3 shows as information";
    const QImage image = list.viewport()->grab().toImage();
    for (int row = 0; row < 5; ++row) {
        // Some pixel of the text area of the row has the row's colour.
        bool found = false;
        for (int y = row * EventListBox::kRowHeight; y < (row + 1) * EventListBox::kRowHeight && !found; ++y) {
            for (int x = 20; x < 120 && !found; ++x)
                found = (image.pixel(x, y) & 0xFFFFFF) == colours[row];
        }
        EXPECT_TRUE(found) << "row " << row;
    }
    list.setCurrentRow(2);
    const QImage selected = list.viewport()->grab().toImage();
    EXPECT_EQ(selected.pixel(200, 2 * EventListBox::kRowHeight + 9) & 0xFFFFFF, 0xD2D2D2U);
    EXPECT_EQ(selected.pixel(200, 1 * EventListBox::kRowHeight + 9) & 0xFFFFFF, 0xFFFFFFU);
}

TEST(EventListBoxTest, FollowsNewLinesOnlyWhileShowingTheLastOne)
{
    ShownEventList shown;
    EventListBox &list = shown.list;
    for (int n = 0; n < 12; ++n)
        list.addLine(eventLine(0, n));
    EXPECT_EQ(list.topRow(), 7) << "the last page, the newest line at the bottom";
    list.setTopRow(3);
    list.addLine(eventLine(0, 12));
    EXPECT_EQ(list.topRow(), 3) << "scrolled up by the user: the view stays";
    list.setTopRow(list.count() - list.visibleRows());
    list.addLine(eventLine(0, 13));
    EXPECT_EQ(list.topRow(), list.count() - list.visibleRows());
    EXPECT_EQ(list.text(list.count() - 1), QStringLiteral("line 13"));
}

TEST(EventListBoxTest, KeepsItsLastLinesAndTheUsersViewOnThem)
{
    ShownEventList shown;
    EventListBox &list = shown.list;
    for (int n = 0; n < EventListBox::kLineLimit; ++n)
        list.addLine(eventLine(0, n));
    list.setTopRow(100);
    list.setCurrentRow(102);
    for (int n = EventListBox::kLineLimit; n < EventListBox::kLineLimit + 10; ++n)
        list.addLine(eventLine(1, n));
    EXPECT_EQ(list.count(), EventListBox::kLineLimit);
    EXPECT_EQ(list.text(0), QStringLiteral("line 10")) << "the oldest went";
    EXPECT_EQ(list.text(list.topRow()), QStringLiteral("line 100")) << "the user still sees the same lines";
    EXPECT_EQ(list.text(list.currentRow()), QStringLiteral("line 102"));
    // The selected line goes too when its turn comes.
    for (int n = 0; n < 100; ++n)
        list.addLine(eventLine(1, n));
    EXPECT_EQ(list.currentRow(), -1);
    EXPECT_EQ(list.topRow(), 0);
}

TEST(LongRunTest, ALineCostsTheSameAfterADayAsAtTheStart)
{
    {
        ShownEventList shown;
        LineCost([&](int n) { shown.list.addLine(eventLine(n % 4, n)); }).expectFlat("event list");
    }
    for (const char *name : {"rvKdx", "rvTrxData"}) {
        RichView pane(name);
        pane.resize(400, 200);
        pane.show();
        LineCost([&](int n) { AddRichViewText(&pane, QStringLiteral("line %1 of the terminal\r").arg(n), n % 5); })
            .expectFlat(name);
        EXPECT_LE(pane.lineCount(), RichView::kLineLimit + 1) << name;
    }
}

TEST(LongRunTest, APaneReadFurtherUpStillHoldsABoundedNumberOfLines)
{
    RichView pane("rvKdx");
    pane.resize(400, 200);
    pane.show();
    for (int n = 0; n < RichView::kLineLimit; ++n)
        AddRichViewText(&pane, QStringLiteral("line %1\r").arg(n), 0);
    const auto topText = [&] { return pane.cursorForPosition(QPoint(2, 2)).block().text(); };
    pane.verticalScrollBar()->setValue(250);
    const QString read = topText();
    // While the user reads, the pane grows past its 300 lines...
    for (int n = RichView::kLineLimit; n < RichView::kHardLineLimit + 100; ++n)
        AddRichViewText(&pane, QStringLiteral("line %1\r").arg(n), 0);
    EXPECT_FALSE(pane.showsBottom());
    EXPECT_LE(pane.lineCount(), RichView::kHardLineLimit + 1) << "...but not without end";
    EXPECT_EQ(topText(), read) << "the oldest lines went, the user's view stayed";
    EXPECT_LT(pane.verticalScrollBar()->value(), 250);
}

TEST(LongRunTest, AMemoShowsTheBeginningOfAHugeMessage)
{
    QString huge;
    for (int n = 0; n < 50000; ++n)
        huge += QStringLiteral("body line %1\n").arg(n);
    const QString shown = MemoText(huge);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("body line 0\n")));
    EXPECT_EQ(shown.count(QLatin1Char('\n')), kMemoLineLimit);
    EXPECT_TRUE(shown.endsWith(QStringLiteral("body line 999\n...")));
    const QString oneLongLine(3 * kMemoCharLimit, QLatin1Char('x'));
    EXPECT_EQ(MemoText(oneLongLine).size(), kMemoCharLimit + 4);
    EXPECT_EQ(MemoText(QStringLiteral("short\nmail\n")), QStringLiteral("short\nmail\n"));
}

// Failed logins from many hosts make error lines on the servers' threads; the
// main window takes them while its timers keep their time.
TEST(LongRunTest, ABurstOfErrorLinesLeavesTheMainThreadsTicksOnTime)
{
    TempProgramFolder home;
    Station station(home.path());
    TfrmMain main(station);
    main.show();
    // Stands for the poll tick: time-stamped where it runs.
    constexpr int kTickMs = 200;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> ticks;
    QObject::connect(&tick, &QTimer::timeout, [&] { ticks.push_back(clock.elapsed()); });
    tick.start(kTickMs);
    QTest::qWait(3 * kTickMs);

    constexpr int kLines = 5000;
    std::unique_ptr<QThread> servers(QThread::create([&] {
        for (int n = 1; n <= kLines; ++n)
            station.log().AddLogError(QStringLiteral("POP3s: Authentication for guest%1 failed!").arg(n));
    }));
    servers->start();
    const QString last = QStringLiteral("POP3s: Authentication for guest%1 failed!").arg(kLines);
    EventListBox &list = main.lbxEvents();
    ASSERT_TRUE(waitUntil([&] { return list.count() > 0 && list.text(list.count() - 1).endsWith(last); }, 60000));
    servers->wait();
    QTest::qWait(2 * kTickMs);
    tick.stop();

    qint64 worstLate = 0;
    for (std::size_t i = 1; i < ticks.size(); ++i)
        worstLate = std::max(worstLate, ticks[i] - ticks[i - 1] - kTickMs);
    // The figure itself (far below 100 ms) is the bench's; this bound only
    // catches a main thread blocked by the lines, as it was for minutes.
    EXPECT_LT(worstLate, 1500) << "worst tick late by " << worstLate << " ms";
    EXPECT_EQ(list.count(), EventListBox::kLineLimit);
    EXPECT_EQ(list.displayType(list.count() - 1), 1);
    EXPECT_EQ(list.topRow(), list.count() - list.visibleRows()) << "the list followed the burst";
}
