/*
 * Exercises the simulator's fault knobs and its option parsing. Each test opens a SimOnPty,
 * usually enters host mode, sets one knob on s.sim and then checks what the PC side reads back.
 * Knobs such as dropNextAnswer and corruptNextCrc act on the next answer only, so resending
 * host.lastFrame() unchanged shows the sound behaviour again.
 */
#include "sim_fixture.h"

TEST(FaultKnobs, DroppedAnswerComesWithTheRepeat)
{
    SimOnPty s;
    s.open();
    HostSession host = s.enterHostMode(true);
    s.sim.deliverData("payload");
    s.sim.knobs().dropNextAnswer = true;
    EXPECT_FALSE(host.command(4, "G", 300).has_value());

    // Resending the unchanged frame keeps its toggle, so the simulator records it as a repeat: two
    // frames, the last one flagged. It sends the lost answer with the queued payload instead of
    // running G a second time.
    const auto answer = host.writeAndWait(host.lastFrame());
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->payload, "payload");
    EXPECT_EQ(s.sim.receivedFrames().size(), 2);
    EXPECT_TRUE(s.sim.receivedFrames().last().repeat);
}

TEST(FaultKnobs, CorruptedCrcThenSoundRepeat)
{
    SimOnPty s;
    s.open();
    HostSession host = s.enterHostMode(true);
    s.sim.knobs().corruptNextCrc = true;
    auto answer = host.command(0, "I");
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->crcOk);
    // The resend is a repeat, so it brings back the same answer, this time with a correct CRC
    // because the knob spoiled only one answer.
    answer = host.writeAndWait(host.lastFrame());
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(answer->crcOk);
}

TEST(FaultKnobs, SilenceRecordsButAnswersNothing)
{
    SimOnPty s;
    s.open();
    HostSession host = s.enterHostMode(true);
    // Silence still records each incoming frame, which is why the count below is one, but it sends
    // nothing back. Clearing the knob lets the very next poll be answered.
    s.sim.knobs().silence = true;
    EXPECT_FALSE(host.command(255, "G", 300).has_value());
    EXPECT_EQ(s.sim.receivedFrames().size(), 1);
    s.sim.knobs().silence = false;
    EXPECT_TRUE(host.command(255, "G").has_value());
}

TEST(FaultKnobs, GarbageGoesBeforeTheNextAnswer)
{
    SimOnPty s;
    s.open();
    s.enterHostMode(false);
    QString error;
    // The value is hex for three bytes. They come out ahead of the two-byte answer to the plain MN
    // frame, five bytes in all.
    ASSERT_TRUE(s.sim.applyOption("garbage-next", "55AA01", &error));
    s.pc->write(PlainFrame(0, true, "MN"));
    ASSERT_TRUE(s.pc->waitForBytes(5));
    EXPECT_EQ(s.pc->takeAll(), QByteArray("\x55\xAA\x01\x00\x00", 5));
}

TEST(FaultKnobs, ChunkedAnswersArriveInPiecesAndWhole)
{
    for (const Chunking chunking : {Chunking::ByteByByte, Chunking::Random}) {
        SimOnPty s;
        s.sim.knobs().chunking = chunking;
        s.sim.knobs().chunkSeed = 7;
        s.open();
        HostSession host = s.enterHostMode(true);
        s.sim.deliverData(QByteArray(60, 'x'));
        // Counting reads only from here on limits the count to this answer's arrival. More than
        // three reads for one 60-byte answer shows it was split, while the payload and CRC checks
        // show it was put back together whole.
        const int readsBefore = s.pc->reads;
        const auto answer = host.command(4, "G");
        ASSERT_TRUE(answer.has_value());
        EXPECT_TRUE(answer->crcOk);
        EXPECT_EQ(answer->payload, QByteArray(60, 'x'));
        EXPECT_GT(s.pc->reads - readsBefore, 3);
    }
}

TEST(FaultKnobs, RebootFallsBackToTerminalMode)
{
    SimOnPty s;
    s.open();
    HostSession host = s.enterHostMode(true);
    ASSERT_TRUE(host.command(255, "G").has_value());
    s.sim.reboot();
    EXPECT_EQ(s.sim.mode(), SimMode::Terminal);
    // A host frame now is just noise; the modem answers terminal commands again.
    s.pc->write(host.frame(255, true, "G"));
    s.pc->write("\x1b\rVER #\r");
    ASSERT_TRUE(s.pc->waitForBytes(8));
    EXPECT_TRUE(s.pc->buffer.startsWith("cmd: #0:"));
}

TEST(FaultKnobs, UnknownOptionsAndBadValuesAreRefused)
{
    ModemSimulator sim;
    QString error;
    // A refusal is a false return with a message left in error. An unknown name, an unknown
    // chunking word and a negative byte rate are each refused.
    EXPECT_FALSE(sim.applyOption("no-such-knob", "1", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(sim.applyOption("chunking", "sideways", &error));
    EXPECT_FALSE(sim.applyOption("byte-rate", "-5", &error));
    // "none" is accepted as a value and leaves the identity with no serial number at all.
    EXPECT_TRUE(sim.applyOption("serial", "none", &error));
    EXPECT_FALSE(sim.identity().serialNumber.has_value());
    EXPECT_TRUE(sim.applyOption("kind", "kdxpr", &error));
    EXPECT_EQ(sim.identity().dataChannel(), 1);
}
