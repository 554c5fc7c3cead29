/*
 * Tests SessionControl on top of MailFixture: how a link report (busy, disconnected, link failure)
 * ends a session, what the per-link reset clears and keeps on disk and in memory, the separator
 * line, and how mail workers on their own threads hand lines, errors and results back to the main
 * thread. Worker bodies are scripted lambdas that often block on semaphores, so a test can place a
 * worker's steps before or after a link event. The end of a worker is detected by counting "Thread
 * DESTROY!" lines in the log. Checks read the engine's protocol step, the steps performed, the
 * log, the notices and the peer queue.
 */
#include "poll_machine.h"
#include "mail_fixture.h"
#include "program_module.h"
#include "link_edits.h"
#include "session_record_probe.h"

#include <QSignalSpy>
#include <QThread>

#include <vector>

namespace {

// The session, engine, link, clock, folder and recorded texts are MailFixture's; this fixture adds
// worker helpers and one prepared session.
class SessionControlTest : public MailFixture
{
protected:
    // Starts a worker for the running session and hands it back.
    ScriptedWorker *start(MailWorkerKind kind, ScriptedWorker::Body body)
    {
        // The raw pointer is taken before ownership moves into the session; tests read through it
        // while the worker runs, and afterwards only compare it with session.worker().
        auto owned = std::make_unique<ScriptedWorker>(kind, log, std::move(body));
        ScriptedWorker *worker = owned.get();
        session.StartWorker(std::move(owned));
        return worker;
    }

    // Waits until the main thread has handled the end of the workers now running.
    bool waitForWorkersToEnd(int count)
    {
        // The count is a running total of ends logged since logTexts was last cleared, so a test
        // that has already seen one end waits for 2 to see the next.
        return waitFor([&] { return endedWorkers() >= count; });
    }

    // Each handled worker end logs one "Thread DESTROY!" line; clearing logTexts starts this count
    // again from zero.
    int endedWorkers() const { return static_cast<int>(logTexts.filter(QStringLiteral("Thread DESTROY!")).size()); }

    // A connected KDX session at psMTC2 with 1300 bytes written, 1234 of them echoed and 5678
    // received; the disconnect line reports TX 1234, the echoed count rather than the written one.
    void connectedSessionWithCounts()
    {
        editDevice(link, [&](TDeviceData &d) { d.ModemTyp = mtKdx; });
        clientCalls("DL1ABC DB0XYZ");
        session.hf().setConnected(clock.now());
        session.hf().countWritten(1300);
        session.hf().countEchoed(1234);
        session.hf().countReceived(5678);
        engine.ChangeStatePro(psMTC2);
    }
};

} // namespace

// --- link end ---

TEST_F(SessionControlTest, BusyBeforeTheConnectEndsTheCallAsNotAvailable)
{
    // Exactly one smartConMsg notice is expected, with the reason text first and the called
    // station second.
    QSignalSpy notices(&this->notices, &UserNotices::smartConMsg);
    clientCalls("DL1ABC");
    ASSERT_EQ(engine.mainProStep(), psCalling); // the call's own reset leaves the call in place
    // Data queued before the busy report never reaches the peer; afterwards only the "#PD 0"
    // marker is left in the queue.
    link.AddKdxStr("queued before the busy report");

    // A busy report before any connect ends the call without a "Disconnected from" line.
    linkReport("*** DL1ABC BUSY fm DB0XYZ");

    EXPECT_TRUE(logged(QStringLiteral("Called station DL1ABC not available.")));
    EXPECT_TRUE(paneTexts.contains(QStringLiteral("Called station DL1ABC not available.")));
    EXPECT_TRUE(logTexts.filter(QStringLiteral("Disconnected from")).isEmpty());
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0][0].toString(), QStringLiteral("no response from"));
    EXPECT_EQ(notices[0][1].toString(), QStringLiteral("DL1ABC"));
    EXPECT_EQ(engine.mainProStep(), psIdle);
    EXPECT_EQ(performed.last(), psIdle);
    // The call direction and the peer path are both cleared by the end of the call.
    EXPECT_EQ(session.hf().con().ctDir, ctNil);
    EXPECT_TRUE(session.hf().con().strHisCallPath.isEmpty());
    EXPECT_FALSE(log.logWinOut());
    // The data queue holds only the chat-off marker, in order with the data.
    EXPECT_TRUE(peerLines().isEmpty());
    EXPECT_EQ(placeholderCommands(), (QList<QByteArray>{"#PD 0"}));
}

TEST_F(SessionControlTest, DisconnectLineCarriesTheCountsAndDurationOfTheEndedLink)
{
    // One case per last QRG: 0.0 gives a line and a third notice argument without the " on ...
    // MHz" part.
    struct Case
    {
        double qrg;
        QString line;
        QString notice3;
    };
    const Case cases[] = {
        {0.0, QStringLiteral("Disconnected from DL1ABC DB0XYZ (TX: 1234 bytes / RX: 5678 bytes / 01:02:03)"),
         QString()},
        {14.109, QStringLiteral("Disconnected from DL1ABC DB0XYZ (TX: 1234 bytes / RX: 5678 bytes / 01:02:03 on "
                                "14.10900 MHz)"),
         QStringLiteral(" on 14.10900 MHz")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.qrg);
        QSignalSpy notices(&this->notices, &UserNotices::smartConMsg);
        // linkEnded must fire once per ended link.
        QSignalSpy speed(&session, &SessionControl::linkEnded);
        logTexts.clear();
        // The last-QRG source returns the case's frequency; 14.109 is printed with five decimals
        // as 14.10900.
        inside(link).setLastQrgSource([q = c.qrg] { return q; });
        connectedSessionWithCounts();
        const QDateTime go = clock.now();
        // 1 h 2 min 3 s plus 400 ms, that is 3723400 ms; the line shows 01:02:03, so the 400 ms
        // are dropped.
        clock.advanceMs(((1 * 60 + 2) * 60 + 3) * 1000 + 400);

        linkReport("*** DL1ABC DISCONNECTED fm DB0XYZ");

        EXPECT_TRUE(logged(c.line)) << logTexts.join('\n').toStdString();
        EXPECT_TRUE(paneTexts.contains(c.line));
        ASSERT_EQ(notices.size(), 1);
        EXPECT_EQ(notices[0][0].toString(), QStringLiteral("disonnected from"));
        EXPECT_EQ(notices[0][1].toString(), QStringLiteral("DL1ABC DB0XYZ"));
        EXPECT_EQ(notices[0][2].toString(), c.notice3);
        EXPECT_EQ(speed.size(), 1);
        // The reset came after the line: counters cleared, times kept.
        EXPECT_EQ(session.hf().con().intTxIst, 0);
        EXPECT_EQ(session.hf().con().intRxIst, 0);
        EXPECT_EQ(session.hf().con().intTxMax, 0);
        EXPECT_FALSE(session.hf().con().bolConnected);
        // The start time is kept and the end time is the moment of the disconnect report.
        EXPECT_EQ(session.hf().con().timGo, go);
        EXPECT_EQ(session.hf().con().timEnd, clock.now());
        EXPECT_EQ(engine.mainProStep(), psIdle);
        EXPECT_EQ(inside(link).pollMachine().intHfIdleSta(), 10);
    }
}

TEST_F(SessionControlTest, LinkEndResumesScanAndRestoresThePacketRadioCall)
{
    QSignalSpy down(&session, &SessionControl::disconnected);
    // A TNC with data on channel 1; the restored call goes out as an "I" command on channel 0 and
    // again on the data channel.
    editDevice(link, [&](TDeviceData &d) { d.ModemTyp = mtTnc; });
    editDevice(link, [&](TDeviceData &d) { d.bytDatChn = 1; });
    session.hf().setMyCall("DB0SRV");
    // Scan is stopped while the link lasts; the link end resumes it.
    inside(link).setScanStop(true);
    // The simulated packet echo is 3 here; after the link end it reads 7.
    inside(link).dispatcher().setSimPktEcho(3);
    // Data kept to await its echo is dropped when the link ends.
    inside(link).queues().keepForEcho("unechoed");
    serverConnected("DL1ABC");

    linkReport("*** DL1ABC LINK FAILURE fm DB0SRV");

    EXPECT_FALSE(inside(link).hostMode().bolScanStop);
    EXPECT_EQ(down.size(), 1);
    EXPECT_EQ(inside(link).dispatcher().bytSimPktEcho(), 7);
    EXPECT_TRUE(inside(link).queues().unechoedData().isEmpty());
    QList<QByteArray> commands;
    // Each command is written as "channel:command" so the list compares in one expectation.
    for (const TxCommandItem &item : inside(link).queues().commands())
        commands << QByteArray::number(item.channel) + ':' + item.command;
    EXPECT_EQ(commands, (QList<QByteArray>{"0:IDB0SRV", "1:IDB0SRV"}));
    EXPECT_EQ(session.hf().con().strMyCall, QByteArray("DB0SRV"));
}

// --- per-link reset ---

TEST_F(SessionControlTest, ResetClearsTheSessionAndKeepsWhatOutlivesIt)
{
    // The probe gives a writable reference to the record, so every field can be filled before the
    // reset.
    TConData &con = HfSessionProbe::record(session.hf());
    const QDateTime go = clock.now().addSecs(-100);
    const QDateTime end = clock.now().addSecs(-50);
    // Every field is set to something other than its cleared value, so a field the reset clears
    // shows up as changed.
    con = TConData{9, "hdr", 9, "own", ctIn, true, true, true, true, "2.3.0.1", "DL1ABC DIGI", "DL1ABC",
                   "DB0SRV", 0x1234, 5, 6, 7, 3, 3, 4, 5, go, end, true};
    // One command, one data string, one radio-port item and a waiting changeover; after the reset
    // only the command is left.
    link.AddKdxCmd(0, "L", false, false);
    link.AddKdxStr("pending data");
    link.AddKdxData(HostChannel::kRadioPort, "trx");
    inside(link).queues().AddKdxChov(); // the peer sends: the changeover waits
    ASSERT_TRUE(inside(link).queues().changeoverWaiting());
    // The binary receive mode must return to dmNormal.
    link.setDataMode(dmBinRx);
    engine.ChangeStatePro(psMTS1);
    session.hf().setMailListShown(true);
    session.hf().setChatActive(true);
    QSignalSpy reset(&session, &SessionControl::sessionReset);
    // The link's statusChanged may fire more than once during the reset, hence the at-least check.
    QSignalSpy status(&link, &ModemLink::statusChanged);

    session.ResetConnection();

    EXPECT_FALSE(con.bolChatEncodeRun || con.bolConnected || con.bolServer || con.bolSamePrg || con.bolMarkDelete);
    EXPECT_EQ(con.bytRxHeaderCnt, 0);
    EXPECT_EQ(con.bytTxHeaderCnt, 0);
    EXPECT_TRUE(con.astrRxHeader.isEmpty() && con.astrTxHeader.isEmpty() && con.strVer.isEmpty());
    EXPECT_TRUE(con.strHisCallOnly.isEmpty() && con.strHisCallPath.isEmpty());
    EXPECT_EQ(con.int64Hash, 0);
    EXPECT_EQ(con.intTxMax + con.intTxIst + con.intRxIst + con.bytDiscTry + con.intMsgNewIn + con.intMsgNewOut, 0);
    // Kept: direction, own call, package mode and the link's times.
    EXPECT_EQ(con.ctDir, ctIn);
    EXPECT_EQ(con.strMyCall, QByteArray("DB0SRV"));
    EXPECT_EQ(con.bytBinDefMode, 3);
    EXPECT_EQ(con.timGo, go);
    EXPECT_EQ(con.timEnd, end);

    EXPECT_EQ(inside(link).queues().commandCount(), 1);
    EXPECT_EQ(inside(link).queues().dataCount(), 0);
    EXPECT_EQ(inside(link).queues().radioPortItems(), 0);
    EXPECT_FALSE(inside(link).queues().changeoverWaiting());
    EXPECT_EQ(link.dataMode(), dmNormal);
    EXPECT_EQ(engine.mainProStep(), psIdle);
    EXPECT_TRUE(performed.isEmpty()); // the reset moves the step but performs nothing
    // The mail selection and the chat end with the session.
    EXPECT_FALSE(session.status().mailListShown);
    EXPECT_FALSE(session.status().chatActive);
    EXPECT_EQ(reset.size(), 1);
    EXPECT_GE(status.size(), 1);
}

TEST_F(SessionControlTest, EachChangeOfTheRecordReachesTheWindowsWithoutAStepChange)
{
    std::vector<SessionStatus> sent;
    // Each emitted status is copied, so earlier snapshots stay comparable after later changes.
    QObject::connect(&session, &SessionControl::statusChanged,
                     [&](const SessionStatus &status) { sent.push_back(status); });

    // The first argument is the path, the second the call alone; the status carries the call
    // alone.
    session.hf().setPeer("DL1ABC DIGI1", "DL1ABC");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent.back().hisCall, QByteArray("DL1ABC"));
    EXPECT_EQ(sent.back().step, psIdle);

    session.hf().setConnected(clock.now());
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(sent.back().connected);

    // What the windows don't show changes nothing they see; the counts they show.
    session.hf().setSessionKey(0x1234);
    // The session key is not part of the status, so no emission follows.
    EXPECT_EQ(sent.size(), 2u);
    session.hf().countReceived(10);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent.back().bytesReceived, 10);

    // Changes made as one reach them as one.
    {
        // While OneChange lives, changes are collected; both the peer and the engine's step change
        // are sent as one status when it goes out of scope.
        const HfSession::OneChange change(session.hf());
        session.hf().setPeer("DB0XYZ", "DB0XYZ");
        engine.ChangeStatePro(psConnectMsg);
        EXPECT_EQ(sent.size(), 3u);
    }
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent.back().hisCall, QByteArray("DB0XYZ"));
    EXPECT_EQ(sent.back().step, psConnectMsg);
}

TEST_F(SessionControlTest, ResetDeletesTheSessionFilesAndNothingElse)
{
    // A subfolder of mailcin, whose files must survive the reset.
    folder.mkdir(QStringLiteral("mailcin/sub"));
    // The work files too of a step that a failure cut short.
    const QStringList gone = {"mailcin/pmail1.msg", "mailcin/mail_STA.msg", "mailcin/UPPER.MSG", "mailcout/out1.msg",
                              "work/mact.pac",      "work/mact.dat",        "work/login.dat",    "work/login.pac",
                              "work/mlist.pac",     "work/mlist.dat",       "work/mtc.pac",      "work/mts.pac"};
    // Kept: files not ending in .msg, files below a subfolder, the mailsin and mailsout folders, a
    // work file with a suffix after its name, and a file outside the folders; UPPER.MSG among
    // those that go shows the extension is matched regardless of case.
    const QStringList kept = {"mailcin/notes.txt",    "mailcin/sub/deep.msg", "mailsin/fetched.msg",
                              "mailsout/waiting.msg", "work/notes.txt",       "work/mts.pac$-240101120000 DL1CLI",
                              "outside.msg"};
    for (const QString &name : gone + kept)
        touch(name);
    // A link inside the folder goes; what it points to stays.
    ASSERT_TRUE(QFile::link(path(QStringLiteral("outside.msg")), path(QStringLiteral("mailcin/link.msg"))));
    // A file readable only by its owner is still among those that must go.
    QFile::setPermissions(path(QStringLiteral("mailcout/out1.msg")), QFile::ReadOwner);

    session.ResetConnection();

    for (const QString &name : gone)
        EXPECT_FALSE(exists(name)) << name.toStdString();
    for (const QString &name : kept)
        EXPECT_TRUE(exists(name)) << name.toStdString();
    // isSymLink is used because QFileInfo::exists would follow the link to its existing target.
    EXPECT_FALSE(QFileInfo(path(QStringLiteral("mailcin/link.msg"))).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("mailcin/sub"))));
}

TEST_F(SessionControlTest, ResetWithoutTheFoldersDoesNothingHarmful)
{
    // All three session folders are removed; the reset must still end in psIdle.
    for (const char *name : {"mailcin", "mailcout", "work"})
        QDir(path(QString::fromLatin1(name))).removeRecursively();
    session.ResetConnection();
    EXPECT_EQ(engine.mainProStep(), psIdle);
}

// --- separator line ---

TEST_F(SessionControlTest, SeparatorLineIsPaddedToSixtyUnlessLonger)
{
    session.hf().setPeer("DL1ABC", "DL1ABC");
    session.hf().setMyCall("DB0SRV");
    // The prefix with name and version and the bracketed path and own call are 41 characters; 19
    // dashes bring it to 60, and '\r' makes 61.
    const QByteArray shortLine = session.MakeSeparatorLine();
    EXPECT_EQ(shortLine, QByteArray("---[TOVmail 2.3.0.1]---[DL1ABC de DB0SRV]") + QByteArray(19, '-') + '\r');
    EXPECT_EQ(shortLine.size(), 61);

    // The peer's full path is used, not the call alone; at over 60 characters no dashes are added,
    // only the '\r'.
    session.hf().setPeer("DL1ABCDEF DIGI1 DIGI2 DIGI3", "DL1ABCDEF");
    session.hf().setMyCall("DB0SRVXYZ");
    EXPECT_EQ(session.MakeSeparatorLine(),
              QByteArray("---[TOVmail 2.3.0.1]---[DL1ABCDEF DIGI1 DIGI2 DIGI3 de DB0SRVXYZ]\r"));
}

// --- workers and their ends ---

TEST_F(SessionControlTest, ServerWorkerEndsMoveTheStep)
{
    // One case per worker kind: the step the worker starts in and the step its end must perform.
    struct Case
    {
        MailWorkerKind kind;
        TProStep from;
        TProStep to;
    };
    const Case cases[] = {
        {MailWorkerKind::ReadMail, psMTC1, psMTC2},   {MailWorkerKind::ReadMail, psMTCL1, psMTCL2},
        {MailWorkerKind::ListMail, psMLTC1, psMLTC2}, {MailWorkerKind::DeleteMail, psMTCD1, psMTCD2},
        {MailWorkerKind::SendMail, psMTS1, psMTS2},
    };
    // Only the server role moves the step; in the client role a worker end only forgets the
    // worker.
    serverRole = true;
    serverConnected("DL1ABC");
    int ended = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.from));
        // The files are made again each round; only an end from psMTCL1 removes the work/mact
        // files, only one from psMTS1 removes the mailcout messages.
        for (const char *name : {"work/mact.pac", "work/mact.dat", "mailcout/a.msg", "mailcout/b.msg"})
            touch(QString::fromLatin1(name));
        performed.clear();
        engine.ChangeStatePro(c.from);
        ScriptedWorker *worker = start(c.kind, [](ScriptedWorker &w) { w.setResultOk(true); });
        // While the worker runs, the session hands it back by its kind.
        EXPECT_EQ(session.worker(c.kind), worker);
        // ended is cumulative, matching the running count of logged ends.
        ASSERT_TRUE(waitForWorkersToEnd(++ended));

        EXPECT_EQ(engine.mainProStep(), c.to);
        EXPECT_EQ(performed, QList<TProStep>{c.to});
        EXPECT_EQ(session.worker(c.kind), nullptr);
        EXPECT_EQ(exists(QStringLiteral("work/mact.dat")), c.from != psMTCL1);
        EXPECT_EQ(exists(QStringLiteral("work/mact.pac")), c.from != psMTCL1);
        EXPECT_EQ(exists(QStringLiteral("mailcout/a.msg")), c.from != psMTS1);
        EXPECT_EQ(exists(QStringLiteral("mailcout/b.msg")), c.from != psMTS1);
    }
    EXPECT_TRUE(session.results().bolReadMailOk);
    EXPECT_TRUE(session.results().bolDeleteMailOk);
    EXPECT_TRUE(session.results().bolSendMailOk);
    EXPECT_TRUE(logged(QStringLiteral("ReadMail - Thread CREATE!")));
    EXPECT_TRUE(logged(QStringLiteral("SendMail - Thread DESTROY!")));
}

TEST_F(SessionControlTest, WorkerEndInAnotherStepOnlyLogsTheWrongStep)
{
    serverRole = true;
    serverConnected("DL1ABC");
    engine.ChangeStatePro(psLogin);
    // DeleteMail ends while the step is psLogin, which does not belong to it.
    start(MailWorkerKind::DeleteMail, [](ScriptedWorker &w) { w.setResultOk(true); });
    ASSERT_TRUE(waitForWorkersToEnd(1));
    // The logged line names the current step by number; the step stays and nothing is performed.
    EXPECT_TRUE(logged(QStringLiteral("Wrong protocol stepp: 4 Disconnected ???")));
    EXPECT_EQ(engine.mainProStep(), psLogin);
    EXPECT_TRUE(performed.isEmpty());
    EXPECT_EQ(session.worker(MailWorkerKind::DeleteMail), nullptr);
}

TEST_F(SessionControlTest, ClientRoleOnlyForgetsTheWorker)
{
    serverRole = false;
    engine.ChangeStatePro(psMTS1);
    touch(QStringLiteral("mailcout/a.msg"));
    // A successful SendMail ending in the client role removes no outgoing file and moves no step.
    start(MailWorkerKind::SendMail, [](ScriptedWorker &w) { w.setResultOk(true); });
    ASSERT_TRUE(waitForWorkersToEnd(1));
    EXPECT_EQ(engine.mainProStep(), psMTS1);
    EXPECT_TRUE(performed.isEmpty());
    EXPECT_TRUE(exists(QStringLiteral("mailcout/a.msg")));
    EXPECT_TRUE(logTexts.filter(QStringLiteral("Wrong protocol")).isEmpty());
    EXPECT_EQ(session.worker(MailWorkerKind::SendMail), nullptr);
}

TEST_F(SessionControlTest, WorkerLinesAndErrorsReachThePeerInOrder)
{
    serverRole = true;
    serverConnected("DL1ABC");
    engine.ChangeStatePro(psMTCD1);
    // Info goes only to the log; SendToPeer and ReportFreeText go to the peer as lines ending in
    // '\r'; ReportError becomes an ERROR line followed by an "ans:" line with the same code.
    start(MailWorkerKind::DeleteMail, [](ScriptedWorker &w) {
        w.Info(QStringLiteral("DeleteMail - Thread EXECUTE GO!"));
        w.SendToPeer("Remote POP3 access...");
        w.ReportFreeText("Could not connect to POP3 internet server...");
        w.SendToPeer("Could delete the message number 3...");
        w.ReportError("POP3 internet server error (-ERR no such message)");
        w.setResultOk(true);
    });
    ASSERT_TRUE(waitForWorkersToEnd(1));
    EXPECT_EQ(peerLines(), (QList<QByteArray>{
                               "Remote POP3 access...\r",
                               "Could not connect to POP3 internet server...\r",
                               "Could delete the message number 3...\r",
                               "ERROR 9023: Unknown error code. POP3 internet server error (-ERR no such message)\r",
                               "ans:9023\r",
                           }));
    EXPECT_TRUE(logged(QStringLiteral("DeleteMail - Thread EXECUTE GO!")));
    EXPECT_EQ(engine.mainProStep(), psMTCD2);
}

TEST_F(SessionControlTest, StaleWorkerEndDuringTheNextSessionLeavesThatSessionAlone)
{
    serverRole = true;
    // Each semaphore holds one worker's body until the test releases it.
    QSemaphore releaseOld;
    QSemaphore releaseNew;

    // Session 1: the caller's fetch is running when the link fails.
    serverConnected("DL1AAA");
    engine.ChangeStatePro(psMTC1);
    // Once released, the old body would send to the peer, report an error and write a mail, all
    // after its link has failed.
    ScriptedWorker *old = start(MailWorkerKind::ReadMail, [&, this](ScriptedWorker &w) {
        ASSERT_TRUE(releaseOld.tryAcquire(1, kWaitMs));
        w.SendToPeer("OK");
        w.ReportError("Could not connect to POP3 internet server...");
        w.writeUnlessAborted([&] { touch(QStringLiteral("mailcin/pmail1.msg"), "mail of DL1AAA"); });
        w.setResultOk(true);
    });
    // The session id is read while the worker still runs, to compare with the next session's.
    const quint64 oldSession = old->session();
    // The link failure requests an abort of the running worker and logs it.
    linkReport("*** DL1AAA LINK FAILURE fm DB0SRV");
    EXPECT_TRUE(old->abortRequested());
    EXPECT_TRUE(logged(QStringLiteral("TReadMail - Thread ABORT!")));

    // Session 2: another caller fetches too.
    serverConnected("DL2BBB");
    engine.ChangeStatePro(psMTC1);
    ScriptedWorker *current = start(MailWorkerKind::ReadMail, [&](ScriptedWorker &w) {
        ASSERT_TRUE(releaseNew.tryAcquire(1, kWaitMs));
        w.setResultOk(false);
    });
    // The second session has a different id, which tells the two workers' ends apart.
    EXPECT_NE(current->session(), oldSession);
    performed.clear();

    // The old worker ends now.
    releaseOld.release();
    ASSERT_TRUE(waitForWorkersToEnd(1));

    EXPECT_EQ(engine.mainProStep(), psMTC1);
    EXPECT_TRUE(performed.isEmpty());
    EXPECT_EQ(session.worker(MailWorkerKind::ReadMail), current);
    EXPECT_FALSE(session.results().bolReadMailOk);
    EXPECT_TRUE(peerLines().isEmpty());
    EXPECT_FALSE(exists(QStringLiteral("mailcin/pmail1.msg")));
    EXPECT_TRUE(logged(QStringLiteral("ReadMail - Thread ended after its abort, result dropped.")));
    EXPECT_TRUE(logTexts.filter(QStringLiteral("Wrong protocol")).isEmpty());

    // The session's own worker still ends its step.
    releaseNew.release();
    ASSERT_TRUE(waitForWorkersToEnd(2));
    EXPECT_EQ(engine.mainProStep(), psMTC2);
    EXPECT_EQ(performed, QList<TProStep>{psMTC2});
    EXPECT_FALSE(session.results().bolReadMailOk);
}

TEST_F(SessionControlTest, LinesOnTheirWayWhenTheSessionEndsAreDropped)
{
    serverRole = true;
    QSemaphore handedOver;
    serverConnected("DL1AAA");
    engine.ChangeStatePro(psMTC1);
    start(MailWorkerKind::ReadMail, [&](ScriptedWorker &w) {
        w.SendToPeer("Total message(s): 3");
        w.ReportError("late error");
        // Released after the line and the error are handed over, before the main thread has
        // processed either.
        handedOver.release();
        w.setResultOk(true);
    });
    // The main thread takes none of it before the link ends and the next
    // caller is connected.
    ASSERT_TRUE(handedOver.tryAcquire(1, kWaitMs));
    linkReport("*** DL1AAA DISCONNECTED fm DB0SRV");
    serverConnected("DL2BBB");
    engine.ChangeStatePro(psMTC1);
    // Cleared so the end count and the error line are measured from here.
    logTexts.clear();

    ASSERT_TRUE(waitForWorkersToEnd(1));
    EXPECT_TRUE(peerLines().isEmpty());
    // The late error is only logged with its code; it is not sent to the next caller.
    EXPECT_TRUE(logged(QStringLiteral("ERROR 9022: MTC error do ReadMail (POP3). late error")));
    EXPECT_EQ(engine.mainProStep(), psMTC1);
}

TEST_F(SessionControlTest, AbortedWorkerWritesNothingMore)
{
    QSemaphore inWrite;
    QSemaphore finishWrite;
    QSemaphore aborted;
    std::atomic<bool> lateWriteRan{false};
    std::atomic<bool> lateWriteRefused{false};
    // The body blocks inside a write, waits for the abort, then tries a second write that must be
    // refused.
    ScriptedWorker *worker = start(MailWorkerKind::ReadMail, [&](ScriptedWorker &w) {
        w.writeUnlessAborted([&] {
            inWrite.release();
            ASSERT_TRUE(finishWrite.tryAcquire(1, kWaitMs));
        });
        ASSERT_TRUE(aborted.tryAcquire(1, kWaitMs));
        lateWriteRefused = !w.writeUnlessAborted([&] { lateWriteRan = true; });
    });
    ASSERT_TRUE(inWrite.tryAcquire(1, kWaitMs));

    // The abort waits for the write in progress.
    std::unique_ptr<QThread> aborter(QThread::create([worker] { worker->Abort(); }));
    aborter->start();
    // After 50 ms the aborter is still waiting, and the abort is not yet marked.
    EXPECT_FALSE(aborter->wait(QDeadlineTimer(50)));
    EXPECT_FALSE(worker->abortRequested());
    finishWrite.release();
    // Once the write finishes, Abort returns and the abort is marked.
    ASSERT_TRUE(aborter->wait(QDeadlineTimer(kWaitMs)));
    EXPECT_TRUE(worker->abortRequested());

    aborted.release();
    ASSERT_TRUE(waitForWorkersToEnd(1));
    EXPECT_TRUE(lateWriteRefused);
    EXPECT_FALSE(lateWriteRan);
}

TEST_F(SessionControlTest, UnhandledErrorInTheBodyFailsTheRunAndStillEndsTheStep)
{
    serverRole = true;
    serverConnected("DL1ABC");
    engine.ChangeStatePro(psMTC1);
    QSignalSpy failures(&session, &SessionControl::workerFailed);
    // The body sets a good result, then throws before returning.
    start(MailWorkerKind::ReadMail, [](ScriptedWorker &w) {
        w.setResultOk(true);
        throw std::runtime_error("socket gone");
    });
    ASSERT_TRUE(waitForWorkersToEnd(1));
    // workerFailed carries the worker kind's name and the exception's message.
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures[0][0].toString(), QStringLiteral("ReadMail"));
    EXPECT_EQ(failures[0][1].toString(), QStringLiteral("socket gone"));
    EXPECT_TRUE(logged(QStringLiteral("ReadMail - socket gone")));
    // The step still moves on, but the result counts as failed despite setResultOk(true).
    EXPECT_EQ(engine.mainProStep(), psMTC2);
    EXPECT_FALSE(session.results().bolReadMailOk);
}

// A step that meets a module that can't serve, performed at an entry into the
// session (the link's connect report, a worker's end): the session is told to
// end with the reason there, and nothing raised goes further.
TEST_F(SessionControlTest, AStepMeetingAModuleThatCantServeEndsTheSessionWithTheReason)
{
    const QString why = QStringLiteral("The message module is missing: gone. Install TOVmail again.");
    // Performing either step throws, as a module that can't serve would.
    onPerformed = [&](TProStep step) {
        if (step == psConnectMsg || step == psMTC2)
            throw ModuleUnavailable(why);
    };
    serverRole = true;
    // The connect report performs psConnectMsg; its throw ends up in engine.failures with the
    // reason.
    linkReport("(4) CONNECTED to DL1ABC");
    EXPECT_EQ(engine.failures, QStringList{why});

    engine.ChangeStatePro(psMTC1);
    // The worker's end performs psMTC2, whose throw adds the same reason a second time.
    start(MailWorkerKind::ReadMail, [](ScriptedWorker &w) { w.setResultOk(true); });
    ASSERT_TRUE(waitForWorkersToEnd(1));
    EXPECT_EQ(engine.failures, (QStringList{why, why}));
    // The throw must not be handled as a receive error.
    EXPECT_TRUE(logTexts.filter(QStringLiteral("Receive error")).isEmpty()) << logTexts.join('\n').toStdString();
}

TEST_F(SessionControlTest, ASecondWorkerOfTheSameKindSupersedesTheFirst)
{
    serverRole = true;
    serverConnected("DL1ABC");
    engine.ChangeStatePro(psMTC1);
    QSemaphore releaseFirst;
    ScriptedWorker *first = start(MailWorkerKind::ReadMail, [&](ScriptedWorker &w) {
        ASSERT_TRUE(releaseFirst.tryAcquire(1, kWaitMs));
        w.SendToPeer("from the first");
        w.setResultOk(true);
    });
    QSemaphore releaseSecond;
    ScriptedWorker *second = start(MailWorkerKind::ReadMail, [&](ScriptedWorker &w) {
        ASSERT_TRUE(releaseSecond.tryAcquire(1, kWaitMs));
        w.SendToPeer("from the second");
        w.setResultOk(true);
    });
    // Starting the second worker of a kind requests the first one's abort and replaces it in the
    // session.
    EXPECT_TRUE(first->abortRequested());
    EXPECT_EQ(session.worker(MailWorkerKind::ReadMail), second);

    // The first worker's end leaves the step and the registered worker as they were.
    releaseFirst.release();
    ASSERT_TRUE(waitForWorkersToEnd(1));
    EXPECT_EQ(engine.mainProStep(), psMTC1);
    EXPECT_EQ(session.worker(MailWorkerKind::ReadMail), second);

    releaseSecond.release();
    ASSERT_TRUE(waitForWorkersToEnd(2));
    // Only the second worker's line reaches the peer.
    EXPECT_EQ(peerLines(), QList<QByteArray>{"from the second\r"});
    EXPECT_EQ(engine.mainProStep(), psMTC2);
}

TEST(SessionControlLifetime, EndingTheProgramAbortsAndWaitsForRunningWorkers)
{
    // Built without the fixture, so the session's destruction happens inside the test.
    TempProgramFolder folder;
    FakeClock clock;
    ProgramLog log{folder.path(), clock};
    ModemLink link{log};
    std::atomic<bool> sawAbort{false};
    QSemaphore running;
    {
        // Session control comes first: the steps and the answers read its record.
        struct MailLayer
        {
            MailLayer(ModemLink &link, const QString &path)
                : link(link)
                , path(path)
            {
                // Binding happens in the body, once steps and answers exist.
                session.bindProtocol(steps, answers);
            }

            ModemLink &link;
            QString path;
            UserNotices notices;
            SessionControl session{link, notices, path};
            RecordingSteps steps{session.hf()};
            ProtocolAnswers answers{link, session.hf()};
        };
        // Members are destroyed in reverse order at the end of the block: answers and steps first,
        // then the session, then the notices.
        MailLayer layer{link, folder.path()};
        SessionControl &session = layer.session;
        // The body runs until an abort is requested, then records that it saw one.
        session.StartWorker(std::make_unique<ScriptedWorker>(MailWorkerKind::ListMail, log, [&](ScriptedWorker &w) {
            running.release();
            // never is never released, so tryAcquire serves as a 5 ms pause between checks.
            QSemaphore never;
            while (!w.abortRequested())
                never.tryAcquire(1, 5);
            sawAbort = true;
        }));
        // The block closes with the worker still running; destroying the session must abort it and
        // wait for its end.
        ASSERT_TRUE(running.tryAcquire(1, 10000));
    }
    // sawAbort holds only if the body finished before the session's destruction returned.
    EXPECT_TRUE(sawAbort);
}
