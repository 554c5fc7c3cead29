/*
 * Tests of the binary block transfer. They cover how a "##bin##" header line is read and built,
 * and how a peer's file name becomes a leaf name inside the work folder. They also cover how a
 * server takes a block that arrives whole, split over frames, empty, with a wrong CRC, with an
 * unusable header or onto a full disk. The fixture brings a server into a connected state and then
 * clears its queue, so each test sees only what its own step queues. Sending is checked entry by
 * entry in the queued data: header, payload pieces, end marker, an optional separator and the
 * changeover "%O".
 */
#include "air_fixture.h"
#include "link_edits.h"

#include "crc16.h"
#include "small_disk.h"

#include <QRandomGenerator>

#include <cerrno>
#include <cstring>

namespace {

// The wire form of a block: the header line (mode, byte count, CRC-16 of the bytes, name), the
// bytes, then the "\r##end##\r" trailer; mode 2 unless a test asks for another.
QByteArray block(const QByteArray &name, const QByteArray &bytes, quint8 mode = 2)
{
    return BinaryTransfer::binHeaderLine(mode, bytes.size(), Crc16OfBytes(bytes), name) + bytes + "\r##end##\r";
}

// A server with a caller on the link, as after " CONNECTED " and the
// caller's header, taking blocks as in a step that waits for one.
class BinaryTransferTest : public ::testing::Test
{
protected:
    // The order matters: the connection report and the caller's header come first, and ClearData
    // then drops whatever the server queued in answer, so every test starts from an empty queue.
    BinaryTransferTest()
    {
        Air::report(server, "(4) CONNECTED to DL1CLI");
        Air::receive(server, QByteArray("\x09\x01", 2) + QByteArray(8, '\x11'));
        inside(server.link()).queues().ClearData();
        // The transfer asks this check whether a block is expected now; it answers with
        // blocksTaken.
        binary().setBlockExpectedCheck([this] { return blocksTaken; });
    }

    // What the block-expected check answers; true, so incoming blocks are taken.
    bool blocksTaken = true;

    BinaryTransfer &binary() { return server.protocol().binary(); }

    TestStation server{"DB0SRV", true};
};

} // namespace

// Leading spaces and the trailing "\r" don't disturb the fields, and fields after the name are
// ignored; a size of "lots" is no whole number, so size stays empty while the later crc field is
// still read.
TEST(BinHeader, FieldsAreReadAsWholeNumbersAndExtraFieldsIgnored)
{
    BinaryTransfer::BinHeader h = BinaryTransfer::ParseBinHeader("  ##bin##1|3|2048|4711|mts.pac|extra|more \r");
    EXPECT_EQ(h.field1, 1);
    EXPECT_EQ(h.mode, 3);
    EXPECT_EQ(h.size, 2048);
    EXPECT_EQ(h.crc, 4711);
    EXPECT_EQ(h.name, QByteArray("mts.pac"));

    h = BinaryTransfer::ParseBinHeader("##bin##1|2|lots|99");
    EXPECT_FALSE(h.size.has_value());
    EXPECT_EQ(h.crc, 99);
    EXPECT_FALSE(h.name.has_value()); // a missing field stays empty
}

// Either kind of separator and a drive prefix are stripped to the last component. "..", a name
// ending in a separator, an empty name and one with a control byte all give an empty leaf.
// "a..b.pac" survives because its dots are inside a name, not a path step.
TEST(BinHeader, PeerNamesBecomeLeafNames)
{
    const std::pair<QByteArray, QByteArray> cases[] = {
        {"mts.pac", "mts.pac"},           {"../../evil.pac", "evil.pac"}, {"..\\..\\win.pac", "win.pac"},
        {"C:\\temp\\x.pac", "x.pac"},     {"/etc/passwd", "passwd"},      {"a..b.pac", "a..b.pac"},
        {"..", ""},                       {"work/..", ""},                {"", ""},
        {QByteArray("a\x01.pac"), ""},    {"dir/", ""},
    };
    for (const auto &[name, leaf] : cases)
        EXPECT_EQ(BinaryTransfer::safeBlockName(name), leaf) << name.toStdString();
}

// Pieces are at most 255 bytes. For example, 1024 bytes go as four pieces of 255 and one of 4, and
// 1025 bytes as four of 255 and one of 5, which also brings a separator line before the
// changeover. The expected entry count is the pieces plus header, end marker and "%O" (plus one
// with a separator).
TEST_F(BinaryTransferTest, SendBinFileQueuesHeaderEntriesEndSeparatorAndChangeover)
{
    struct Case
    {
        int size;
        QList<int> entries;
        bool separator;
    };
    // The link's direction is set to sdISS, as in the bad-CRC test, which also expects the
    // changeover.
    editKdxStatus(server.link(), [&](TKdxStatusInfo &st) { st.Dir = sdISS; });
    for (const Case &c : {Case{510, {255, 255}, false}, Case{1024, {255, 255, 255, 255, 4}, false},
                          Case{1025, {255, 255, 255, 255, 5}, true}, Case{0, {}, false}}) {
        SCOPED_TRACE(c.size);
        inside(server.link()).queues().ClearData();
        QByteArray bytes(c.size, '\0');
        // Bytes of i*7 differ from piece to piece, so a reordered or dropped piece shows in the
        // carried comparison.
        for (int i = 0; i < c.size; ++i)
            bytes[i] = char(i * 7);
        server.write(QStringLiteral("work/mtc.pac"), bytes);
        // The 3 is the mode, and it comes back as the header's second field.
        binary().SendBinFile(server.path(QStringLiteral("work/mtc.pac")), 3);
        QList<QByteArray> data = server.queuedData();
        ASSERT_EQ(data.size(), c.entries.size() + (c.separator ? 4 : 3));
        EXPECT_EQ(data.takeFirst(), "##bin##1|3|" + QByteArray::number(c.size) + '|'
                                        + QByteArray::number(Crc16OfBytes(bytes)) + "|mtc.pac\r");
        QByteArray carried;
        for (int length : c.entries) {
            EXPECT_EQ(data.first().size(), length);
            carried += data.takeFirst();
        }
        EXPECT_EQ(carried, bytes);
        EXPECT_EQ(data.takeFirst(), QByteArray("\r##end##\r"));
        if (c.separator) {
            EXPECT_TRUE(data.takeFirst().startsWith("---[TOVmail 2.3.0.1]---[DL1CLI de DB0SRV]---"));
        }
        EXPECT_EQ(data.takeFirst(), QByteArray("%O"));
    }
}

// A missing BIN file is answered with 9040, its ans line and "D", which ends the link. A missing
// raw file is answered with 9050 and its ans line but no "D". An empty name adds no entry at all.
TEST_F(BinaryTransferTest, MissingFilesAreReportedToThePeerAndAMissingBlockEndsTheLink)
{
    EXPECT_FALSE(binary().SendBinFile(server.path(QStringLiteral("work/none.pac")), 2));
    binary().SendRawFile(server.path(QStringLiteral("welcome-none.txt")));
    EXPECT_FALSE(binary().SendBinFile(QString(), 2)); // an empty name does nothing
    // The peer waits for the block: it hears why it won't come, and the link
    // closes after that; the welcome text is a courtesy, the session goes on.
    EXPECT_EQ(server.queuedData(),
              (QList<QByteArray>{"ERROR 9040: BIN file can't be sent. none.pac: No such file or directory\r",
                                 "ans:9040\r", "D",
                                 "ERROR 9050: Raw file can't be sent. welcome-none.txt: No such file or directory\r",
                                 "ans:9050\r"}));
    EXPECT_TRUE(server.loggedPart(QStringLiteral("none.pac can't be sent: No such file or directory")));
}

TEST_F(BinaryTransferTest, ABlockSplitOverFramesIsWrittenAndCheckedOnce)
{
    // An 11-byte pattern holding CR, LF and NUL, repeated 40 times (440 bytes). It is fed in
    // 37-byte slices, so header, payload and trailer all cross frame boundaries.
    const QByteArray bytes = QByteArray("\r\n\0binary\r", 11).repeated(40);
    const QByteArray wire = block("mts.pac", bytes);
    for (qsizetype at = 0; at < wire.size(); at += 37)
        Air::receive(server, wire.mid(at, 37));
    EXPECT_EQ(server.read(QStringLiteral("work/mts.pac")), bytes);
    // One "CRC Ok!" proves the block was checked once, not once per frame.
    EXPECT_EQ(server.logTexts.filter(QStringLiteral("CRC Ok! ")).size(), 1);
    EXPECT_EQ(server.link().dataMode(), dmNormal);
    EXPECT_TRUE(server.queuedData().isEmpty()); // nothing to answer in this step
}

// Each name keeps only its leaf, so the file lands in work; the log records the name that was
// taken.
TEST_F(BinaryTransferTest, AHostileNameStaysInTheWorkFolder)
{
    for (const QByteArray &name : {QByteArray("../../evil.pac"), QByteArray("..\\outside.pac"),
                                   QByteArray("/tmp/abs.pac")}) {
        SCOPED_TRACE(name.toStdString());
        Air::receive(server, block(name, "payload of " + name));
    }
    EXPECT_EQ(server.read(QStringLiteral("work/evil.pac")), QByteArray("payload of ../../evil.pac"));
    EXPECT_EQ(server.read(QStringLiteral("work/outside.pac")), QByteArray("payload of ..\\outside.pac"));
    EXPECT_EQ(server.read(QStringLiteral("work/abs.pac")), QByteArray("payload of /tmp/abs.pac"));
    EXPECT_FALSE(QFileInfo::exists(server.folder.path() + QStringLiteral("/../evil.pac")));
    EXPECT_FALSE(server.exists(QStringLiteral("outside.pac")));
    EXPECT_TRUE(server.loggedPart(QStringLiteral("BIN RX file name ../../evil.pac taken as evil.pac.")));
}

// Each header is unusable for one reason: ".." leaves no leaf name, "nine" is no number,
// 99999999999 is too large, and -9 is negative.
TEST_F(BinaryTransferTest, AnUnusableHeaderIsRefusedAndItsBytesAreNotRead)
{
    struct Case
    {
        const char *what;
        QByteArray header;
    };
    const Case cases[] = {
        {"no usable name", "##bin##1|2|9|1234|..\r"},
        {"size no number", "##bin##1|2|nine|1234|x.pac\r"},
        {"size too large", "##bin##1|2|99999999999|1234|x.pac\r"},
        {"negative size", "##bin##1|2|-9|1234|x.pac\r"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        binary().reset(); // each case on a link of its own: failures in a row end a session
        inside(server.link()).queues().ClearData();
        // The block's bytes hold a command line: it must not be obeyed.
        Air::receive(server, c.header + "cmd:disc\r" + "\r##end##\r");
        EXPECT_EQ(server.engine().mainProStep(), psConnect);
        EXPECT_EQ(server.link().dataMode(), dmNormal);
        // The transfer is not left skipping incoming bytes after the refusal.
        EXPECT_FALSE(binary().rxDiscarding());
        const QList<QByteArray> data = server.queuedData();
        EXPECT_TRUE(data.contains("ERROR 9000: BIN transfer CRC error. Try again now... header error\r"));
        EXPECT_TRUE(data.contains("ans:9000\r"));
        EXPECT_FALSE(data.contains("Goodbye from server...\r"));
    }
    EXPECT_FALSE(server.exists(QStringLiteral("work/x.pac")));
}

// A size-0 header followed directly by the trailer still creates the file and passes the CRC check
// once.
TEST_F(BinaryTransferTest, AnEmptyBlockCompletesAtOnce)
{
    Air::receive(server, block("empty.pac", QByteArray()));
    EXPECT_TRUE(server.exists(QStringLiteral("work/empty.pac")));
    EXPECT_EQ(server.logTexts.filter(QStringLiteral("CRC Ok! ")).size(), 1);
    EXPECT_EQ(server.link().dataMode(), dmNormal);
}

TEST_F(BinaryTransferTest, ABadCrcIsAnsweredWith9000AndAChangeover)
{
    editKdxStatus(server.link(), [&](TKdxStatusInfo &st) { st.Dir = sdISS; });
    const QByteArray bytes = "twelve bytes";
    // XOR with 1 flips the lowest bit, so the header's CRC never matches the bytes. The error
    // detail is the header's CRC, "/", then the CRC of the bytes.
    Air::receive(server, BinaryTransfer::binHeaderLine(2, bytes.size(), Crc16OfBytes(bytes) ^ 1, "login.pac") + bytes
                             + "\r##end##\r");
    const QByteArray detail = QByteArray::number(Crc16OfBytes(bytes) ^ 1) + '/' + QByteArray::number(Crc16OfBytes(bytes));
    EXPECT_EQ(server.queuedData(), (QList<QByteArray>{"ERROR 9000: BIN transfer CRC error. Try again now... " + detail
                                                         + '\r',
                                                     "ans:9000\r", "%O"}));
}

// Twenty bytes 0xA0 to 0xB3 give one full row at offset 0x000000 and a second row at 0x000010
// starting B0 B1 B2 B3, with rows separated by "\r".
TEST_F(BinaryTransferTest, TheBinaryMonitorShowsRowsOfSixteenBytes)
{
    binary().setBinMonitor(true);
    server.received.clear();
    QByteArray bytes;
    for (int i = 0; i < 20; ++i)
        bytes.append(char(0xA0 + i));
    Air::receive(server, block("mon.pac", bytes));
    EXPECT_TRUE(server.received.contains(
        QStringLiteral("0x000000: A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF \r0x000010: B0 B1 B2 B3 ")));
}

TEST_F(BinaryTransferTest, ABlockAFullDiskCantTakeIsAnsweredAsSuchOnceAndTheLinkEnds)
{
    // Outside the small disk the macro runs this test again inside it, and this run returns.
    if (!SmallDisk::inside()) {
        SMALL_DISK_RUN_INSIDE();
        return;
    }
    SmallDisk::Mount work(server.path(QStringLiteral("work")), 16);
    ASSERT_TRUE(work.mounted()) << work.error().toStdString();
    QByteArray bytes(40 * 1024, '\0');
    // The generator fills bytes.size()/4 = 10240 words of 32 bits, which covers all 40 KiB.
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    const QByteArray wire = block("mts.pac", bytes);
    for (qsizetype at = 0; at < wire.size(); at += 256)
        Air::receive(server, wire.mid(at, 256));

    // No CRC error and no resend that would fail the same way: what happened, and the end.
    const QString noSpace = QString::fromLocal8Bit(std::strerror(ENOSPC));
    // The answer is 9041, its ans line and "D", not a CRC error; the half-written file must not
    // remain.
    EXPECT_EQ(server.queuedData(),
              (QList<QByteArray>{"ERROR 9041: BIN file can't be stored. mts.pac: " + noSpace.toLatin1() + '\r',
                                 "ans:9041\r", "D"}));
    EXPECT_FALSE(server.exists(QStringLiteral("work/mts.pac")));
    EXPECT_TRUE(server.loggedPart(QStringLiteral("can't be written: ") + noSpace)) << server.logDump().toStdString();
    EXPECT_FALSE(server.loggedPart(QStringLiteral("Unknown error")));
    EXPECT_FALSE(server.loggedPart(QStringLiteral("CRC")));
    EXPECT_EQ(server.link().dataMode(), dmNormal);
}

// Whether the peer can't send the block (9040) or can't store it (9041), the server answers only
// with "D".
TEST_F(BinaryTransferTest, APeerWhoseBlockCantComeOrCantBeStoredHasTheLinkEndedHereToo)
{
    for (const QByteArray &code : {QByteArray("9040"), QByteArray("9041")}) {
        SCOPED_TRACE(code.toStdString());
        inside(server.link()).queues().ClearData();
        Air::receive(server, "ERROR " + code + ": BIN file can't be sent. mts.pac: No space left on device\rans:" + code
                                 + '\r');
        EXPECT_EQ(server.queuedData(), QList<QByteArray>{"D"});
    }
}
