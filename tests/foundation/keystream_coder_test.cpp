/*
 * Tests the keystream coder, a 64-bit shift register whose two feedback taps are frozen constants.
 * The register is stepped one byte at a time, and each key byte is XORed over the data. Known
 * answers pin the stream down, and a bit-clocked reference register checks the coder's faster
 * block stepping. The byte-array, string and file forms must give the same bytes. Further tests
 * cover coding twice, key 0, file errors, independent coder objects, and the bytes of RandomKey64.
 */
#include "frozen_constants.h"
#include "hex_forms.h"
#include "keystream_coder.h"
#include "temp_program_folder.h"

#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

namespace {

// Gives the first count key bytes of a fresh coder for key. This lets interleaved use be compared
// with one coder used on its own.
QByteArray keyBytes(quint64 key, int count)
{
    KeystreamCoder coder(key);
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes.append(static_cast<char>(coder.NextKeyByte()));
    return bytes;
}

// Writes bytes into the temp folder and returns the full path. A failed open is recorded as a test
// failure but the path is still returned.
QString writeFile(const TempProgramFolder &dir, const QString &name, const QByteArray &bytes)
{
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return f.fileName();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // An unreadable file yields a fixed marker text rather than empty bytes, so no expected coded
    // output can match it by accident.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

QByteArray sampleData()
{
    QByteArray data;
    // A varied, non-constant pattern: i = 0, 1, 2 give 7, 138 and 13, because 2*131+7 = 269 and
    // 269 & 0xFF = 13.
    for (int i = 0; i < 70000; ++i)
        data.append(static_cast<char>((i * 131 + 7) & 0xFF));
    return data;
}

} // namespace

// Stations exchange and keep data coded with these keystreams: the taps and
// the clocking must never change.
TEST(KeystreamCoder, KnownAnswers)
{
    // The coder's output depends on these tap positions, so they are pinned here alongside the
    // known answers.
    EXPECT_EQ(FrozenConstants::kKeystreamTapHigh, 63);
    EXPECT_EQ(FrozenConstants::kKeystreamTapLow, 40);
    struct Case
    {
        quint64 key;
        const char *firstSixteenKeyBytes;
    };
    const Case cases[] = {
        {0x0000000000000001ull, "00000000008000010000400000000021"},
        {0x0123456789ABCDEFull, "B2E790817E72BE27F258A9DE6D8B9273"},
        {0xFEDCBA9876543210ull, "B2E790817E0D41D8F258962192746D93"},
        {0x8000000000000000ull, "80000000004000008000200000000010"},
        {0xFFFFFFFFFFFFFFFFull, "00000000007FFFFF00003FFFFFFFFFE0"},
    };
    // Each failure message carries the key in hex, so it is clear which register start went wrong.
    for (const Case &c : cases)
        EXPECT_EQ(AnsiToHexStr(keyBytes(c.key, 16)), QByteArray(c.firstSixteenKeyBytes)) << Key64ToHex(c.key).toStdString();

    // Key bytes 1000 to 1007 check that the stream stays right long after its first bytes.
    EXPECT_EQ(AnsiToHexStr(keyBytes(0x0123456789ABCDEFull, 1008).mid(1000)), QByteArray("83E7E7F2FE76C164"));

    QByteArray data("TOVmail keystream");
    // CipherStream codes the buffer in place, so data holds the coded bytes afterwards.
    KeystreamCoder(0x0123456789ABCDEFull).CipherStream(data);
    EXPECT_EQ(AnsiToHexStr(data), QByteArray("E6A8C6EC1F1BD207993DD0AD19F9F71270"));
}

// The register clocked one bit at a time, as the coder is defined: the coder
// takes several clocks per step and must give the very same bytes.
class BitClockedRegister
{
public:
    explicit BitClockedRegister(quint64 key) : m_register(key) {}
    // Each of eight clocks shifts the register left by one and puts the XOR of bits 63 and 40 into
    // bit 0. After the eighth clock, the low byte holds the eight new feedback bits, with the
    // first one in bit 7.
    quint8 nextByte()
    {
        for (int i = 0; i < 8; ++i) {
            const quint64 feedback = ((m_register >> FrozenConstants::kKeystreamTapHigh)
                                      ^ (m_register >> FrozenConstants::kKeystreamTapLow)) & 1u;
            m_register = (m_register << 1) | feedback;
        }
        return static_cast<quint8>(m_register);
    }

private:
    quint64 m_register;
};

TEST(KeystreamCoder, BlockCodingMatchesTheBitClockedRegister)
{
    const quint64 keys[] = {0, 1, 0x8000000000000000ull, 0xFFFFFFFFFFFFFFFFull, 0x0123456789ABCDEFull,
                            0xFEFEFEFEFEFEFEFEull, 0x00000100000000FFull};
    for (const quint64 key : keys) {
        // Pieces of every length from 0 to 9, so each block size meets each
        // position of the register, then single key bytes in between.
        KeystreamCoder coder(key);
        BitClockedRegister reference(key);
        // Forty rounds give piece lengths round % 10, so each length from 0 to 9 comes four times,
        // each time at a different register offset.
        for (int round = 0; round < 40; ++round) {
            QByteArray data(round % 10, '\0');
            for (qsizetype i = 0; i < data.size(); ++i)
                data[i] = static_cast<char>(i * 37 + round);
            QByteArray expected = data;
            for (char &c : expected)
                c = static_cast<char>(static_cast<quint8>(c) ^ reference.nextByte());
            coder.CipherStream(data);
            ASSERT_EQ(data, expected) << Key64ToHex(key).toStdString() << " round " << round;
            // The single key byte drawn after each piece also shifts the next piece by one byte
            // against the block boundaries.
            ASSERT_EQ(coder.NextKeyByte(), reference.nextByte()) << Key64ToHex(key).toStdString();
        }
    }
}

TEST(KeystreamCoder, CodingTwiceRestoresAndKeyZeroChangesNothing)
{
    const QByteArray original = sampleData();
    const quint64 key = 0x1122334455667788ull;

    QByteArray data = original;
    KeystreamCoder(key).CipherStream(data);
    // A second coder with the same key makes the same stream, and XOR with it undoes the first
    // coding.
    EXPECT_NE(data, original);
    KeystreamCoder(key).CipherStream(data);
    EXPECT_EQ(data, original);

    // With key 0 the register is all zeros, and the XOR of zero bits feeds back zero, so every key
    // byte is 0 and XOR leaves the data as it was.
    KeystreamCoder(0).CipherStream(data);
    EXPECT_EQ(data, original);
    EXPECT_EQ(KeystreamCoder(0).CipherStr(u"text"), QStringLiteral("text"));

    const QString text = QStringLiteral("Pass\u20ACword");
    const QString coded = KeystreamCoder(key).CipherStr(text);
    EXPECT_EQ(coded.size(), text.size());
    // The euro sign is U+20AC, so its high byte 0x20 must survive coding unchanged.
    EXPECT_EQ(coded[4].unicode() & 0xFF00, 0x2000); // only the low byte is coded
    EXPECT_EQ(KeystreamCoder(key).CipherStr(coded), text);
}

TEST(KeystreamCoder, StringStreamAndFileFormsAgree)
{
    TempProgramFolder dir;
    const quint64 key = 0xA5A5000012345678ull;
    const QByteArray original = sampleData();

    QByteArray streamed = original;
    // The buffer form is the reference that the file form must match byte for byte.
    KeystreamCoder(key).CipherStream(streamed);

    const QString plain = writeFile(dir, "plain.bin", original);
    const QString coded = dir.filePath("coded.bin");
    QString error;
    ASSERT_TRUE(KeystreamCoder(key).CipherFile(plain, coded, &error)) << error.toStdString();
    EXPECT_EQ(readFile(coded), streamed);

    // A 1-character text and the first byte of a 1-byte file.
    const QString one = writeFile(dir, "one.bin", QByteArray("Z"));
    ASSERT_TRUE(KeystreamCoder(key).CipherFile(one, dir.filePath("one.cod")));
    const QString codedChar = KeystreamCoder(key).CipherStr(u"Z");
    // CipherStr codes each character's low byte with the same stream as the file form, so a
    // one-byte file and a one-character text agree.
    EXPECT_EQ(readFile(dir.filePath("one.cod")).at(0), static_cast<char>(codedChar[0].unicode()));

    // Coding the file in place twice restores it.
    ASSERT_TRUE(KeystreamCoder(key).CipherFile(coded, coded));
    EXPECT_EQ(readFile(coded), original);
}

TEST(KeystreamCoder, FileFailuresAreReturned)
{
    TempProgramFolder dir;
    QString error = "unset";
    // An empty input name fails and leaves the error text empty, overwriting the "unset" set
    // before.
    EXPECT_FALSE(KeystreamCoder(1).CipherFile(QString(), dir.filePath("out"), &error));
    EXPECT_TRUE(error.isEmpty());

    EXPECT_FALSE(KeystreamCoder(1).CipherFile(dir.filePath("missing"), dir.filePath("out"), &error));
    // A missing input gives the fixed message and creates no output file.
    EXPECT_EQ(error, QStringLiteral("Input Datei nicht gefunden..."));
    EXPECT_FALSE(QFile::exists(dir.filePath("out")));

    const QString input = writeFile(dir, "in.bin", "data");
    // An output inside folders that don't exist fails with some message. Only that a message is
    // given is checked, not its wording.
    EXPECT_FALSE(KeystreamCoder(1).CipherFile(input, dir.filePath("no/such/folder/out"), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(KeystreamCoder, EachCoderOwnsItsRegister)
{
    // Interleaved use of two coders gives what each gives alone.
    const QByteArray aloneA = keyBytes(111, 64);
    const QByteArray aloneB = keyBytes(222, 64);
    KeystreamCoder a(111);
    KeystreamCoder b(222);
    QByteArray mixedA;
    QByteArray mixedB;
    // The two coders step alternately, so any state they shared would show as differences from the
    // streams made alone.
    for (int i = 0; i < 64; ++i) {
        mixedA.append(static_cast<char>(a.NextKeyByte()));
        mixedB.append(static_cast<char>(b.NextKeyByte()));
    }
    EXPECT_EQ(mixedA, aloneA);
    EXPECT_EQ(mixedB, aloneB);
}

TEST(RandomKey64, BytesStayBelow255AndKeysDiffer)
{
    QSet<quint64> keys;
    for (int i = 0; i < 200; ++i) {
        const quint64 key = RandomKey64();
        for (int b = 0; b < 8; ++b)
            EXPECT_NE((key >> (8 * b)) & 0xFF, 0xFFu);
        keys.insert(key);
    }
    // A QSet drops duplicates, so a size of 200 means no key came twice.
    EXPECT_EQ(keys.size(), 200);
}
