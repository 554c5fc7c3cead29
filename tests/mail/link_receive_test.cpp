/*
 * Tests that feed reports from the modem link into the session and check what follows: the
 * notices, the status the windows see, the protocol step started, the pane and log texts, and the
 * connection's fields. Most tests use the fixture's session, clock and link and hand it report
 * lines through linkReport. The Station tests instead drive a whole station: each answer is fed
 * through ProcessKdxRx after a frame was sent on channel 4. ConnectSignalsTest gathers signals and
 * performed steps into one list, so a test can check their order as well as their content.
 */
#include "mail_fixture.h"
#include "modem_link_probe.h"
#include "station.h"

namespace {

using LinkReceiveTest = MailFixture;

} // namespace

// What the session makes of a connect report: the notice, the session's
// status as the windows see it, and the step it starts, in their order.
class ConnectSignalsTest : public LinkReceiveTest
{
protected:
    // Every hook writes into the single events list, so the expected lists below fix the order in
    // which notices, status changes, resets and steps happen.
    ConnectSignalsTest()
    {
        QObject::connect(&notices, &UserNotices::smartConMsg,
                         [this](const QString &a, const QString &b, const QString &c) {
                             events << QStringLiteral("smart:%1|%2|%3").arg(a, b, c);
                         });
        QObject::connect(&session, &SessionControl::statusChanged, [this](const SessionStatus &status) {
            // Only the change from not connected to connected is recorded, so any later status
            // updates during the same link add nothing to events.
            if (status.connected && !m_connected)
                events << QStringLiteral("connected:%1 %2")
                              .arg(QString::fromLatin1(status.hisCall), QString::fromLatin1(status.stepText));
            m_connected = status.connected;
        });
        QObject::connect(&session, &SessionControl::sessionReset, [this] { events << QStringLiteral("ResetConnection"); });
        // Performed steps join the same list as the signals, so a step's position can be checked
        // against the notices that came before it.
        onPerformed = [this](TProStep step) { events << QStringLiteral("DoProStep:%1").arg(step); };
    }

    QStringList events;

private:
    bool m_connected = false;
};

TEST_F(ConnectSignalsTest, ClientConnectReportStartsTheSession)
{
    // The report names only CALL2, but the notice and pane text use the full path set here, "CALL2
    // DIGI1".
    session.hf().setPeer("CALL2 DIGI1", "CALL2"); // set by the call
    session.hf().setDirection(ctOut);
    // The frequency is shown with five decimals: 14.1075 becomes "14.10750 MHz".
    inside(link).setLastQrgSource([] { return 14.1075; });
    // With the clock moved on, the check that timGo equals now shows that it is stamped when the
    // report arrives, not when the test starts.
    clock.advanceMs(5000);
    // The list is cleared so the check below can only match texts written for this report.
    paneTexts.clear();

    linkReport("(4) CONNECTED to CALL2");

    EXPECT_EQ(events, (QStringList{"smart:connected to|CALL2 DIGI1| on 14.10750 MHz", "connected:CALL2 CONNECT MSG",
                                   "DoProStep:2"}));
    EXPECT_EQ(session.hf().con().ctDir, ctOut);
    EXPECT_TRUE(session.hf().con().bolConnected);
    EXPECT_EQ(session.hf().con().timGo, clock.now());
    EXPECT_EQ(session.hf().con().strHisCallPath, QByteArray("CALL2 DIGI1"));
    EXPECT_TRUE(session.hf().hideFirstTxEchoLine());
    EXPECT_TRUE(paneTexts.contains(QStringLiteral("Connected to CALL2 DIGI1 on 14.10750 MHz")));
    EXPECT_FALSE(log.logWinOut());
}

TEST_F(ConnectSignalsTest, ServerConnectReportNamesTheCaller)
{
    struct Case
    {
        QByteArray report;
        QByteArray path;
        QByteArray call;
    };
    // The path drops "via", a channel prefix such as "4:" and a trailing " - KDX 3.12". An SSID
    // such as "-7" stays part of the call.
    const Case cases[] = {
        {"(4) CONNECTED to CALL1", "CALL1", "CALL1"},
        {"(4) CONNECTED to CALL1 via DIGI1", "CALL1 DIGI1", "CALL1"},
        {"(4) CONNECTED to 4:CALL1 via DIGI1 - KDX 3.12", "CALL1 DIGI1", "CALL1"},
        {"(4) CONNECTED to CALL1-7", "CALL1-7", "CALL1-7"},
    };
    serverRole = true;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.report.toStdString());
        events.clear();
        paneTexts.clear();
        // Each case starts with no direction, as it would after a link ends, so that every case
        // must itself set the direction to ctIn.
        session.hf().setDirection(ctNil); // the last link ended

        linkReport(c.report);

        EXPECT_EQ(session.hf().con().strHisCallPath, c.path);
        EXPECT_EQ(session.hf().con().strHisCallOnly, c.call);
        EXPECT_EQ(session.hf().con().ctDir, ctIn);
        EXPECT_TRUE(session.hf().con().bolConnected);
        EXPECT_FALSE(session.hf().hideFirstTxEchoLine());
        EXPECT_TRUE(paneTexts.contains(QStringLiteral("Connected from ") + QString::fromLatin1(c.path)));
        // On the server the reset comes first, and the notice's third field stays empty because no
        // frequency is shown.
        EXPECT_EQ(events, (QStringList{"ResetConnection", "smart:connected from|" + QString::fromLatin1(c.path) + '|',
                                       "connected:" + QString::fromLatin1(c.call) + " CONNECT MSG", "DoProStep:2"}));
    }
}

TEST_F(LinkReceiveTest, ClientConnectAndDisconnectReportsRunTheSession)
{
    clientCalls("CALL2");
    clock.advanceMs(2000);
    linkReport("(4) CONNECTED to CALL2");

    EXPECT_EQ(engine.mainProStep(), psConnectMsg);
    EXPECT_EQ(performed.last(), psConnectMsg);
    EXPECT_EQ(session.hf().con().ctDir, ctOut);
    EXPECT_TRUE(session.hf().con().bolConnected);
    EXPECT_EQ(session.hf().con().timGo, clock.now());
    EXPECT_TRUE(paneTexts.contains(QStringLiteral("Connected to CALL2")));

    // The 65 seconds between the connect and the disconnect appear in the log line as 00:01:05.
    clock.advanceMs(65 * 1000);
    linkReport("(4) DISCONNECTED fm CALL2");
    EXPECT_TRUE(logged(QStringLiteral("Disconnected from CALL2 (TX: 0 bytes / RX: 0 bytes / 00:01:05)")))
        << logTexts.join('\n').toStdString();
    EXPECT_EQ(engine.mainProStep(), psIdle);
    EXPECT_EQ(session.hf().con().ctDir, ctNil);
}

TEST_F(LinkReceiveTest, ServerResetsTheSessionForTheCaller)
{
    serverRole = true;
    // Both the left-over file and the 77 received bytes must be gone after the connect, which
    // shows that the reset ran for the new caller.
    touch(QStringLiteral("mailcin/left_over.msg"));
    session.hf().countReceived(77);

    linkReport("(4) CONNECTED to CALL1 via DIGI1");

    EXPECT_FALSE(exists(QStringLiteral("mailcin/left_over.msg"))); // the per-link reset ran first
    EXPECT_EQ(session.hf().con().intRxIst, 0);
    EXPECT_EQ(session.hf().con().strHisCallPath, QByteArray("CALL1 DIGI1"));
    EXPECT_EQ(session.hf().con().strHisCallOnly, QByteArray("CALL1"));
    EXPECT_EQ(session.hf().con().ctDir, ctIn);
    EXPECT_EQ(engine.mainProStep(), psConnectMsg);
    EXPECT_EQ(performed.last(), psConnectMsg);
    EXPECT_TRUE(paneTexts.contains(QStringLiteral("Connected from CALL1 DIGI1")));
}

TEST_F(LinkReceiveTest, BusyEndsTheCallAttempt)
{
    clientCalls("CALL2");
    linkReport("(4) BUSY fm CALL2");
    EXPECT_TRUE(logged(QStringLiteral("Called station CALL2 not available.")));
    EXPECT_EQ(engine.mainProStep(), psIdle);
}

TEST_F(LinkReceiveTest, StationConnectsItsLinkToTheProtocol)
{
    Station station(folder.path());
    ModemLink &stationLink = station.link();
    stationLink.setDataMode(dmNormal);
    ASSERT_TRUE(inside(stationLink).SendHostmodeFrame(4, true, "G"));
    inside(stationLink).ProcessKdxRx(crcAnswer(textBody(4, 3, "(4) CONNECTED to CALL2")));
    // The client's connect message went out at once: header, identity line.
    EXPECT_EQ(station.engine().mainProStep(), psConnect);
    EXPECT_TRUE(station.session().hf().con().bolConnected);
    ASSERT_GE(inside(stationLink).queues().dataCount(), 4);
    EXPECT_EQ(inside(stationLink).queues().data().at(0).data, QByteArray("\x09"));
    // The fourth queued item is expected to be the identity line, which follows the "\x09" header.
    EXPECT_TRUE(inside(stationLink).queues().data().at(3).data.startsWith("-c-[TOVmail 2.3.0.1]---["));

    ASSERT_TRUE(inside(stationLink).SendHostmodeFrame(4, true, "G"));
    inside(stationLink).ProcessKdxRx(crcAnswer(textBody(4, 3, "(4) LINK FAILURE with CALL2")));
    EXPECT_EQ(station.engine().mainProStep(), psIdle);
    EXPECT_FALSE(station.session().hf().con().bolConnected);
}

// What the peer still sends after a hard disconnect is no session's: the idle
// station shows no RX, and the next link counts its own bytes only.
TEST_F(LinkReceiveTest, BytesAfterAHardDisconnectCountForNoSession)
{
    Station station(folder.path());
    ModemLink &stationLink = station.link();
    stationLink.setDataMode(dmNormal);
    const auto answer = [&](const QByteArray &body) {
        ASSERT_TRUE(inside(stationLink).SendHostmodeFrame(4, true, "G"));
        inside(stationLink).ProcessKdxRx(crcAnswer(body));
    };
    answer(textBody(4, 3, "(4) CONNECTED to CALL2"));
    answer(dataBody(4, 7, "abc"));
    EXPECT_EQ(station.session().hf().con().intRxIst, 3);
    answer(textBody(4, 3, "(4) LINK FAILURE with CALL2"));
    ASSERT_FALSE(station.session().hf().con().bolConnected);

    // These 8 bytes come with no link up, so they must leave the count at 0.
    answer(dataBody(4, 7, "8 bytes!"));
    EXPECT_EQ(station.session().hf().con().intRxIst, 0);

    answer(textBody(4, 3, "(4) CONNECTED to CALL2"));
    // The new link counts 2 and not 10, so nothing from the bytes that came between the links is
    // carried into it.
    answer(dataBody(4, 7, "de"));
    EXPECT_EQ(station.session().hf().con().intRxIst, 2);
}
