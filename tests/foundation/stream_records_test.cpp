/*
 * Tests for length-prefixed string records on a QIODevice. A record is a four-byte little-endian
 * count followed by that many bytes, and 16-bit strings are written through the 8-bit code page.
 * Records follow each other with no separator, so any raw bytes after them stay readable. A bad
 * record is refused with the read position left where it was, and a string whose count would set
 * the top bit is not written at all.
 */
#include "stream_records.h"

#include <QBuffer>

#include <gtest/gtest.h>

namespace {

QByteArray recordOf(QByteArrayView text)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(StreamWriteString(buffer, text));
    return bytes;
}

std::optional<QByteArray> readFrom(const QByteArray &bytes, qint64 *endPos = nullptr)
{
    // QBuffer needs a non-const QByteArray, so the caller's bytes are copied.
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    std::optional<QByteArray> text = StreamReadString(buffer);
    // After a refused read the position must still be 0.
    if (endPos)
        *endPos = buffer.pos();
    return text;
}

} // namespace

TEST(StreamRecords, WrittenForm)
{
    // The explicit lengths are needed because the counts hold zero bytes.
    EXPECT_EQ(recordOf("ABC"), QByteArray("\x03\x00\x00\x00" "ABC", 7));
    EXPECT_EQ(recordOf(""), QByteArray(4, '\0'));
    // 300 is 0x12C, which is stored low byte first as 2C 01 00 00.
    EXPECT_EQ(recordOf(QByteArray(300, 'x')).left(4), QByteArray("\x2C\x01\x00\x00", 4));

    // The 16-bit form goes through the 8-bit code page.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(StreamWriteString(buffer, QStringView(u">fm:\u20AC")));
    // Five characters give a count of 5, and the euro sign becomes the single byte 0x80.
    EXPECT_EQ(bytes, QByteArray("\x05\x00\x00\x00>fm:\x80", 9));
}

TEST(StreamRecords, RecordsFollowEachOther)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadWrite);
    for (const char *text : {">ve:1", "", ">fm:a@b", ">end"})
        ASSERT_TRUE(StreamWriteString(buffer, QByteArrayView(text)));
    // Raw bytes after the last record must be left untouched for the reader.
    buffer.write("message bytes");
    buffer.seek(0);
    for (const char *text : {">ve:1", "", ">fm:a@b", ">end"})
        EXPECT_EQ(StreamReadString(buffer), QByteArray(text));
    EXPECT_EQ(buffer.readAll(), QByteArray("message bytes"));
}

TEST(StreamRecords, BadRecordsAreRefusedAndThePositionKept)
{
    struct Case
    {
        const char *what;
        QByteArray bytes;
    };
    // The count with its top bit set is refused even though one byte follows; 0x7FFFFFFF asks for
    // more bytes than the buffer holds.
    const Case cases[] = {
        {"empty", QByteArray()},
        {"short count", QByteArray("\x03\x00\x00", 3)},
        {"short text", QByteArray("\x03\x00\x00\x00" "AB", 6)},
        {"top bit", QByteArray("\x01\x00\x00\x80" "A", 5)},
        {"count beyond the data", QByteArray("\xFF\xFF\xFF\x7F" "A", 5)},
    };
    for (const Case &c : cases) {
        qint64 pos = -1;
        EXPECT_EQ(readFrom(c.bytes, &pos), std::nullopt) << c.what;
        EXPECT_EQ(pos, 0) << c.what;
    }
}

TEST(StreamRecords, TooLongStringIsRefusedUnwritten)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A count of 2^31 would set the top bit; the view is never read.
    const char one = 'x';
    // 0x80000000 is 2^31, so the count check must fail before any byte of the view is touched.
    EXPECT_FALSE(StreamWriteString(buffer, QByteArrayView(&one, qsizetype(0x80000000))));
    EXPECT_TRUE(bytes.isEmpty());
}

TEST(StreamRecords, WriteFailureIsReported)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    // The buffer is opened read-only, so the write fails and must be reported as false.
    EXPECT_FALSE(StreamWriteString(buffer, QByteArrayView("ABC")));
}
