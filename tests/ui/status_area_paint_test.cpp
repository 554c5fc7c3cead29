// What a busy station costs the status area: a batch of messages through the
// local SMTP changes the OUTBOX line with every message; the status display
// draws the newest line once an interval, paints only the line's place (the
// status area's picture beneath it is not built anew), and paints nothing once
// the station is idle.

#include "local_mail_servers.h"
#include "message_counts.h"
#include "my_panel.h"
#include "program_windows.h"
#include "python_runner.h"
#include "station.h"
#include "status_panel.h"
#include "temp_program_folder.h"
#include "tfrm_main.h"
#include "window_waits.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QPaintEvent>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kMessages = 1000;
constexpr int kBatchMs = 90000;
constexpr int kIdleMs = 2000;
// What a busy event loop may add to the draw interval before the draw runs,
// on a loaded two-core machine too; a draw left for the next second's
// recount would still come later.
constexpr qint64 kEventLoopAllowanceMs = 600;

// Every paint of the status display: which widget, how many pixels, when,
// and for a label what it showed.
class PaintRecorder : public QObject
{
public:
    struct Paint
    {
        QWidget *widget;
        qint64 pixels;
        qint64 atMs;
        QString text;
    };

    PaintRecorder(QWidget &display, const QElapsedTimer &clock)
        : m_clock(clock)
    {
        display.installEventFilter(this);
        for (QWidget *child : display.findChildren<QWidget *>())
            child->installEventFilter(this);
    }

    std::vector<Paint> paints;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            auto *widget = static_cast<QWidget *>(watched);
            qint64 pixels = 0;
            for (const QRect &part : static_cast<QPaintEvent *>(event)->region())
                pixels += qint64(part.width()) * part.height();
            auto *label = qobject_cast<QLabel *>(widget);
            paints.push_back({widget, pixels, m_clock.elapsed(), label ? label->text() : QString()});
        }
        return false;
    }

private:
    const QElapsedTimer &m_clock;
};

// The user's mail program hands in the batch over one connection while this
// thread's event loop serves it, as the program's own loop does (a wait that
// polls would pace the replies).
QByteArray sendMessages(quint16 port)
{
    const QString script = QStringLiteral(R"(
import smtplib
with smtplib.SMTP("127.0.0.1", %1, timeout=60) as s:
    s.ehlo("tester")
    for n in range(%2):
        s.sendmail("ann@example.org", ["bob@example.org"],
                   b"From: ann@example.org\r\nSubject: report %d\r\n\r\nposition report\r\n" % n)
print("sent")
)")
                               .arg(port)
                               .arg(kMessages);
    std::optional<QByteArray> out;
    QString error;
    std::unique_ptr<QThread> client(QThread::create([&] { out = runPython(script, {}, &error, kBatchMs); }));
    QEventLoop loop;
    QObject::connect(client.get(), &QThread::finished, &loop, &QEventLoop::quit);
    client->start();
    loop.exec();
    return out.value_or(error.toUtf8());
}

QString outboxLine(const MessageCounts &counts)
{
    return QStringLiteral("OUTBOX: %1 msg with %2 bytes").arg(counts.intAllMsgOutCnt()).arg(counts.intAllMsgOutSize());
}

class StatusAreaPaint : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Free ports: the stored 110 and 25 need a privilege, and tests run side by side.
        QFile ini(appDir + QStringLiteral("/settings.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[LOGIN]\r\nPopPoL=0\r\nSmtpPoL=0\r\n");
        ini.close();
        station = std::make_unique<Station>(appDir);
        windows = std::make_unique<ProgramWindows>(*station);
    }

    void TearDown() override
    {
        windows.reset();
        station.reset();
    }

    TMyPanel &statusArea() { return *main().findChild<TMyPanel *>(QStringLiteral("mpnlStatusArea")); }
    TfrmMain &main() { return windows->frmMain(); }

    TempProgramFolder home;
    QString appDir = home.mkdir(QStringLiteral("prog"));
    std::unique_ptr<Station> station;
    std::unique_ptr<ProgramWindows> windows;
};

} // namespace

TEST_F(StatusAreaPaint, ABatchOfMessagesIsDrawnOnceAnIntervalOnlyWhereItChangedAndIdleNotAtAll)
{
    LocalMailServers &servers = station->mailServers();
    // The drawing is measured, not the disk: without the syncs the messages
    // come as fast as the station takes them, which a disk's syncs would pace.
    servers.setSyncsOn(false);
    servers.SetServerState(true);
    ASSERT_TRUE(servers.IsRunning());
    main().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main()));
    TMyPanel &area = statusArea();
    StatusPanel &display = main().statusPanel();
    QLabel &outbox = *display.lblMsgOut;
    // The start is over before the batch: the first paint, and the
    // progress bar hidden a while after the start.
    ASSERT_TRUE(waitUntil([&] { return !outbox.text().isEmpty() && !display.timHideMainProBar().isActive(); },
                          StatusPanel::kHideMainProBarMs + 5000));
    QTest::qWait(StatusPanel::kDrawIntervalMs * 2);
    const qint64 areaFace = area.paintedFace().cacheKey();

    QElapsedTimer clock;
    clock.start();
    PaintRecorder recorder(display, clock);
    // When the station sent each status with new mailbox counts: the newest
    // the panel has to show.
    qint64 lastCountsAtMs = -1;
    QObject::connect(&station->statusPublisher(), &StationStatusPublisher::statusChanged, &area,
                     [&, shown = StationStatus::Mailboxes{}](const StationStatus &status) mutable {
                         if (status.mailboxes == shown)
                             return;
                         shown = status.mailboxes;
                         lastCountsAtMs = clock.elapsed();
                     });

    const QByteArray out = sendMessages(servers.smtpPort());
    ASSERT_EQ(out.trimmed(), "sent");
    const MessageCounts &counts = station->counts();
    ASSERT_TRUE(waitUntil([&] { return counts.intAllMsgOutCnt() == kMessages; }, 30000));
    EXPECT_EQ(QDir(appDir + QStringLiteral("/mailsout")).entryList({QStringLiteral("*.msg")}).size(),
              kMessages);
    ASSERT_TRUE(waitUntil([&] { return outbox.text() == outboxLine(counts); }, 5000));
    QTest::qWait(StatusPanel::kDrawIntervalMs * 2);
    const std::vector<PaintRecorder::Paint> batch = recorder.paints;

    std::vector<PaintRecorder::Paint> lineDraws;
    std::copy_if(batch.begin(), batch.end(), std::back_inserter(lineDraws),
                 [&](const PaintRecorder::Paint &paint) { return paint.widget == &outbox; });
    qint64 pixels = 0;
    for (const PaintRecorder::Paint &paint : batch)
        pixels += paint.pixels;
    ASSERT_FALSE(lineDraws.empty());
    const qint64 drawingMs = lineDraws.back().atMs - lineDraws.front().atMs;
    // Once an interval at most, however many messages came in it.
    EXPECT_LE(qint64(lineDraws.size()), 2 + drawingMs / StatusPanel::kDrawIntervalMs);
    // Only where the line is: no paint covers more than the line's place, and
    // the status area's picture beneath it is not built anew.
    EXPECT_EQ(area.paintedFace().cacheKey(), areaFace);
    const qint64 linePixels = qint64(outbox.width()) * outbox.height();
    for (const PaintRecorder::Paint &paint : batch)
        EXPECT_LE(paint.pixels, linePixels) << paint.widget->objectName().toStdString();
    // The last count shows within the interval after the station sent it.
    const auto finalDraw = std::find_if(lineDraws.begin(), lineDraws.end(), [&](const PaintRecorder::Paint &paint) {
        return paint.text == outboxLine(counts);
    });
    ASSERT_NE(finalDraw, lineDraws.end());
    std::printf("status display during %d messages: the OUTBOX line drawn %zu times in %lld ms, %zu paint events, "
                "%lld pixels; the last count drawn %lld ms after the station sent it\n",
                kMessages, lineDraws.size(), static_cast<long long>(drawingMs), batch.size(),
                static_cast<long long>(pixels), static_cast<long long>(finalDraw->atMs - lastCountsAtMs));
    EXPECT_LE(finalDraw->atMs - lastCountsAtMs, StatusPanel::kDrawIntervalMs + kEventLoopAllowanceMs);

    // Idle: nothing to draw.
    const std::size_t before = recorder.paints.size();
    QTest::qWait(kIdleMs);
    for (std::size_t i = before; i < recorder.paints.size(); ++i)
        ADD_FAILURE() << "idle paint of " << recorder.paints[i].widget->objectName().toStdString() << " \""
                      << recorder.paints[i].text.toStdString() << "\" at " << recorder.paints[i].atMs << " ms";
}

