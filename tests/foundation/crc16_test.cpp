/*
 * Tests the CRC-16 functions against fixed check values, against each other for strings, bytes and
 * files, and for the running register and a missing file.
 */
#include "crc16.h"
#include "temp_program_folder.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

QString writeFile(const TempProgramFolder &dir, const QString &name, const QByteArray &bytes)
{
    QFile f(dir.filePath(name));
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return f.fileName();
}

} // namespace

TEST(Crc16, KnownValues)
{
    EXPECT_EQ(Crc16OfBytes("123456789"), 0x906E);
    EXPECT_EQ(Crc16OfStr(QStringLiteral("123456789")), 0x906E);
    EXPECT_EQ(Crc16OfStr(QStringLiteral("abc")), 0x9E25);
    // The register starts at 0xFFFF and the result is its complement, so empty input gives 0x0000.
    EXPECT_EQ(Crc16OfStr(QString()), 0x0000);
    EXPECT_EQ(Crc16OfBytes(QByteArray()), 0x0000);
}

TEST(Crc16, StepLeavesRegisterUncomplemented)
{
    quint16 reg = 0xFFFF;
    for (char c : QByteArray("123456789"))
        Crc16Update(static_cast<quint8>(c), reg);
    EXPECT_EQ(static_cast<quint16>(~reg), 0x906E);
}

TEST(Crc16, WideCharacterCountsWithItsLowByte)
{
    // Only the low byte of each character counts, so U+20AC hashes like the single byte 0xAC.
    EXPECT_EQ(Crc16OfStr(QString(QChar(0x20AC))), Crc16OfBytes(QByteArray(1, '\xAC')));
}

TEST(Crc16, FileEqualsItsBytesWhateverTheBlockSize)
{
    TempProgramFolder dir;
    for (int size : {0, 1, 255, 256, 510, 4099}) {
        QByteArray bytes;
        for (int i = 0; i < size; ++i)
            bytes.append(static_cast<char>((i * 37 + 11) & 0xFF));
        const QString path = writeFile(dir, QStringLiteral("f%1.bin").arg(size), bytes);
        quint16 crc = 0;
        // Starts as nonzero so that a success has to set it to 0.
        quint16 openResult = 1;
        Crc16OfFile(path, crc, openResult);
        EXPECT_EQ(openResult, 0) << size;
        EXPECT_EQ(crc, Crc16OfBytes(bytes)) << size;
    }
}

TEST(Crc16, MissingFileReportsOpenErrorAndStartValue)
{
    TempProgramFolder dir;
    quint16 crc = 0;
    quint16 openResult = 0;
    Crc16OfFile(dir.filePath(QStringLiteral("absent.bin")), crc, openResult);
    EXPECT_NE(openResult, 0);
    // The register stays at its uncomplemented start value 0xFFFF.
    EXPECT_EQ(crc, 0xFFFF);
}
