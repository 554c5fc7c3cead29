/*
 * Checks the data and command queues inside ModemLink. Add* calls fill them; SendNextData and
 * SendNextCommand each take the head item and write one plain host-mode frame to a recording
 * transport, and frames() decodes those writes for comparison. Queues can also be read directly or
 * as the hex line forms the viewers show. Tests cover changeover and disconnect items, placeholder
 * items that move into the command queue, splitting and refusal by length, radio-port counting,
 * command echoes, the program log, and lines handed over from worker threads.
 */
#include "fake_clock.h"
#include "link_edits.h"
#include "modem_link.h"
#include "session_double.h"
#include "program_log.h"
#include "recording_transport.h"
#include "temp_program_folder.h"
#include "thread_fanout.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// A plain host-mode frame as written: channel, code, length − 1, data.
struct Frame
{
    quint8 channel = 0;
    bool command = false;
    QByteArray data;

    bool operator==(const Frame &) const = default;
};

// Lets gtest print a Frame in failure messages; it is found by argument-dependent lookup in this
// namespace.
void PrintTo(const Frame &f, std::ostream *os)
{
    *os << "{chn " << int(f.channel) << (f.command ? " cmd \"" : " dat \"") << f.data.toStdString() << "\"}";
}

// The length byte holds data size minus one, so "MN" as a command on channel 0 is the five bytes
// 0, 1, 1, 'M', 'N', and a valid frame carries at least one data byte. Only code 1 reads as a
// command. The checks are non-fatal, so a malformed frame is reported but still decoded.
Frame decodePlainFrame(const QByteArray &wire)
{
    EXPECT_GE(wire.size(), 4);
    EXPECT_EQ(static_cast<quint8>(wire[2]) + 1, wire.size() - 3);
    return Frame{static_cast<quint8>(wire[0]), wire[1] == 1, wire.mid(3)};
}

class SendQueuesTest : public ::testing::Test
{
protected:
    // The transport and clock are handed in before any test queues anything; the session double
    // records written counts and link state.
    SendQueuesTest()
    {
        inside(link).setSerialTransport(&serial);
        inside(link).setClock(clock);
        link.setReceiver(&session);
        editDevice(link, [&](TDeviceData &d) { d.ComLan = clCom; });
        editDevice(link, [&](TDeviceData &d) { d.bolCrcHost = false; }); // plain frames read back easily
    }

    // mtKdx uses data channel 4, the other kinds channel 1, which is where their disconnect and
    // own-call commands land below.
    void setKind(TModemTyp kind)
    {
        editDevice(link, [&](TDeviceData &d) { d.ModemTyp = kind; });
        editDevice(link, [&](TDeviceData &d) { d.bytDatChn = kind == mtKdx ? 4 : 1; });
    }

    void setStatus(const char *hex) { editKdxStatus(link, [&](TKdxStatusInfo &st) { StrToStatusInfo(QByteArray::fromHex(hex), st); }); }

    // What the poll machine does first at each step.
    void pollStepChangeover()
    {
        if (queues.changeoverWaiting())
            link.AddKdxChov();
    }

    // Each write to the transport is taken as exactly one frame.
    QList<Frame> frames() const
    {
        QList<Frame> out;
        for (const QByteArray &wire : serial.written)
            out.append(decodePlainFrame(wire));
        return out;
    }

    // Reads log/program.log as CRLF lines; an absent file gives an empty list, so checks on a log
    // never opened fail by count.
    QStringList logLines()
    {
        QFile f(QDir(folder.path()).filePath(QStringLiteral("log/program.log")));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLatin1(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }

    // A fatal assertion here returns only from this helper, so callers go on even if the file was
    // not created.
    void openLog()
    {
        QDir(folder.path()).mkpath(QStringLiteral("log"));
        log.setAutoLog(false);
        ASSERT_TRUE(log.CreateProgramLogFile());
    }

    TempProgramFolder folder;
    FakeClock clock;
    ProgramLog log{folder.path(), clock};
    SessionDouble session;
    ModemLink link{log};
    // A reference into the link, so link must be declared before it.
    SendQueues &queues = inside(link).queues();
    RecordingTransport serial;
};

TxDataItem dataItem(quint8 channel, const QByteArray &data)
{
    return TxDataItem{channel, data};
}

TxCommandItem commandItem(quint8 flags, quint8 channel, const QByteArray &command)
{
    return TxCommandItem{flags, channel, command};
}

} // namespace

// Only mtKdx holds a changeover back while this station receives; once it sends, the next poll
// step queues (14, "%O") after the waiting line, once in three steps. The other kinds never queue
// one, and the data count stays at the single "turn" line.
TEST_F(SendQueuesTest, ChangeoverWaitsForTheSendingSideAndIsQueuedOnce)
{
    struct Case
    {
        TModemTyp kind;
        bool pendingWhileReceiving;
        int changeovers;
    };
    const Case cases[] = {{mtKdx, true, 1}, {mtKdxPr, false, 0}, {mtTnc, false, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.kind));
        // Each case reuses the fixture, so both the data queue and any waiting changeover are
        // reset.
        queues.ClearData();
        queues.dropWaitingChangeover();
        setKind(c.kind);
        setStatus("A2030500"); // this station receives
        link.AddKdxStr("turn");
        link.AddKdxChov();
        for (int step = 0; step < 3; ++step)
            pollStepChangeover();
        EXPECT_EQ(queues.changeoverWaiting(), c.pendingWhileReceiving);
        EXPECT_EQ(queues.dataCount(), 1);

        setStatus("AA030500"); // now it sends
        for (int step = 0; step < 3; ++step)
            pollStepChangeover();
        EXPECT_FALSE(queues.changeoverWaiting());
        EXPECT_EQ(queues.dataCount(), 1 + c.changeovers);
        if (c.changeovers == 1) {
            EXPECT_EQ(queues.data().last(), dataItem(14, "%O"));
        }
    }
}

// While sending, AddKdxChov appends %O on channel 14 directly behind the two lines, each of which
// AddKdxStr ended with a CR.
TEST_F(SendQueuesTest, ChangeoverWhileSendingGoesBehindTheQueuedDataAtOnce)
{
    setStatus("AA");
    link.AddKdxStr("one");
    link.AddKdxStr("two");
    link.AddKdxChov();
    EXPECT_FALSE(queues.changeoverWaiting());
    EXPECT_EQ(queues.data(),
              QList<TxDataItem>({dataItem(4, "one\r"), dataItem(4, "two\r"), dataItem(14, "%O")}));
}

// When the disconnect-at-end item reaches the head, SendNextData returns false, writes nothing and
// queues D on channel 14 as a command, which goes out as a command frame on channel 4. Only data
// counts as session data: 4 + 4 + 6 bytes = 14.
TEST_F(SendQueuesTest, DisconnectAtEndFollowsTheThreeItemsBeforeIt)
{
    link.AddKdxStr("one");
    link.AddKdxStr("two");
    link.AddKdxStr("three");
    link.AddKdxDiscAtEnd();

    std::vector<bool> written;
    while (queues.dataCount() > 0)
        written.push_back(inside(link).SendNextData());
    EXPECT_EQ(written, std::vector<bool>({true, true, true, false})); // the placeholder writes nothing
    EXPECT_EQ(queues.commands(), QList<TxCommandItem>({commandItem(0, 14, "D")}));
    EXPECT_TRUE(inside(link).SendNextCommand());

    EXPECT_EQ(frames(), QList<Frame>({{4, false, "one\r"},
                                      {4, false, "two\r"},
                                      {4, false, "three\r"},
                                      {4, true, "D"}}));
    EXPECT_EQ(session.written, 14);
}

TEST_F(SendQueuesTest, DisconnectNowDropsTheDataAndQueuesItsCommands)
{
    struct Case
    {
        TModemTyp kind;
        bool hard;
        QList<TxCommandItem> commands;
    };
    const QList<Case> cases = {
        {mtKdx, false, {commandItem(0, 4, "%C"), commandItem(0, 4, "D")}},
        {mtKdx, true, {commandItem(0, 4, "%C"), commandItem(0, 4, "#DD")}},
        {mtKdxPr, false, {commandItem(0, 1, "D")}},
        {mtTnc, true, {commandItem(0, 1, "D")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("kind %1 hard %2").arg(int(c.kind)).arg(c.hard).toStdString());
        queues.ClearCommands();
        setKind(c.kind);
        link.AddKdxStr("one");
        link.AddKdxStr("two");
        link.AddKdxStr("three");
        link.AddKdxData(253, "\xFE\xFE");
        session.written = 100;
        session.echoedCount = 40;

        c.hard ? link.AddKdxDiscHard() : link.AddKdxDiscNow();

        EXPECT_EQ(queues.dataCount(), 0);
        EXPECT_EQ(queues.radioPortItems(), 0);
        EXPECT_EQ(session.written, 40);
        EXPECT_EQ(queues.commands(), c.commands);
    }
}

// A channel-14 item at the head of the data queue is moved behind MN and Y4 in the command queue
// instead of being written, while the data behind it stays; once sent it becomes a command frame
// on channel 4.
TEST_F(SendQueuesTest, PlaceholderItemMovesToTheTailOfTheCommandQueue)
{
    link.AddKdxCmd(0, "MN", true, false);
    link.AddKdxCmd(0, "Y4", true, false);
    link.AddKdxData(14, "%O");
    link.AddKdxStr("after");

    EXPECT_FALSE(inside(link).SendNextData());
    EXPECT_TRUE(serial.written.isEmpty());
    EXPECT_EQ(queues.commands().last(), commandItem(0, 14, "%O"));
    EXPECT_EQ(queues.data(), QList<TxDataItem>({dataItem(4, "after\r")}));

    while (queues.commandCount() > 0)
        EXPECT_TRUE(inside(link).SendNextCommand());
    EXPECT_EQ(frames(), QList<Frame>({{0, true, "MN"}, {0, true, "Y4"}, {4, true, "%O"}}));
    EXPECT_EQ(session.written, 0); // commands are no session data
}

// The mark is logged once, on the line right before the frame line of the redirected D on channel
// 4, and not again for the later G command.
TEST_F(SendQueuesTest, RedirectedCommandIsMarkedOnceInTheHostModeLog)
{
    openLog();
    log.setHostModeLogOn(true);
    link.AddKdxDiscAtEnd();
    inside(link).SendNextData();
    inside(link).SendNextCommand();
    link.AddKdxCmd(0, "G", false, false);
    inside(link).SendNextCommand();

    const QStringList lines = logLines();
    const auto marks = lines.filter(QStringLiteral("Next command redirected from data buffer..."));
    ASSERT_EQ(marks.size(), 1);
    const qsizetype at = lines.indexOf(marks[0]);
    ASSERT_LT(at + 1, lines.size());
    EXPECT_TRUE(lines[at + 1].contains(QStringLiteral("chn=  4 cmd=  1 len=  1"))) << lines[at + 1].toStdString();
}

// A redirect sent while the host-mode log is off leaves no mark pending for the next logged
// command.
TEST_F(SendQueuesTest, RedirectMarkDoesNotOutliveItsFrameWhileTheLogIsOff)
{
    openLog();
    link.AddKdxDiscAtEnd();
    inside(link).SendNextData();
    inside(link).SendNextCommand(); // written with the host-mode log off
    log.setHostModeLogOn(true);
    link.AddKdxCmd(0, "G", false, false);
    inside(link).SendNextCommand();
    EXPECT_TRUE(logLines().filter(QStringLiteral("redirected")).isEmpty());
}

// Channel-4 data longer than 256 bytes is cut into 256-byte pieces: 600 gives 256, 256 and 600 −
// 512 = 88. The i % 251 pattern lets the rejoined frames be compared byte for byte.
TEST_F(SendQueuesTest, LongDataChannelItemsAreSplitIntoFramePieces)
{
    QByteArray block;
    for (int i = 0; i < 600; ++i)
        block.append(static_cast<char>(i % 251));
    link.AddKdxData(4, block);
    ASSERT_EQ(queues.dataCount(), 3);
    EXPECT_EQ(queues.data()[0].data.size(), 256);
    EXPECT_EQ(queues.data()[1].data.size(), 256);
    EXPECT_EQ(queues.data()[2].data.size(), 88);

    while (queues.dataCount() > 0)
        EXPECT_TRUE(inside(link).SendNextData());
    QByteArray sent;
    for (const Frame &f : frames())
        sent += f.data;
    EXPECT_EQ(sent, block);
    EXPECT_EQ(session.written, 600);

    link.AddKdxStr(QByteArray(256, 'x')); // the CR goes on alone
    ASSERT_EQ(queues.dataCount(), 2);
    EXPECT_EQ(queues.data()[1], dataItem(4, "\r"));
}

// Other channels and commands are not split: 257 or more bytes are refused with one error line
// each and no statusChanged, while exactly 256 is accepted.
TEST_F(SendQueuesTest, OverLongItemsForOtherChannelsAreRefusedAndLogged)
{
    openLog();
    QSignalSpy status(&link, &ModemLink::statusChanged);
    link.AddKdxData(253, QByteArray(257, '\x01'));
    link.AddKdxData(14, QByteArray(300, 'D'));
    link.AddKdxCmd(0, QByteArray(257, 'M'), true, false);
    EXPECT_EQ(queues.dataCount(), 0);
    EXPECT_EQ(queues.commandCount(), 0);
    EXPECT_EQ(queues.radioPortItems(), 0);
    EXPECT_TRUE(status.isEmpty());
    EXPECT_EQ(logLines().filter(QStringLiteral("-  Error > Send queue:")).size(), 3);

    link.AddKdxData(253, QByteArray(256, '\x01'));
    link.AddKdxCmd(0, QByteArray(256, 'M'), false, false);
    EXPECT_EQ(queues.dataCount(), 1);
    EXPECT_EQ(queues.commandCount(), 1);
}

// Empty commands and data, on any channel and through the connected sender, are dropped without a
// status signal; with empty queues both senders return false and write nothing.
TEST_F(SendQueuesTest, EmptyItemsAreNeverQueued)
{
    QSignalSpy status(&link, &ModemLink::statusChanged);
    link.AddKdxCmd(0, QByteArray(), true, true);
    link.AddKdxData(4, QByteArray());
    link.AddKdxData(253, QByteArray());
    session.facts.linkUp = true;
    link.AddKdxConnectedData(QByteArray());
    EXPECT_EQ(queues.commandCount(), 0);
    EXPECT_EQ(queues.dataCount(), 0);
    EXPECT_EQ(queues.radioPortItems(), 0);
    EXPECT_TRUE(status.isEmpty());

    EXPECT_FALSE(inside(link).SendNextCommand());
    EXPECT_FALSE(inside(link).SendNextData());
    EXPECT_TRUE(serial.written.isEmpty());
}

// Channel-253 items keep their own count, lowered as each is sent; each sent one is emitted on
// debugTrxTxData and, unlike channel-4 data, not added to session.written.
TEST_F(SendQueuesTest, RadioPortItemsAreCountedAndMonitored)
{
    QSignalSpy monitor(&link, &ModemLink::debugTrxTxData);
    link.AddKdxData(253, "\xFE\xFE\x94");
    link.AddKdxData(253, "\xFE\xFE\x95");
    EXPECT_EQ(queues.radioPortItems(), 2);

    EXPECT_TRUE(inside(link).SendNextData());
    EXPECT_EQ(queues.radioPortItems(), 1);
    ASSERT_EQ(monitor.size(), 1);
    EXPECT_EQ(monitor[0][0].toByteArray(), QByteArray("\xFE\xFE\x94"));
    EXPECT_EQ(frames(), QList<Frame>({{253, false, "\xFE\xFE\x94"}}));
    EXPECT_EQ(session.written, 0);
}

// Both queued commands count as initialisation commands; each one sent lowers the count, and the
// last ends the initialisation with one log line. The first command's text is echoed with a CR as
// a normal line; after setCommandEchoHidden(true) the second shows nothing, and bolWinCmdAns is
// true only after that second command, queued with both flags set.
TEST_F(SendQueuesTest, WrittenCommandEchoesShowsItsAnswerAndCountsTheInitialisation)
{
    openLog();
    QSignalSpy terminal(&link, &ModemLink::kdxTerminalText);
    link.AddKdxCmd(4, "ITEST", true, false);
    link.AddKdxCmd(0, "MN", true, true);
    queues.startHostInitialisation();
    queues.countHostInitialisationCommands();
    ASSERT_EQ(queues.hostInitialisationCommandsLeft(), 2);

    EXPECT_TRUE(inside(link).SendNextCommand());
    EXPECT_FALSE(inside(link).bolWinCmdAns());
    EXPECT_TRUE(queues.hostInitialisationRunning());
    EXPECT_EQ(queues.hostInitialisationCommandsLeft(), 1);
    queues.setCommandEchoHidden(true);
    EXPECT_TRUE(inside(link).SendNextCommand());
    EXPECT_TRUE(inside(link).bolWinCmdAns());
    EXPECT_FALSE(queues.hostInitialisationRunning());
    EXPECT_EQ(queues.hostInitialisationCommandsLeft(), 0);

    ASSERT_EQ(terminal.size(), 1);
    EXPECT_EQ(terminal[0][0].toString(), QStringLiteral("ITEST\r"));
    EXPECT_EQ(terminal[0][1].value<LineKind>(), LineKind::Normal);
    EXPECT_EQ(logLines().filter(QStringLiteral("-   Info > Initialization completed.")).size(), 1);
}

// Data sent on the data channel is kept as unechoed text for mtKdxPr and mtTnc but not for mtKdx;
// the channel-253 item is not kept for any kind.
TEST_F(SendQueuesTest, PacketRadioKindsKeepTheWrittenDataForTheSimulatedEcho)
{
    const TModemTyp kinds[] = {mtKdx, mtKdxPr, mtTnc};
    for (TModemTyp kind : kinds) {
        SCOPED_TRACE(int(kind));
        queues.dropUnechoedData();
        setKind(kind);
        link.AddKdxStr("hi");
        link.AddKdxData(253, "\x01");
        inside(link).SendNextData();
        inside(link).SendNextData();
        EXPECT_EQ(queues.unechoedData(), kind == mtKdx ? QByteArray() : QByteArray("hi\r"));
    }
}

// With no link up the connected senders drop their input silently.
TEST_F(SendQueuesTest, ConnectedSendersNeedAnHfLink)
{
    QSignalSpy status(&link, &ModemLink::statusChanged);
    link.AddKdxConnectedStr("lost");
    link.AddKdxConnectedData("lost");
    EXPECT_EQ(queues.dataCount(), 0);
    EXPECT_TRUE(status.isEmpty());

    {
        queues.ClearData();
        // With the link up the items go to channel 4, the string form with a CR added and the data
        // form as given.
        session.facts.linkUp = true; // a call placed or a connect reported
        EXPECT_TRUE(link.KdxHfConnected());
        link.AddKdxConnectedStr("line");
        link.AddKdxConnectedData("raw");
        EXPECT_EQ(queues.data(), QList<TxDataItem>({dataItem(4, "line\r"), dataItem(4, "raw")}));
    }
}

// The three audio sample commands are queued on channel 251 only when setReadAdw is true and
// bytKdxTyp is 7; the other three combinations queue nothing.
TEST_F(SendQueuesTest, AudioSampleCommandsNeedTheSettingAndALevel4Modem)
{
    struct Case
    {
        bool readAdw;
        bool level4;
        bool queued;
    };
    const Case cases[] = {{false, false, false}, {true, false, false}, {false, true, false}, {true, true, true}};
    for (const Case &c : cases) {
        queues.ClearCommands();
        link.setReadAdw(c.readAdw);
        editDevice(link, [&](TDeviceData &d) { d.bytKdxTyp = c.level4 ? 7 : 5; }); // LX-3100 or KDX-Musb
        link.AddAdwReadCmd();
        link.AddAdwAutoOnCmd();
        link.AddAdwAutoOffCmd();
        const QList<TxCommandItem> expected =
            c.queued ? QList<TxCommandItem>({commandItem(0, 251, "@S"), commandItem(0, 251, "@S1"),
                                             commandItem(0, 251, "@S0")})
                     : QList<TxCommandItem>();
        EXPECT_EQ(queues.commands(), expected) << c.readAdw << c.level4;
    }
}

TEST_F(SendQueuesTest, OwnCallGoesToTheCommandAndTheDataChannel)
{
    setKind(mtTnc);
    link.SetSnlMyCall("DL1ABC");
    EXPECT_EQ(queues.commandLines(), QList<QByteArray>({"0100IDL1ABC", "0101IDL1ABC"}));
}

// Command lines show the flag byte, where the first bool gives 1 and the second 2 (true, true
// gives 03), then the channel in hex and the raw text; data lines show channel and bytes in hex,
// so "%O" on channel 14 reads 0E254F.
TEST_F(SendQueuesTest, ViewersShowTheLineForms)
{
    link.AddKdxCmd(0, "MN", true, false);
    link.AddKdxCmd(254, "G3", true, true);
    link.AddKdxCmd(4, "%C", false, false);
    link.AddKdxData(4, "\r");
    link.AddKdxData(253, "\xFE\x0a\xab");
    link.AddKdxData(14, "%O");
    EXPECT_EQ(queues.commandLines(), QList<QByteArray>({"0100MN", "03FEG3", "0004%C"}));
    EXPECT_EQ(queues.dataLines(), QList<QByteArray>({"040D", "FDFE0AAB", "0E254F"}));
}

// Notes are dropped until setPrgAnsOn(true); then each is prefixed with the clock time as
// hh:mm:ss:zzz, 6 ms becoming 006, ended with CR and tagged ProgramNote.
TEST_F(SendQueuesTest, ProgramNotesGoToTheTerminalOnlyWhenSwitchedOn)
{
    QSignalSpy terminal(&link, &ModemLink::kdxTerminalText);
    link.OutPrgDbgInfo(QStringLiteral("hidden"));
    EXPECT_TRUE(terminal.isEmpty());

    link.setPrgAnsOn(true);
    clock.set(QDateTime(QDate(2026, 12, 14), QTime(9, 8, 7, 6)));
    link.OutPrgDbgInfo(QStringLiteral("SCAN TIMER: note"));
    ASSERT_EQ(terminal.size(), 1);
    EXPECT_EQ(terminal[0][0].toString(), QStringLiteral("(09:08:07:006) SCAN TIMER: note\r"));
    EXPECT_EQ(terminal[0][1].value<LineKind>(), LineKind::ProgramNote);
}

// Four threads add 500 lines each while the link is up; lines from different threads may
// interleave, but each thread's numbers must appear in order from 0 to 499 with none lost.
TEST_F(SendQueuesTest, LinesFromWorkerThreadsAllArriveInEachThreadsOrder)
{
    constexpr int kThreads = 4;
    constexpr int kLines = 500;
    session.facts.linkUp = true;

    ASSERT_TRUE(runOnThreads(kThreads, [this](int t) {
        for (int i = 0; i < kLines; ++i)
            link.AddKdxConnectedStr(QByteArray::number(t) + ' ' + QByteArray::number(i));
    }));

    // The lines reach the queue only later, so this waits up to 10 seconds for all 2000; qWaitFor
    // processes events while it waits, letting the handed-over lines be taken on this thread.
    ASSERT_TRUE(QTest::qWaitFor([&] { return queues.dataCount() == kThreads * kLines; }, 10000))
        << queues.dataCount();

    std::vector<int> next(kThreads, 0);
    for (const TxDataItem &item : queues.data()) {
        ASSERT_EQ(item.channel, 4);
        ASSERT_TRUE(item.data.endsWith('\r'));
        const QList<QByteArray> parts = item.data.chopped(1).split(' ');
        ASSERT_EQ(parts.size(), 2);
        const int t = parts[0].toInt();
        ASSERT_GE(t, 0);
        ASSERT_LT(t, kThreads);
        EXPECT_EQ(parts[1].toInt(), next[t]) << "thread " << t;
        next[t] = parts[1].toInt() + 1;
    }
    EXPECT_EQ(next, std::vector<int>(kThreads, kLines));
}

TEST_F(SendQueuesTest, LinesHandedOverAfterTheLinkEndedAreDropped)
{
    session.facts.linkUp = true;
    // The worker finishes its call while the link is up, but the line is only taken when events
    // are processed here after linkUp is false, and is then dropped.
    std::unique_ptr<QThread> worker(QThread::create([this] { link.AddKdxConnectedStr("late"); }));
    worker->start();
    ASSERT_TRUE(worker->wait(QDeadlineTimer(10000)));
    session.facts.linkUp = false; // the link ends before the main thread takes the line
    QCoreApplication::processEvents();
    EXPECT_EQ(queues.dataCount(), 0);
}
