/*
 * Drives ModemLink's receive path end to end. A test writes a host-mode frame through the link,
 * hands the modem's answer to ProcessKdxRx, and checks what ReceiveDispatcher, the LinkReceiver
 * and ProgramLog made of it. Receiver calls and dispatcher signals are flattened into prefixed
 * strings in one shared events list, so their relative order is checked as well. Program notes,
 * event-list lines and log-pane lines go to separate lists. Link state carries over between the
 * steps of a test, so the order of steps is part of what each test checks. PacketEchoTest reuses
 * the fixture with a packet-radio modem on data channel 1.
 */
#include "ansi_codec.h"
#include "link_edits.h"
#include "fake_clock.h"
#include "gpoll_channels.h"
#include "hex_forms.h"
#include "host_answers.h"
#include "link_receiver.h"
#include "modem_link.h"
#include "program_log.h"
#include "recording_transport.h"
#include "temp_program_folder.h"
#include "user_notices.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {

// Latin-1 turns each byte into exactly one character, so byte payloads compare exactly as text.
QString latin(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes);
}

// The session side, recording each report in the fixture's one list of events.
class FakeReceiver final : public LinkReceiver
{
public:
    // Holds a reference, so the events list must outlive the receiver. DispatcherTest declares
    // events before receiver for this reason.
    explicit FakeReceiver(QStringList &events)
        : m_events(events)
    {
    }

    void hostModeStarting(const QByteArray &myCall) override
    {
        m_events << QStringLiteral("hostModeStarting:") + latin(myCall);
    }
    void linkConnected(const PeerCall &peer, LinkDirection direction) override
    {
        m_events << QStringLiteral("connected:%1|%2|%3")
                        .arg(latin(peer.path), latin(peer.callOnly),
                             direction == LinkDirection::Outgoing ? QStringLiteral("out") : QStringLiteral("in"));
    }
    void linkDisconnected(LinkEnd end) override
    {
        // Indexed by the LinkEnd value, so this array's order has to follow that enum's values 0,
        // 1 and 2.
        static const char *const kEnds[] = {"disconnected", "link failure", "busy"};
        m_events << QStringLiteral("ended:") + QLatin1String(kEnds[static_cast<int>(end)]);
    }
    void dataReceived(const QByteArray &data) override
    {
        m_events << QStringLiteral("rx:") + latin(data);
        // The event is recorded before the throw, so the exception test can see that the data
        // reached the receiver before the rest of the chunk was dropped.
        if (throwOnRx)
            throw std::runtime_error("boom");
    }
    void dataEchoed(const QByteArray &data) override
    {
        echoes << data;
        m_events << QStringLiteral("echo:%1").arg(data.size());
    }
    void dataWritten(qsizetype bytes) override { written += bytes; }
    void unsentDataDropped() override { ++dropped; }
    // Returned fresh on each call, so a test can change myCall, hisCallOnly or takesCallers
    // between answers and the next answer sees the change.
    SessionFacts sessionFacts() const override { return facts; }

    SessionFacts facts;
    bool throwOnRx = false;
    QList<QByteArray> echoes;
    qsizetype written = 0;
    int dropped = 0;

private:
    QStringList &m_events;
};

class DispatcherTest : public ::testing::Test
{
protected:
    DispatcherTest()
    {
        // Creates the log subfolder up front, because the log-file tests open log/program.log
        // under the temporary folder.
        QDir(folder.path()).mkpath(QStringLiteral("log"));
        inside(link).setClock(clock);
        inside(link).setSerialTransport(&serial);
        link.setReceiver(&receiver);
        link.setDataMode(dmNormal);
        inside(link).framer().startProtocol();
        log.setAdvLogOn(true);
        recordSignals();
    }

    void recordSignals()
    {
        // Each signal becomes a prefixed string in events. Byte payloads that may be binary are
        // shown as hex through AnsiToHexStr.
        ReceiveDispatcher &d = inside(link).dispatcher();
        auto note = [this](const QString &e) { events << e; };
        QObject::connect(&d, &ReceiveDispatcher::monitorText,
                         [=](const QString &t, LineKind kind) { note(QStringLiteral("monitor%1:").arg(int(kind)) + t); });
        QObject::connect(&d, &ReceiveDispatcher::linkStatusShown,
                         [=](const QByteArray &line, bool) { note(QStringLiteral("linkStatus:") + latin(line)); });
        QObject::connect(&d, &ReceiveDispatcher::modemStatusShown, [=](const QByteArray &s) {
            note(QStringLiteral("status:") + latin(AnsiToHexStr(s)));
        });
        QObject::connect(&d, &ReceiveDispatcher::audioBlockReady, [=] { note(QStringLiteral("audio")); });
        QObject::connect(&d, &ReceiveDispatcher::debugTrxRxData,
                         [=](const QByteArray &b) { note(QStringLiteral("trxMonitor:") + latin(AnsiToHexStr(b))); });
        QObject::connect(&d, &ReceiveDispatcher::trxCivAnswer,
                         [=](const QByteArray &b) { note(QStringLiteral("civ:") + latin(AnsiToHexStr(b))); });
        QObject::connect(&d, &ReceiveDispatcher::callAcceptanceReleased, [=] { note(QStringLiteral("callAcceptanceReleased")); });
        QObject::connect(&d, &ReceiveDispatcher::scanStopAnswered, [=] { note(QStringLiteral("scanStopAnswered")); });
        QObject::connect(&d, &ReceiveDispatcher::scanTuningAcknowledged,
                         [=] { note(QStringLiteral("scanTuningAcknowledged")); });
        QObject::connect(&d, &ReceiveDispatcher::pollFastChanged,
                         [=](bool fast) { note(QStringLiteral("fast:%1").arg(fast)); });
        QObject::connect(&inside(link).notices(), &UserNotices::beep, [=] { note(QStringLiteral("beep")); });
        QObject::connect(&link, &ModemLink::kdxTerminalText, [this](const QString &t, LineKind kind) {
            // mid(15) strips the 15-character timestamp and chopped(1) strips the trailing CR,
            // leaving only the note text.
            if (kind == LineKind::ProgramNote)
                notes << t.mid(15).chopped(1); // "(hh:mm:ss:zzz) " + note + CR
            else
                events << QStringLiteral("terminal%1:").arg(int(kind)) + t;
        });
        // mid(25) and mid(24) cut the fixed-width prefixes of each line, so tests compare only the
        // message text.
        QObject::connect(&log, &ProgramLog::eventListLine, [this](const QString &l) { logLines << l.mid(25); });
        QObject::connect(&log, &ProgramLog::logPaneLine, [this](const QString &l) { paneLines << l.mid(24); });
    }

    // Writes the frame an answer belongs to, then receives the modem's answer.
    void exchange(quint8 channel, bool command, const QByteArray &frame, const QByteArray &answerBody)
    {
        // An ASSERT in a void helper only returns from the helper. The test keeps going, so a
        // failed send also shows up as later mismatches.
        ASSERT_TRUE(inside(link).SendHostmodeFrame(channel, command, frame));
        // The body is wrapped by crcAnswer only when the device uses CRC host mode, so the same
        // body serves both framings.
        inside(link).ProcessKdxRx(inside(link).deviceData().bolCrcHost ? crcAnswer(answerBody) : answerBody);
    }

    // A channel poll and the item the modem had waiting on that channel.
    void poll(quint8 channel, const QByteArray &answerBody) { exchange(channel, true, "G", answerBody); }

    void linkStatus(const QByteArray &line)
    {
        inside(link).dispatcher().expectLinkStatus(); // as the poll machine sets it when it writes "L"
        // The link status comes back as a code-1 text answer on the data channel, in reply to an
        // "L" command written there.
        exchange(inside(link).deviceData().bytDatChn, true, "L", textBody(inside(link).deviceData().bytDatChn, 1, line));
    }

    // Reads the free-frame count that the last link status left on the data channel's record.
    quint8 freeFrames() const { return inside(link).hostMode().chnMain[inside(link).deviceData().bytDatChn].bytPakFree; }

    TempProgramFolder folder;
    FakeClock clock;
    QStringList events;
    QStringList notes;
    QStringList logLines;
    QStringList paneLines;
    // Members are built in declaration order. The log needs folder and clock, the link needs the
    // log, and the receiver needs events.
    ProgramLog log{folder.path(), clock};
    ModemLink link{log};
    RecordingTransport serial;
    FakeReceiver receiver{events};
};

} // namespace

TEST_F(DispatcherTest, RoutesEachAnswerByModeChannelAndCode)
{
    struct Route
    {
        const char *name;
        TDataMode mode;
        quint8 channel; // of the frame written first; 255 with no frame data means none
        QByteArray frame;
        QByteArray wire; // body of a CRC answer, or the raw chunk when no frame is written
        QStringList expected;
    };
    const QByteArray status("\xA2\x03\x05\xFB", 4);
    // Routes run in sequence on one link. The second identical status emits nothing only because
    // the first one was emitted. Data go to the receiver only on the data channel or channel 1. A
    // code-1 text on the data channel is ignored unless a link status was expected. Channels 252,
    // 251 below a full audio block, and 255 without news produce no events.
    const Route routes[] = {
        {"terminal mode: the whole chunk, the modem's line shown", dmTerminal, 0, {}, "cmd: #0:E#1:3.12\r\n",
         {"terminal0:cmd: #0:E#1:3.12\r", "rx:cmd: #0:E#1:3.12\r\n"}},
        {"no data mode: dropped", dmNone, 0, {}, "(4) CONNECTED to CALL2", {}},
        {"data on the data channel", dmNormal, 4, "G", dataBody(4, 7, "Hello\r"), {"rx:Hello\r"}},
        {"data on channel 1", dmBinRx, 1, "G", dataBody(1, 7, "Hi"), {"rx:Hi"}},
        {"echo of sent data", dmBinTx, 4, "G", dataBody(4, 8, "CALL1\r"), {"echo:6"}},
        {"channel 2 is not dispatched", dmNormal, 2, "G", dataBody(2, 7, "x"), {}},
        {"text without a link-status poll", dmNormal, 4, "G", textBody(4, 1, "0 0 5 0 0 4"), {}},
        {"BUSY", dmNormal, 4, "G", textBody(4, 3, "(4) BUSY fm CALL2"),
         {"terminal2:\r(4) BUSY fm CALL2\r", "ended:busy"}},
        {"LINK FAILURE", dmNormal, 4, "G", textBody(4, 3, "(4) LINK FAILURE with CALL2"),
         {"terminal2:\r(4) LINK FAILURE with CALL2\r", "ended:link failure"}},
        {"DISCONNECTED", dmNormal, 1, "G", textBody(1, 3, "(1) DISCONNECTED fm CALL2"),
         {"terminal2:\r(1) DISCONNECTED fm CALL2\r", "ended:disconnected"}},
        {"another report is only shown", dmNormal, 4, "G", textBody(4, 3, "(4) CHANNEL NOT CONNECTED"),
         {"terminal2:\r(4) CHANNEL NOT CONNECTED\r"}},
        {"radio port data", dmNormal, 253, "G", dataBody(253, 7, "\xFE\xFE\xE0\x94\xFB\xFD"),
         {"trxMonitor:FEFEE094FBFD", "civ:FEFEE094FBFD"}},
        {"radio port acknowledgement", dmNormal, 253, "\xFE\xFE", body(253, 0, {}), {}},
        {"modem status", dmNormal, 254, "G3", dataBody(254, 7, status), {"status:A20305FB"}},
        {"the same status again", dmNormal, 254, "G3", dataBody(254, 7, status), {}},
        {"an empty status answer", dmNormal, 254, "G3", body(254, 0, {}), {}},
        {"channel 252", dmNormal, 252, "G", dataBody(252, 7, "fax"), {}},
        {"monitor header", dmNormal, 0, "G", textBody(0, 4, "fm CALL2 to CALL3 ctl UI^"),
         {"monitor0:\r00 04 ---: fm CALL2 to CALL3 ctl UI^"}},
        {"monitor data", dmNormal, 0, "G", dataBody(0, 6, "hi\r$"), {"monitor0:\r00 06 ---: hi[$0D][$24]"}},
        {"a command's answer on channel 0", dmNormal, 0, "VER", textBody(0, 1, "3.12"), {}},
        {"audio bytes short of a block", dmNormal, 251, "G", dataBody(251, 7, QByteArray(1000, 'a')), {}},
        {"general poll without news", dmNormal, 255, "G", textBody(255, 1, {}), {}},
    };
    for (const Route &r : routes) {
        SCOPED_TRACE(r.name);
        // Only the events are cleared between routes. Link state carries over, so reordering
        // routes can change the results.
        events.clear();
        link.setDataMode(r.mode);
        // With no frame, the raw bytes go straight to ProcessKdxRx, as they do in terminal mode or
        // with no data mode.
        if (r.frame.isEmpty())
            inside(link).ProcessKdxRx(r.wire);
        else
            exchange(r.channel, true, r.frame, r.wire);
        EXPECT_EQ(events, r.expected);
    }
}

TEST_F(DispatcherTest, PlainHostModeAnswersAreDispatchedAlike)
{
    // A plain-framed modem on data channel 1 without CRC, so exchange sends answer bodies
    // unwrapped.
    editDevice(link, [&](TDeviceData &d) { d.ModemTyp = mtTnc; });
    editDevice(link, [&](TDeviceData &d) { d.bytDatChn = 1; });
    editDevice(link, [&](TDeviceData &d) { d.bolCrcHost = false; });
    poll(1, dataBody(1, 7, "plain", false));
    linkStatus("0 0 3 0 0 4");
    EXPECT_EQ(events, (QStringList{"rx:plain", "linkStatus:0 0 3 0 0 4"}));
    // The third number of the status is the number of frames in use. Free frames are 16 minus it
    // here: 16 - 3 = 13.
    EXPECT_EQ(freeFrames(), 13);
}

TEST_F(DispatcherTest, ConnectReportNamesThePeerAndLeavesTheSessionToTheReceiver)
{
    struct Case
    {
        QByteArray report;
        QByteArray path;
        QByteArray call;
    };
    // The path keeps the call and any digipeaters after "via". A leading channel prefix such as
    // "4:", a trailing " - " tail and extra spaces are removed. The call is the first word of the
    // path.
    const Case cases[] = {
        {"(4) CONNECTED to CALL1", "CALL1", "CALL1"},
        {"(4) CONNECTED to CALL1 via DIGI1", "CALL1 DIGI1", "CALL1"},
        {"(4) CONNECTED to CALL1 via DIGI1 DIGI2", "CALL1 DIGI1 DIGI2", "CALL1"},
        {"(4) CONNECTED to 4:CALL1", "CALL1", "CALL1"},
        {"(4) CONNECTED to 4:CALL1 via DIGI1 - KDX 3.12", "CALL1 DIGI1", "CALL1"},
        {"(4) CONNECTED to CALL1 - KDX 3.12", "CALL1", "CALL1"},
        {"(4) CONNECTED to CALL1   ", "CALL1", "CALL1"},
        {"(4) CONNECTED to   CALL1 DIGI1 ", "CALL1 DIGI1", "CALL1"},
        {"(4) CONNECTED to CALL1-7", "CALL1-7", "CALL1-7"},
    };
    // Each case runs once as an incoming link and once after a placed call. Direction "out" is
    // expected only once the connect command has actually been sent.
    for (const bool called : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.report.toStdString());
            if (called) {
                link.Call(c.call);
                ASSERT_TRUE(inside(link).SendNextCommand()); // the connect command goes out
            }
            events.clear();

            poll(4, textBody(4, 3, c.report));

            EXPECT_EQ(events, (QStringList{"terminal2:\r" + latin(c.report) + '\r',
                                           "connected:" + latin(c.path) + '|' + latin(c.call) + '|'
                                               + (called ? "out" : "in")}));
        }
    }
}

TEST_F(DispatcherTest, GeneralPollFlagsChannelsAndSetsFastPoll)
{
    link.setPrgAnsOn(true);
    // The bytes name channels 4, 253 and 254, plus one channel that has no record, as the
    // expectations below show.
    poll(255, textBody(255, 1, QByteArray("\x05\xFE\xFF\x07", 4)));

    const TCrcExtHostmode &hm = inside(link).hostMode();
    EXPECT_TRUE(hm.chnMain[4].bolNewData);
    // Reported data and radio channels get 16 retries each. The status channel gets none.
    EXPECT_EQ(hm.chnMain[4].bytGpollRetry, 16);
    EXPECT_TRUE(hm.chnTrx.bolNewData);
    EXPECT_EQ(hm.chnTrx.bytGpollRetry, 16);
    EXPECT_TRUE(hm.chnSta.bolNewData);
    EXPECT_EQ(hm.chnSta.bytGpollRetry, 0); // polled once
    EXPECT_TRUE(hm.bolPollFast);
    EXPECT_EQ(events, QStringList{"fast:1"});
    EXPECT_EQ(notes, (QStringList{"X-HOST new data, fast poll: ON", "New data on chn 4",
                                  "Set G-poll retry to 16 for chn 4...", "New data on chn 253",
                                  "Set G-poll retry to 16 for chn 253...", "New data on chn 254"}));
    // Byte $07 names channel 6, which has no record: ignored.
    EXPECT_EQ(inside(link).GetNextGpollChn(), 253);

    // Channel 4 answers its poll with code 0: nothing more there.
    poll(4, body(4, 0, {}));
    // A code-0 answer clears both the channel's flag and its retry count. Channel 253 stays
    // flagged.
    EXPECT_FALSE(hm.chnMain[4].bolNewData);
    EXPECT_EQ(hm.chnMain[4].bytGpollRetry, 0);
    EXPECT_TRUE(hm.chnTrx.bolNewData);

    // An acknowledgement on the general poll: no news, and its CRC bytes are no channels.
    inside(link).UpdateChnGpollRetry(HostChannel::kStatus, true); // the status channel was polled
    notes.clear();
    // Notes are cleared first, so only the fast-poll OFF note is checked for this empty general
    // poll.
    poll(255, body(255, 0, {}));
    EXPECT_FALSE(hm.bolPollFast);
    EXPECT_FALSE(hm.chnSta.bolNewData);
    EXPECT_EQ(events.last(), QStringLiteral("fast:0"));
    EXPECT_EQ(notes, QStringList{"X-HOST fast poll: OFF"});
}

TEST_F(DispatcherTest, ChannelPollBookkeeping)
{
    // Works on a bare TCrcExtHostmode through the free functions, without any link.
    TCrcExtHostmode hm;
    for (quint8 channel : {quint8(251), quint8(0), quint8(4), quint8(254), quint8(252), quint8(253)})
        EXPECT_TRUE(FlagGpollChannel(hm, channel));
    // Channels 5 and 255 have no record, so flagging them fails.
    EXPECT_FALSE(FlagGpollChannel(hm, 5));
    EXPECT_FALSE(FlagGpollChannel(hm, 255));
    QList<int> order;
    for (quint8 c = GetNextGpollChn(hm); c != 255; c = GetNextGpollChn(hm)) {
        order << c;
        UpdateChnGpollRetry(hm, c, true);
    }
    // The poll order is a fixed priority, not the order in which channels were flagged.
    EXPECT_EQ(order, (QList<int>{253, 252, 254, 0, 4, 251}));

    // A reported channel takes at most 16 polls; the status channel one.
    FlagGpollChannel(hm, 1);
    FlagGpollChannel(hm, 254);
    int polls = 0;
    for (quint8 c = GetNextGpollChn(hm); c != 255 && polls < 100; c = GetNextGpollChn(hm), ++polls)
        UpdateChnGpollRetry(hm, c, false);
    EXPECT_EQ(polls, 17);
    UpdateChnGpollRetry(hm, 9, false); // no record: nothing happens
}

TEST_F(DispatcherTest, LinkStatusGivesTheFreeFrames)
{
    struct Case
    {
        QByteArray line;
        bool level4;
        int free;
        bool complete;
    };
    // Free frames are the limit minus the third number, never below zero. The limit is 16, or 24
    // when bytKdxTyp is 7: 16 - 5 = 11, 24 - 5 = 19, 24 - 20 = 4. Surrounding spaces and extra
    // fields are ignored. A non-numeric field is logged as "No linkstatus", yet the third number
    // still sets the free count.
    const Case cases[] = {
        {"0 0 5 0 0 4", false, 11, true},
        {"0 0 5 0 0 4", true, 19, true},
        {"0 2 16 0 0 4", false, 0, true},
        {"0 2 20 0 0 4", false, 0, true}, // more in use than the limit: no room, never a wrap
        {"0 2 20 0 0 4", true, 4, true},
        {"  0 0 2 0 0 4 ", false, 14, true},
        {"0 0 1 0 0 4 9 9 9 9", false, 15, true},
        {"0 0 3 x 0 4", false, 13, false},
        {"0 0 7", false, 9, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line.toStdString() + (c.level4 ? " level 4" : ""));
        logLines.clear();
        editDevice(link, [&](TDeviceData &d) { d.bytKdxTyp = c.level4 ? 7 : 5; }); // LX-3100 or KDX-Musb
        linkStatus(c.line);
        EXPECT_EQ(freeFrames(), c.free);
        EXPECT_EQ(inside(link).dispatcher().ansTyp(), atNormal);
        EXPECT_EQ(logLines.contains(QStringLiteral("No linkstatus: ") + latin(c.line)), !c.complete);
    }
    // A three-field line updates only the fields it has. Field 5 still holds 4 from an earlier
    // full line.
    EXPECT_EQ(inside(link).dispatcher().linkStatusNumbers()[5], 4);
    EXPECT_EQ(inside(link).dispatcher().lastLinkStatusLine(), QByteArray("0 0 7"));

    // Code 1 on the data channel is the link status only right after "L".
    poll(4, textBody(4, 1, "0 0 1 0 0 4"));
    // Without a preceding "L", the text is not taken as a link status, so the free count stays at
    // 9.
    EXPECT_EQ(freeFrames(), 9);
}

// At the start of host mode a link the station knows nothing of is ended, but
// a caller whose link report still waits in the modem is a new call, not a
// leftover of the last run: its report settles the check.
TEST_F(DispatcherTest, AStaleLinkIsJudgedOnceNoLinkReportWaits)
{
    ReceiveDispatcher &dispatcher = inside(link).dispatcher();
    int staleFound = 0;
    int settled = 0;
    QObject::connect(&dispatcher, &ReceiveDispatcher::staleLinkFound, [&] { ++staleFound; });
    QObject::connect(&dispatcher, &ReceiveDispatcher::startLinkSettled, [&] { ++settled; });

    // The session takes callers, so a link waiting in the modem may be a new incoming call.
    receiver.facts.takesCallers = true;
    dispatcher.checkForStaleLink();
    linkStatus("1 1 0 0 0 4"); // linked, its CONNECTED report not yet fetched
    EXPECT_EQ(staleFound, 0);
    EXPECT_FALSE(dispatcher.linkFromBeforeSettled());
    // The waiting CONNECTED report settles the check and is passed on as an incoming link.
    poll(4, textBody(4, 3, "(4) CONNECTED to CALL2"));
    EXPECT_TRUE(dispatcher.linkFromBeforeSettled());
    EXPECT_EQ(settled, 1);
    linkStatus("0 0 0 0 0 4"); // judged already: later states are the session's
    EXPECT_EQ(staleFound, 0);
    EXPECT_TRUE(events.contains(QStringLiteral("connected:CALL2|CALL2|in")));

    dispatcher.checkForStaleLink();
    // The same status twice with nothing waiting finds the stale link once, and the dispatcher
    // starts ending it.
    linkStatus("0 0 0 0 0 4"); // linked, nothing waiting, unknown to the session
    linkStatus("0 0 0 0 0 4");
    EXPECT_EQ(staleFound, 1);
    EXPECT_TRUE(dispatcher.endingLinkFromBefore());
    // A status with the last field 0 means the link has ended, and that settles the check.
    linkStatus("0 0 0 0 0 0"); // ended
    EXPECT_TRUE(dispatcher.linkFromBeforeSettled());
    EXPECT_EQ(settled, 2);

    // A link already down when the check starts settles it at once, without a stale link.
    dispatcher.checkForStaleLink();
    linkStatus("0 0 0 0 0 0");
    EXPECT_EQ(staleFound, 1);
    EXPECT_EQ(settled, 3);
}

// What the modem holds when host mode starts belongs to the run that left it:
// the old link's data and echo, waiting before any status, are dropped and
// logged, never given to the session, whatever link report waits with them;
// a connect that no call of this run asked for ends the link like a link
// found standing; and the old link's end settles the check however it ended,
// after which the data are the session's again.
TEST_F(DispatcherTest, WhatTheModemHoldsFromBeforeTheStartIsNeverTheSessions)
{
    ReceiveDispatcher &dispatcher = inside(link).dispatcher();
    int staleFound = 0;
    QObject::connect(&dispatcher, &ReceiveDispatcher::staleLinkFound, [&] { ++staleFound; });
    struct Case
    {
        const char *name;
        QByteArray statusFirst;    // the link status before the waiting items are fetched
        QList<QByteArray> waiting; // code digit + payload of each item, as fetched
        int staleFound;
        QByteArray end; // the report that ends the old link, when none waited
    };
    const Case cases[] = {
        {"data of a standing link", "0 2 0 0 0 4", {"7Ok from the old link\r", "8ans: 0\r"}, 1,
         "(4) LINK FAILURE with CALL2"},
        {"data with a connect behind", "1 2 0 0 0 4", {"7mts: sent 1\r", "8x", "3(4) CONNECTED to CALL2"}, 1,
         "(4) DISCONNECTED fm CALL2"},
        {"data of a link that ended since", "1 1 0 0 0 0", {"7ans: 0\r", "3(4) DISCONNECTED fm CALL2"}, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        logLines.clear();
        staleFound = 0;
        dispatcher.checkForStaleLink();
        linkStatus(c.statusFirst);
        for (const QByteArray &item : c.waiting) {
            // The first character is the answer code. Code-3 items are link reports and go out as
            // text. The others go out as data.
            const quint8 code = quint8(item.at(0) - '0');
            const QByteArray payload = item.mid(1);
            poll(4, code == 3 ? textBody(4, code, payload) : dataBody(4, code, payload));
        }
        EXPECT_EQ(staleFound, c.staleFound);
        EXPECT_EQ(dispatcher.endingLinkFromBefore(), c.staleFound == 1);
        for (const QString &event : std::as_const(events))
            EXPECT_FALSE(event.startsWith(QStringLiteral("rx:")) || event.startsWith(QStringLiteral("echo:"))
                         || event.startsWith(QStringLiteral("connected:")))
                << event.toStdString();
        EXPECT_EQ(logLines.count(QStringLiteral("Data the modem held from before the start are dropped.")), 1);
        qsizetype bytes = 0;
        for (const QByteArray &item : c.waiting)
            bytes += item.startsWith('3') ? 0 : item.size() - 1;
        const QString total = QStringLiteral("%1 bytes the modem held from before the start were dropped.").arg(bytes);

        // However it ends, its end settles the check: data are the session's again.
        if (!c.end.isEmpty()) {
            linkStatus("0 0 0 0 0 4");
            // A link status alone does not settle the check while the old link stands.
            EXPECT_FALSE(dispatcher.linkFromBeforeSettled());
            poll(4, textBody(4, 3, c.end));
        }
        EXPECT_TRUE(events.contains(QStringLiteral("ended:disconnected")) || events.contains(QStringLiteral("ended:link failure")));
        EXPECT_TRUE(dispatcher.linkFromBeforeSettled());
        // The total is logged once, after the end, so it covers every item dropped in the case.
        EXPECT_EQ(logLines.count(total), 1);
        events.clear();
        poll(4, dataBody(4, 7, "new\r"));
        EXPECT_EQ(events, QStringList{QStringLiteral("rx:new\r")});
    }

    // A call of this run placed while the old link's data still wait: the
    // old link's end leaves the call alone, and its connect is the session's.
    dispatcher.checkForStaleLink();
    linkStatus("0 2 0 0 0 4");
    EXPECT_TRUE(dispatcher.endingLinkFromBefore());
    // Marks a call placed by this run before the old link's data and end arrive.
    dispatcher.callPlaced(true);
    events.clear();
    poll(4, dataBody(4, 7, "old\r"));
    poll(4, textBody(4, 3, "(4) DISCONNECTED fm CALL2"));
    EXPECT_TRUE(dispatcher.linkFromBeforeSettled());
    poll(4, textBody(4, 3, "(4) CONNECTED to CALL2"));
    poll(4, dataBody(4, 7, "new\r"));
    // No "rx:old" and no "ended:" entry appear. The old link's data are dropped and its disconnect
    // is only shown, while the new connect goes out to the session.
    EXPECT_EQ(events, (QStringList{QStringLiteral("terminal2:\r(4) DISCONNECTED fm CALL2\r"),
                                   QStringLiteral("terminal2:\r(4) CONNECTED to CALL2\r"),
                                   QStringLiteral("connected:CALL2|CALL2|out"), QStringLiteral("rx:new\r")}));
}

TEST_F(DispatcherTest, LinkStatusOnThePacketRadioDataChannel)
{
    editDevice(link, [&](TDeviceData &d) { d.ModemTyp = mtKdxPr; });
    editDevice(link, [&](TDeviceData &d) { d.bytDatChn = 1; });
    linkStatus("0 0 2 0 0 4");
    // The status applies to data channel 1 only: 16 - 2 = 14. Channel 4 stays at 0.
    EXPECT_EQ(inside(link).hostMode().chnMain[1].bytPakFree, 14);
    EXPECT_EQ(inside(link).hostMode().chnMain[4].bytPakFree, 0);
}

TEST_F(DispatcherTest, ModemStatusIsDecodedForTheKdxOnly)
{
    poll(254, dataBody(254, 7, QByteArray("\xAA\x03\x05\x00", 4)));
    EXPECT_EQ(inside(link).kdxStatus().Dir, sdISS);
    EXPECT_EQ(inside(link).kdxStatus().Status, stTraffic);
    EXPECT_TRUE(logLines.contains(QStringLiteral("Modem Status: AA030500")));

    editDevice(link, [&](TDeviceData &d) { d.ModemTyp = mtKdxPr; });
    // After the modem type changes, the status is neither decoded nor emitted again. Dir keeps its
    // earlier value and events holds only the first status.
    poll(254, dataBody(254, 7, QByteArray("\xA2\x03\x05\x00", 4)));
    EXPECT_EQ(inside(link).kdxStatus().Dir, sdISS);
    EXPECT_EQ(events, QStringList{"status:AA030500"});
}

// --- the transmit echo of the packet-radio kinds ---

class PacketEchoTest : public DispatcherTest
{
protected:
    PacketEchoTest()
    {
        // A packet-radio modem on data channel 1. The two calls let the dispatcher tell this
        // link's frames apart in the monitor.
        editDevice(link, [&](TDeviceData &d) { d.ModemTyp = mtKdxPr; });
        editDevice(link, [&](TDeviceData &d) { d.bytDatChn = 1; });
        receiver.facts.myCall = "CALL1";
        receiver.facts.hisCallOnly = "CALL2";
    }

    // This station writes a data frame; the modem acknowledges it, and the
    // monitor later shows it as sent with its send number.
    void sendOwnFrame(int sendNumber, const QByteArray &data, int receiveNumber = 0)
    {
        // The modem's code-0 acknowledgement does not echo anything. The echo waits for the
        // monitor to show the frame as sent and for the peer to acknowledge it.
        link.AddKdxData(1, data);
        ASSERT_TRUE(inside(link).SendNextData());
        inside(link).ProcessKdxRx(crcAnswer(body(1, 0, {})));
        // The control field is "I" followed by the receive number and then the send number, for
        // example I01 for send number 1.
        poll(0, textBody(0, 5, "fm CALL1 to CALL2 ctl I" + QByteArray::number(receiveNumber)
                                   + QByteArray::number(sendNumber) + "^ pid F0"));
        poll(0, dataBody(0, 6, data));
    }

    void peerFrame(quint8 code, const QByteArray &control)
    {
        // A monitor header from the peer to this station carrying the given control field.
        poll(0, textBody(0, code, "fm CALL2 to CALL1 ctl " + control));
    }

    QList<qsizetype> echoSizes() const
    {
        QList<qsizetype> sizes;
        for (const QByteArray &e : receiver.echoes)
            sizes << e.size();
        return sizes;
    }
};

TEST_F(PacketEchoTest, AcknowledgedFramesAreEchoedWithTheirLengthsInOrder)
{
    sendOwnFrame(0, QByteArray(100, 'a'));
    sendOwnFrame(1, QByteArray(50, 'b'));
    sendOwnFrame(2, QByteArray(10, 'c'));
    EXPECT_TRUE(receiver.echoes.isEmpty());
    // The monitor shows this station's own frames with kind 3 and the OUT marker.
    EXPECT_TRUE(events.contains(QStringLiteral("monitor3:\r00 05 OUT: fm CALL1 to CALL2 ctl I01^ pid F0")));

    // RR3 names 3 as the next expected frame, so frames 0 to 2 are echoed, in send order.
    peerFrame(4, "RR3v");
    EXPECT_EQ(receiver.echoes,
              (QList<QByteArray>{QByteArray(100, 'a'), QByteArray(50, 'b'), QByteArray(10, 'c')}));
    EXPECT_TRUE(inside(link).queues().unechoedData().isEmpty());
    EXPECT_EQ(events.last(), QStringLiteral("monitor4:\r00 04  IN: fm CALL2 to CALL1 ctl RR3v"));

    // A repeated acknowledgement finds nothing left unechoed.
    peerFrame(4, "RR3v"); // the same acknowledgement again
    EXPECT_EQ(receiver.echoes.size(), 3);
}

TEST_F(PacketEchoTest, PartialAcknowledgementEchoesOnlyTheAcknowledgedFrames)
{
    sendOwnFrame(0, QByteArray(100, 'a'));
    sendOwnFrame(1, QByteArray(50, 'b'));
    // RR1 acknowledges frame 0 only. REJ2 then acknowledges frame 1.
    peerFrame(4, "RR1v");
    EXPECT_EQ(echoSizes(), QList<qsizetype>{100});
    peerFrame(4, "REJ2v");
    EXPECT_EQ(echoSizes(), (QList<qsizetype>{100, 50}));
}

TEST_F(PacketEchoTest, SequenceNumbersWrapAround)
{
    // Marks frame 5 as the last frame already echoed on this link.
    inside(link).dispatcher().setSimPktEcho(5); // frames up to 5 were echoed in this link
    sendOwnFrame(6, QByteArray(100, 'a'));
    sendOwnFrame(7, QByteArray(50, 'b'));
    sendOwnFrame(0, QByteArray(10, 'c'));
    // Numbers count modulo 8, so frames 6, 7 and 0 all lie before 1. bytSimPktEcho ends at 0, the
    // last frame echoed.
    peerFrame(4, "RR1v");
    EXPECT_EQ(echoSizes(), (QList<qsizetype>{100, 50, 10}));
    EXPECT_EQ(inside(link).dispatcher().bytSimPktEcho(), 0);
}

TEST_F(PacketEchoTest, AcknowledgementZeroEndsTheEcho)
{
    inside(link).dispatcher().setSimPktEcho(4);
    sendOwnFrame(5, QByteArray(100, 'a'));
    sendOwnFrame(6, QByteArray(50, 'b'));
    sendOwnFrame(7, QByteArray(10, 'c'));
    // Starting from 4, RR0 covers 5, 6 and 7, the frames just before 0 on wrap-around.
    peerFrame(4, "RR0v");
    EXPECT_EQ(echoSizes(), (QList<qsizetype>{100, 50, 10}));
    EXPECT_EQ(inside(link).dispatcher().bytSimPktEcho(), 7);

    // The first link after a reset: frame 0 acknowledged by RR1.
    link.ResetSimEcho();
    receiver.echoes.clear();
    sendOwnFrame(0, QByteArray(20, 'd'));
    peerFrame(4, "RR1v");
    EXPECT_EQ(echoSizes(), QList<qsizetype>{20});
}

TEST_F(PacketEchoTest, AcknowledgementInAnIncomingFrameEchoesAfterItsData)
{
    sendOwnFrame(0, QByteArray(100, 'a'));
    sendOwnFrame(1, QByteArray(50, 'b'));
    // I20 carries receive number 2, which acknowledges frames 0 and 1. The echoes are held until
    // that frame's data arrive on the data channel.
    peerFrame(5, "I20^ pid F0");
    poll(0, dataBody(0, 6, "reply\r"));
    EXPECT_TRUE(receiver.echoes.isEmpty());
    events.clear();

    poll(1, dataBody(1, 7, "reply\r"));
    // The received data come out before the echoes they released.
    EXPECT_EQ(events, (QStringList{"rx:reply\r", "echo:100", "echo:50"}));
}

TEST_F(PacketEchoTest, UnreadableControlFieldOnlyBeeps)
{
    sendOwnFrame(0, QByteArray(100, 'a'));
    // The first four controls carry no frame number in 0 to 7, and REJ carries none at all. Each
    // one only beeps and leaves the unechoed frames in place.
    for (const QByteArray &control : {QByteArray("RR9v"), QByteArray("RRxv"), QByteArray("SABM+"),
                                     QByteArray("I8x"), QByteArray("REJ")}) {
        SCOPED_TRACE(control.toStdString());
        events.clear();
        peerFrame(4, control);
        EXPECT_TRUE(events.contains(QStringLiteral("beep")));
        EXPECT_TRUE(receiver.echoes.isEmpty());
    }
    // Frames between other stations, and short control fields, are left alone.
    events.clear();
    poll(0, textBody(0, 4, "fm CALL3 to CALL4 ctl RR1v"));
    peerFrame(4, "UA");
    EXPECT_FALSE(events.contains(QStringLiteral("beep")));
    EXPECT_TRUE(receiver.echoes.isEmpty());
    // The valid RR1 that follows still finds frame 0 queued, which proves the bad fields changed
    // nothing.
    peerFrame(4, "RR1v");
    EXPECT_EQ(echoSizes(), QList<qsizetype>{100});
}

TEST_F(DispatcherTest, HfModemReportsItsOwnEchoSoTheMonitorDerivesNone)
{
    receiver.facts.myCall = "CALL1";
    receiver.facts.hisCallOnly = "CALL2";
    // With the default modem type, kept data are not echoed from the monitor, even on an RR from
    // the peer.
    inside(link).queues().keepForEcho("abc");
    poll(0, textBody(0, 4, "fm CALL2 to CALL1 ctl RR3v"));
    EXPECT_TRUE(receiver.echoes.isEmpty());
    EXPECT_EQ(events, QStringList{"monitor0:\r00 04 ---: fm CALL2 to CALL1 ctl RR3v"});
}

// --- audio, scanner, robustness, log ---

TEST_F(DispatcherTest, TwoHalfBlocksOfAudioGiveOneAnalysis)
{
    QList<qint64> benches;
    ReceiveDispatcher &d = inside(link).dispatcher();
    QObject::connect(&d, &ReceiveDispatcher::audioBenchRx, [&](qint64 ms) { benches << ms; });
    TAudioData block;
    QObject::connect(&d, &ReceiveDispatcher::audioBlockReady, [&](const TAudioData &ready) {
        block = ready;
        clock.advanceMs(30);
    });
    QObject::connect(&d, &ReceiveDispatcher::audioBlockHandled, [&](qint64 ms) { benches << ms; });

    QByteArray bytes;
    // Little-endian 16-bit samples rising by 31 from -16000. The last one is 1023 * 31 - 16000 =
    // 15713, which stays inside the qint16 range.
    for (int i = 0; i < kAudioSamples; ++i) {
        const auto sample = static_cast<quint16>(static_cast<qint16>(i * 31 - 16000));
        bytes.append(static_cast<char>(sample & 0xFF));
        bytes.append(static_cast<char>(sample >> 8));
    }
    // The acknowledged "@S" command starts the timing that the first bench reports.
    exchange(251, true, "@S", body(251, 0, {}));
    clock.advanceMs(100);
    poll(251, dataBody(251, 7, bytes.left(1024)));
    EXPECT_FALSE(events.contains(QStringLiteral("audio")));
    clock.advanceMs(150);
    // The first bench is 100 + 150 = 250 ms until the block completes. The second is the 30 ms
    // that the block handler advances the clock.
    poll(251, dataBody(251, 7, bytes.mid(1024)));
    // A third chunk that does not fill a block stays pending and is not analysed.
    poll(251, dataBody(251, 7, QByteArray(1000, 'x')));

    EXPECT_EQ(events.count(QStringLiteral("audio")), 1);
    EXPECT_EQ(benches, (QList<qint64>{250, 30}));
    EXPECT_EQ(block.aintAdc[0], -16000);
    EXPECT_EQ(block.aintAdc[1023], 1023 * 31 - 16000);
    EXPECT_EQ(d.pendingAudio(), QByteArray(1000, 'x'));
}

TEST_F(DispatcherTest, ScanStopAndAcceptRelease)
{
    link.setPrgAnsOn(true);
    // A "0" answer sets the scan stop and a "1" answer clears it.
    exchange(4, true, "%W0", textBody(4, 1, "0"));
    EXPECT_TRUE(inside(link).hostMode().bolScanStop);
    exchange(4, true, "%W0", textBody(4, 1, "1"));
    EXPECT_FALSE(inside(link).hostMode().bolScanStop);
    // The simulated stop keeps bolScanStop set even when the answer is "1", and it adds a second
    // note for that answer.
    inside(link).dispatcher().setSimScanStop(true);
    exchange(4, true, "%w0", textBody(4, 1, "1"));
    EXPECT_TRUE(inside(link).hostMode().bolScanStop);
    EXPECT_EQ(events.count(QStringLiteral("scanStopAnswered")), 3);
    EXPECT_EQ(notes, (QStringList{"Scan status: \"Scan-Stop - NO CHANGE!\"",
                                  "Scan status: \"Change possible, acceptance blocked now!\"",
                                  "Scan status: Simulated SCAN STOP by programm..",
                                  "Scan status: \"Scan-Stop - NO CHANGE!\""}));

    // A code-0 answer to %W1 clears the scan stop and releases call acceptance.
    exchange(4, true, "%W1", body(4, 0, {}));
    EXPECT_FALSE(inside(link).hostMode().bolScanStop);
    EXPECT_EQ(events.last(), QStringLiteral("callAcceptanceReleased"));

    // The radio port's acknowledgement of the last tuning item starts the release timer.
    inside(link).setScanSetFinish(true);
    link.AddKdxData(253, "\xFE\xFE\x01");
    link.AddKdxData(253, "\xFE\xFE\x02");
    // Only the acknowledgement of the last queued radio-port item starts the release timer. The
    // first acknowledgement leaves one record remaining.
    ASSERT_TRUE(inside(link).SendNextData());
    inside(link).ProcessKdxRx(crcAnswer(body(253, 0, {})));
    EXPECT_FALSE(events.contains(QStringLiteral("scanTuningAcknowledged")));
    ASSERT_TRUE(inside(link).SendNextData());
    inside(link).ProcessKdxRx(crcAnswer(body(253, 0, {})));
    EXPECT_EQ(events.count(QStringLiteral("scanTuningAcknowledged")), 1);
    EXPECT_EQ(notes.last(), QStringLiteral("TRX port: Ack! Remain records: 0"));
}

TEST_F(DispatcherTest, ExceptionDropsTheChunkAndTheNextIsProcessed)
{
    receiver.throwOnRx = true;
    // The expected link status set here is reset by the error, so the answer type is back to
    // atNormal afterwards.
    inside(link).dispatcher().expectLinkStatus();
    EXPECT_NO_THROW(poll(4, dataBody(4, 7, "x")));
    EXPECT_TRUE(logLines.contains(QStringLiteral("Receive error: boom - rest of the received data dropped.")));
    EXPECT_EQ(inside(link).dispatcher().ansTyp(), atNormal);

    link.setDataMode(dmTerminal);
    // Terminal mode hits the same receive error and logs the same line.
    EXPECT_NO_THROW(inside(link).ProcessKdxRx("cmd: x\r\n"));
    EXPECT_EQ(logLines.count(QStringLiteral("Receive error: boom - rest of the received data dropped.")), 2);

    link.setDataMode(dmNormal);
    receiver.throwOnRx = false;
    // Once the receiver stops throwing, normal answers are handled again: 16 - 5 = 11 free frames.
    linkStatus("0 0 5 0 0 4");
    EXPECT_EQ(freeFrames(), 11);
    poll(4, dataBody(4, 7, "y"));
    EXPECT_EQ(events.last(), QStringLiteral("rx:y"));
}

TEST_F(DispatcherTest, HostModeLogTracesEachAnswer)
{
    log.setAutoLog(false);
    ASSERT_TRUE(log.CreateProgramLogFile());
    log.setHostModeLogOn(true);
    poll(254, dataBody(254, 7, QByteArray("\xA2\x03\x05\x00", 4)));
    poll(4, body(4, 0, {}));
    poll(4, dataBody(4, 7, "Hi"));
    poll(251, dataBody(251, 7, "ab"));
    log.CloseProgramLogFile();

    QFile file(QDir(folder.path()).filePath(QStringLiteral("log/program.log")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList received;
    // Keeps only the host-mode trace lines, taking the text after "> ".
    for (const QString &line : AnsiCodec::toUnicode(file.readAll()).split(QStringLiteral("\r\n"))) {
        if (line.contains(QStringLiteral("Hm-in >")) || line.contains(QStringLiteral("Hm-prg >")))
            received << line.mid(line.indexOf(QLatin1Char('>')) + 2);
    }
    // Continuation lines are indented by 24 blanks under their answer line.
    const QString blanks(24, QLatin1Char(' '));
    // Data on channel 4 are traced as hex and then as spaced text, while channel 251 data are
    // hidden.
    EXPECT_EQ(received, (QStringList{
                            "chn=254 typ=  7 len=  4 dat=\"A2030500\"",
                            "chn=  4 typ=  0 len=  4 Short answer...",
                            blanks + "|-->  (4) Clear G-poll retry counter now.",
                            "chn=  4 typ=  7 len=  2 dat=\"4869\"",
                            blanks + "dat=\"H i \"",
                            "chn=251 typ=  7 len=  2 dat=\"hide data\"",
                        }));
}

TEST_F(DispatcherTest, TheDispatchersProgramNotesReachTheLogFileUnderTheirAnswersChannel)
{
    log.setAutoLog(false);
    ASSERT_TRUE(log.CreateProgramLogFile());
    log.setHostModeLogOn(true);
    // The notes go to the log file even with the terminal pane's notes switched off, which is why
    // the notes list stays empty.
    link.setPrgAnsOn(false); // the terminal pane's notes are not what writes the file

    poll(255, textBody(255, 1, QByteArray("\x05\xFF", 2)));
    exchange(4, true, "%W0", textBody(4, 1, "0"));
    exchange(4, true, "%W1", body(4, 0, {}));
    link.AddKdxData(253, "\xFE\xFE");
    ASSERT_TRUE(inside(link).SendNextData());
    inside(link).ProcessKdxRx(crcAnswer(body(253, 0, {})));
    // The clock moves before the first audio half, so both halves arrive at the same time and the
    // notes report 0 ms.
    clock.advanceMs(40);
    poll(251, dataBody(251, 7, QByteArray(1024, '\x01')));
    poll(251, dataBody(251, 7, QByteArray(1024, '\x02')));
    poll(255, body(255, 0, {}));
    log.CloseProgramLogFile();
    EXPECT_TRUE(notes.isEmpty());

    QFile file(QDir(folder.path()).filePath(QStringLiteral("log/program.log")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList written;
    for (const QString &line : AnsiCodec::toUnicode(file.readAll()).split(QStringLiteral("\r\n"))) {
        if (line.contains(QStringLiteral("- Hm-prg >")))
            written << line.mid(line.indexOf(QLatin1Char('>')) + 2).trimmed();
    }
    // Each note carries the channel of the answer that caused it, for example 255 for the general
    // poll and 4 for the scan answers.
    EXPECT_EQ(written, (QStringList{
                           "|-->  (255) X-HOST new data, fast poll: ON",
                           "|-->  (255) New data on chn 4",
                           "|-->  (255) Set G-poll retry to 16 for chn 4...",
                           "|-->  (255) New data on chn 254",
                           "|-->  (4) Scan status: \"Scan-Stop - NO CHANGE!\"",
                           "|-->  (4) Scan status: Acceptance released again.",
                           "|-->  (253) TRX port: Ack! Remain records: 0",
                           "|-->  (251) ADW port: Ack! Read in in 0ms. Run calculation now...",
                           "|-->  (251) ADW port: ...calculation finish in 0ms.",
                           "|-->  (255) X-HOST fast poll: OFF",
                       }))
        << written.join(QLatin1Char('\n')).toStdString();
}
