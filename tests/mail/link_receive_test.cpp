#include "mail_fixture.h"
#include "station.h"

namespace {

using LinkReceiveTest = MailFixture;

} // namespace

TEST_F(LinkReceiveTest, ClientConnectAndDisconnectReportsRunTheSession)
{
    clientCalls("CALL2");
    clock.advanceMs(2000);
    linkReport("(4) CONNECTED to CALL2");

    EXPECT_EQ(engine.mainProStep, psConnectMsg);
    EXPECT_EQ(performed.last(), psConnectMsg);
    EXPECT_EQ(link.conData.ctDir, ctOut);
    EXPECT_TRUE(link.conData.bolConnected);
    EXPECT_EQ(link.conData.timGo, clock.now());
    EXPECT_TRUE(paneTexts.contains(QStringLiteral("Connected to CALL2")));

    clock.advanceMs(65 * 1000);
    linkReport("(4) DISCONNECTED fm CALL2");
    EXPECT_TRUE(logged(QStringLiteral("Disconnected from CALL2 (TX: 0 bytes / RX: 0 bytes / 00:01:05)")))
        << logTexts.join('\n').toStdString();
    EXPECT_EQ(engine.mainProStep, psIdle);
    EXPECT_EQ(link.conData.ctDir, ctNil);
}

TEST_F(LinkReceiveTest, ServerResetsTheSessionForTheCaller)
{
    serverRole = true;
    touch(QStringLiteral("mailcin/left_over.msg"));
    link.conData.intRxIst = 77;

    linkReport("(4) CONNECTED to CALL1 via DIGI1");

    EXPECT_FALSE(exists(QStringLiteral("mailcin/left_over.msg"))); // the per-link reset ran first
    EXPECT_EQ(link.conData.intRxIst, 0);
    EXPECT_EQ(link.conData.strHisCallPath, QByteArray("CALL1 DIGI1"));
    EXPECT_EQ(link.conData.strHisCallOnly, QByteArray("CALL1"));
    EXPECT_EQ(link.conData.ctDir, ctIn);
    EXPECT_EQ(engine.mainProStep, psConnectMsg);
    EXPECT_EQ(performed.last(), psConnectMsg);
    EXPECT_TRUE(paneTexts.contains(QStringLiteral("Connected from CALL1 DIGI1")));
}

TEST_F(LinkReceiveTest, BusyEndsTheCallAttempt)
{
    clientCalls("CALL2");
    linkReport("(4) BUSY fm CALL2");
    EXPECT_TRUE(logged(QStringLiteral("Called station CALL2 not available.")));
    EXPECT_EQ(engine.mainProStep, psIdle);
}

TEST_F(LinkReceiveTest, StationConnectsItsLinkToTheProtocol)
{
    Station station(folder.path());
    ModemLink &stationLink = station.link();
    stationLink.dmMain = dmNormal;
    ASSERT_TRUE(stationLink.SendHostmodeFrame(4, true, "G"));
    stationLink.ProcessKdxRx(crcAnswer(textBody(4, 3, "(4) CONNECTED to CALL2")));
    // The client's connect message went out at once: header, identity line.
    EXPECT_EQ(station.engine().mainProStep, psConnect);
    EXPECT_TRUE(stationLink.conData.bolConnected);
    ASSERT_GE(stationLink.queues().dataCount(), 4);
    EXPECT_EQ(stationLink.queues().data().at(0).data, QByteArray("\x09"));
    EXPECT_TRUE(stationLink.queues().data().at(3).data.startsWith("-c-[TOVmail 2.3.0.1]---["));

    ASSERT_TRUE(stationLink.SendHostmodeFrame(4, true, "G"));
    stationLink.ProcessKdxRx(crcAnswer(textBody(4, 3, "(4) LINK FAILURE with CALL2")));
    EXPECT_EQ(station.engine().mainProStep, psIdle);
    EXPECT_FALSE(stationLink.conData.bolConnected);
}
