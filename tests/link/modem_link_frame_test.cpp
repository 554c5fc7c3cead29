/*
 * Tests ModemLink's frame path against two RecordingTransport doubles. SendHostmodeFrame writes a
 * frame to whichever transport the device's ComLan selects and arms the watchdog.
 * ProcessHostModeChunk feeds received bytes back, which either accepts a checked answer or moves
 * the poll machine to request a repeat. The fixture wires both transports through inside(link) and
 * starts the framer's protocol before each test. The error switches setErrToKdx and setErrFromKdx
 * each spoil one frame and then clear themselves. A last test checks how applyLinkSettings turns
 * the modem setting into modem type, data channel and CRC flag.
 */
#include "crc16.h"
#include "link_edits.h"
#include "host_answers.h"
#include "modem_link.h"
#include "poll_machine.h"
#include "program_log.h"
#include "recording_transport.h"
#include "settings.h"
#include "settings_snapshot.h"
#include "temp_program_folder.h"
#include "user_notices.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

class ModemLinkFrameTest : public ::testing::Test
{
protected:
    ModemLinkFrameTest()
    {
        inside(link).setSerialTransport(&serial);
        inside(link).setLanTransport(&lan);
        inside(link).framer().startProtocol();
    }

    // Declaration order matters: log is built from folder.path() and link from log, so these three
    // must stay in this order.
    TempProgramFolder folder;
    ProgramLog log{folder.path()};
    ModemLink link{log};
    RecordingTransport serial;
    RecordingTransport lan;
};

} // namespace

// One send per ComLan value. clCom sends to serial; clLan sends to lan; clNil writes nowhere; a
// lan transport with open=false drops the write. The result is exactly one serial frame and one
// lan string.
TEST_F(ModemLinkFrameTest, WritesToTheConfiguredTransportOnly)
{
    editDevice(link, [&](TDeviceData &d) { d.ComLan = clCom; });
    EXPECT_TRUE(inside(link).SendHostmodeFrame(255, true, "G"));
    editDevice(link, [&](TDeviceData &d) { d.ComLan = clLan; });
    inside(link).SendComLan("lan");
    editDevice(link, [&](TDeviceData &d) { d.ComLan = clNil; });
    inside(link).SendComLan("nowhere");
    lan.open = false;
    editDevice(link, [&](TDeviceData &d) { d.ComLan = clLan; });
    inside(link).SendComLan("closed");

    ASSERT_EQ(serial.written.size(), 1);
    EXPECT_EQ(serial.written[0], QByteArray::fromHex("AAAAFF4100471D53"));
    EXPECT_EQ(lan.written, QList<QByteArray>({"lan"}));
    // Only the host-mode frame is known to arm the watchdog; it is still running at the end.
    EXPECT_TRUE(inside(link).watchdogTimer().isActive());
}

TEST_F(ModemLinkFrameTest, RefusedDataWritesNothing)
{
    // Over 256 bytes: the error box, and nothing written.
    QSignalSpy boxes(&inside(link).notices(), &UserNotices::notice);
    EXPECT_FALSE(inside(link).SendHostmodeFrame(4, false, QByteArray(257, 'x')));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0][0].value<quint8>(), UserNotices::mdtError);
    EXPECT_EQ(boxes[0][1].toString(), QStringLiteral("Hostmode data packade error, data segment to long!"));
    // An empty payload is also refused and returns false.
    EXPECT_FALSE(inside(link).SendHostmodeFrame(4, false, QByteArray()));
    EXPECT_TRUE(serial.written.isEmpty());
    // Both frames were refused, so nothing started the watchdog.
    EXPECT_FALSE(inside(link).watchdogTimer().isActive());
}

// With setErrToKdx the first write differs from the frame expected in the first test.
// RepeatLastFrame then sends that true frame, so the link keeps the unspoiled copy for the repeat.
TEST_F(ModemLinkFrameTest, CorruptedSendKeepsTheTrueFrameForTheRepeat)
{
    link.setErrToKdx(true);
    inside(link).SendHostmodeFrame(255, true, "G");
    EXPECT_EQ(serial.written[0], QByteArray::fromHex("AAAAFF4100471D01"));
    inside(link).ProcessHostModeChunk(QByteArray::fromHex("AAAAAA55"));
    // After the frame with the error switch on, the fed-back chunk leaves the poll machine in
    // state 5. The bad-CRC test below reaches the same state when it asks for a repeat.
    EXPECT_EQ(inside(link).pollMachine().bytPollActState(), 5);
    EXPECT_FALSE(link.errToKdx());
    inside(link).RepeatLastFrame();
    EXPECT_EQ(serial.written[1], QByteArray::fromHex("AAAAFF4100471D53"));
}

// The answer is split: first 4 bytes, then the rest followed by a complete second copy. The framer
// must rebuild it across chunks and still report it only once.
TEST_F(ModemLinkFrameTest, AcceptedAnswerIsReportedOnceAndStopsTheWatchdog)
{
    QSignalSpy accepted(&link, &ModemLink::hostAnswerAccepted);
    QSignalSpy shown(&link, &ModemLink::commandAnswer);
    // With setWinCmdAns on, an accepted answer is also shown through commandAnswer.
    inside(link).setWinCmdAns(true);
    inside(link).SendHostmodeFrame(0, true, "VER");
    const QByteArray answer = crcAnswer(QByteArray("\x00\x01OK\x00", 5));
    inside(link).ProcessHostModeChunk(answer.left(4));
    inside(link).ProcessHostModeChunk(answer.mid(4) + answer);
    ASSERT_EQ(accepted.size(), 1);
    // Argument 2 of hostAnswerAccepted carries the payload without the framing and CRC.
    EXPECT_EQ(accepted[0][2].toByteArray(), QByteArray("OK"));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0][0].toByteArray(), QByteArray("OK"));
    EXPECT_FALSE(inside(link).watchdogTimer().isActive());
}

// With errFromKdx on, a well-formed answer is handled as damaged. Nothing is accepted or shown,
// the poll machine goes to state 5 and one repeat request is counted.
TEST_F(ModemLinkFrameTest, AnswerWithBadCrcIsNotShownAndAsksForARepeat)
{
    QSignalSpy accepted(&link, &ModemLink::hostAnswerAccepted);
    QSignalSpy shown(&link, &ModemLink::commandAnswer);
    inside(link).setWinCmdAns(true);
    link.setErrFromKdx(true);
    inside(link).SendHostmodeFrame(0, true, "VER");
    inside(link).ProcessHostModeChunk(crcAnswer(QByteArray("\x00\x01OK\x00", 5)));
    EXPECT_TRUE(accepted.isEmpty());
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_EQ(inside(link).pollMachine().bytPollActState(), 5);
    EXPECT_FALSE(link.errFromKdx()); // the switch releases itself
    EXPECT_EQ(inside(link).framer().repeatRequestsFromPc(), 1);
}

// Setting 0 gives mtKdx, channel 4, CRC on; 1 gives mtKdxPr, channel 1, CRC on; 2 gives mtTnc,
// channel 1, CRC off. kind().typ follows ModemTyp.
TEST(ModemLinkSettings, TheKindGivesTheDataChannelAndTheFraming)
{
    struct Case
    {
        int modemSetting;
        TModemTyp modem;
        quint8 channel;
        bool crc;
    };
    const Case cases[] = {
        {0, mtKdx, 4, true},
        {1, mtKdxPr, 1, true},
        {2, mtTnc, 1, false},
        // A kind that selects nothing leaves the fields as they were (here: Sentrel).
        {7, mtTnc, 1, false},
    };
    TempProgramFolder folder;
    ProgramLog log{folder.path()};
    Settings settings{folder.path()};
    ModemLink link{log};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.modemSetting);
        // The fields are reset to mtTnc/1/false before each case. That is how setting 7 shows that
        // applyLinkSettings leaves them untouched.
        editDevice(link, [](TDeviceData &d) {
            d.ModemTyp = mtTnc;
            d.bytDatChn = 1;
            d.bolCrcHost = false;
        });
        settings.setNumber(SettingId::mfcbxModem, c.modemSetting);
        // The snapshot is taken after setNumber, so it carries the new modem setting.
        link.applyLinkSettings(*settings.snapshot());
        EXPECT_EQ(inside(link).deviceData().ModemTyp, c.modem);
        EXPECT_EQ(inside(link).deviceData().bytDatChn, c.channel);
        EXPECT_EQ(inside(link).deviceData().bolCrcHost, c.crc);
        EXPECT_EQ(link.kind().typ, c.modem);
    }
}
