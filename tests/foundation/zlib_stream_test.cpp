/*
 * Checks the zlib helpers: compressing and inflating buffers in place, refusing damaged or
 * truncated streams while leaving the input unchanged, a cap on the inflated size, exchange with
 * Python's zlib module, and a ZlibInflater fed and drained in parts of any size. The sample data
 * are fixed, so every run compresses the same bytes.
 */
#include "python_runner.h"
#include "zlib_stream.h"

#include <gtest/gtest.h>

namespace {

// Repetitive lines with non-ASCII bytes compress well and must come back byte for byte.
QByteArray sampleText()
{
    QByteArray text;
    for (int i = 0; i < 2000; ++i)
        text += "Line " + QByteArray::number(i) + " of a message over HF, \xE4\xF6\xFC\r\n";
    return text;
}

// A fixed-seed linear congruential generator gives data that barely compresses, so the streams
// hold large blocks.
QByteArray sampleBinary(int size)
{
    QByteArray data;
    quint32 x = 12345;
    for (int i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        data.append(static_cast<char>(x >> 24));
    }
    return data;
}

} // namespace

TEST(ZlibStream, RoundTripsAndHeader)
{
    for (const QByteArray &data : {QByteArray(), QByteArray("A"), sampleText(), sampleBinary(300000)}) {
        QByteArray stream = data;
        ASSERT_TRUE(CompressStreamInPlace(stream));
        // These two header bytes also start Python's level 9 output, checked below.
        EXPECT_TRUE(stream.startsWith("\x78\xDA"));
        QString error;
        ASSERT_TRUE(DecompressStreamInPlace(stream, kMaxInflatedSize, &error)) << error.toStdString();
        EXPECT_EQ(stream, data);
    }
    const QByteArray empty = ZlibCompress(QByteArray());
    // Even empty input gives a complete stream of a few bytes, and it inflates back to empty.
    EXPECT_LE(empty.size(), 16);
    EXPECT_EQ(ZlibDecompress(empty), QByteArray());
}

TEST(ZlibStream, DamagedOrTruncatedStreamsLeaveTheDataUnchanged)
{
    const QByteArray stream = ZlibCompress(sampleText());
    QByteArray badCheck = stream;
    // The last byte belongs to the checksum at the end, so only the check fails; zeroing byte 1
    // breaks the header check.
    badCheck[badCheck.size() - 1] = static_cast<char>(badCheck.at(badCheck.size() - 1) ^ 0x01); // Adler-32
    QByteArray badHeader = stream;
    badHeader[1] = 0x00;

    for (const QByteArray &input : {stream.left(stream.size() - 1), stream.left(stream.size() / 2),
                                    stream.left(2), QByteArray(), badCheck, badHeader, QByteArray("not zlib")}) {
        QByteArray data = input;
        QString error;
        EXPECT_FALSE(DecompressStreamInPlace(data, kMaxInflatedSize, &error)) << input.size();
        EXPECT_FALSE(error.isEmpty());
        // On every failure the buffer keeps its input and an error text is set.
        EXPECT_EQ(data, input);
    }
}

TEST(ZlibStream, InflatedSizeIsCapped)
{
    // A megabyte of zeros compresses to very little; a cap one byte short is refused, while a cap
    // equal to the size is met.
    const QByteArray bomb = ZlibCompress(QByteArray(1 << 20, '\0'));
    QString error;
    EXPECT_EQ(ZlibDecompress(bomb, (1 << 20) - 1, &error), std::nullopt);
    EXPECT_TRUE(error.contains("larger")) << error.toStdString();
    EXPECT_EQ(ZlibDecompress(bomb, 1 << 20)->size(), 1 << 20);
}

TEST(ZlibStream, InteroperatesWithPythonZlib)
{
    const QByteArray data = sampleText() + sampleBinary(50000);
    QString error;

    // Ours inflated by Python.
    const std::optional<QByteArray> inflated = runPython(
        "import sys, zlib\nsys.stdout.buffer.write(zlib.decompress(sys.stdin.buffer.read()))\n",
        ZlibCompress(data), &error);
    ASSERT_TRUE(inflated) << error.toStdString();
    EXPECT_EQ(*inflated, data);

    // Python's level 9 inflated here.
    const std::optional<QByteArray> pythons = runPython(
        "import sys, zlib\nsys.stdout.buffer.write(zlib.compress(sys.stdin.buffer.read(), 9))\n", data, &error);
    ASSERT_TRUE(pythons) << error.toStdString();
    EXPECT_EQ(ZlibDecompress(*pythons), data);
    EXPECT_TRUE(pythons->startsWith("\x78\xDA"));

    // Python refuses a truncated stream of ours as we do.
    const std::optional<QByteArray> truncated = runPython(
        "import sys, zlib\n"
        "try:\n    zlib.decompress(sys.stdin.buffer.read())\n    print('accepted')\n"
        "except zlib.error:\n    print('refused')\n",
        ZlibCompress(data).chopped(4), &error);
    ASSERT_TRUE(truncated) << error.toStdString();
    EXPECT_EQ(truncated->trimmed(), QByteArray("refused"));
}

// A stream inflated in parts of any size, taking and making a little at a
// time, gives the data inflated whole; an unfinished or damaged one says so.
TEST(ZlibStream, InflatesInPartsOfAnySize)
{
    const QByteArray data = sampleText() + sampleBinary(70000);
    const QByteArray stream = ZlibCompress(data);
    // Input and output parts run from one byte to the whole stream, in every mix.
    for (const auto &[inPart, outPart] : {std::pair<qsizetype, qsizetype>{1, 1}, {7, 3}, {1, 65536}, {65536, 1},
                                          {stream.size(), qsizetype(data.size())}}) {
        ZlibInflater inflater;
        QByteArray out;
        qsizetype position = 0;
        int calls = 0;
        // The call limit ends the loop should the inflater stop making progress.
        while (!inflater.finished() && inflater.error().isEmpty() && calls++ < 10000000) {
            const qsizetype before = out.size();
            // inflate returns how many input bytes it consumed and appends at most outPart bytes
            // to out.
            position += inflater.inflate(stream.sliced(position, std::min(inPart, stream.size() - position)), out, outPart);
            EXPECT_LE(out.size() - before, outPart);
        }
        EXPECT_TRUE(inflater.finished()) << inPart << "/" << outPart;
        EXPECT_TRUE(out == data) << inPart << "/" << outPart;
        EXPECT_EQ(position, stream.size());
    }
    ZlibInflater cut;
    QByteArray out;
    // Half a stream is consumed in full without finishing, and feeding nothing more consumes
    // nothing.
    EXPECT_EQ(cut.inflate(stream.left(stream.size() / 2), out, data.size()), stream.size() / 2);
    EXPECT_FALSE(cut.finished());
    EXPECT_EQ(cut.inflate({}, out, data.size()), 0);
    EXPECT_FALSE(cut.finished()) << "fed nothing more, it stays unfinished";
    ZlibInflater damaged;
    // Damage is reported through error(); the consumed count is still not negative.
    EXPECT_GE(damaged.inflate("not zlib", out, 100), 0);
    EXPECT_FALSE(damaged.error().isEmpty());
    ZlibInflater capped(1000);
    QByteArray bomb;
    capped.inflate(ZlibCompress(QByteArray(1 << 20, '\0')), bomb, 1 << 20);
    EXPECT_TRUE(capped.error().contains("larger"));
    // Inflating stops just past the cap of 1000, so at most one byte beyond it is made.
    EXPECT_LE(bomb.size(), 1001);
}
