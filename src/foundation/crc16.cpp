/*
 * Computes CRC-16 through a 256-entry table built at compile time. The byte, string and file forms
 * each start at 0xFFFF, feed every byte through Crc16Update and complement the register at the
 * end.
 */
#include "crc16.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::array<quint16, 256> makeTable()
{
    std::array<quint16, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        quint16 reg = static_cast<quint16>(i);
        for (int bit = 0; bit < 8; ++bit)
            reg = (reg & 1) ? static_cast<quint16>((reg >> 1) ^ 0x8408) : static_cast<quint16>(reg >> 1);
        table[i] = reg;
    }
    return table;
}

constexpr std::array<quint16, 256> kTable = makeTable();
// Fails the build if the generated table lacks these two entries.
static_assert(kTable[1] == 0x1189 && kTable[255] == 0x0F78);

} // namespace

quint16 Crc16Update(quint8 byte, quint16 &crc)
{
    // Indexes the table by the low byte of register XOR input, then folds in the register's high
    // byte.
    crc = static_cast<quint16>(kTable[(crc ^ byte) & 0xFF] ^ (crc >> 8));
    return crc;
}

quint16 Crc16OfBytes(QByteArrayView bytes)
{
    quint16 crc = 0xFFFF;
    for (char c : bytes)
        Crc16Update(static_cast<quint8>(c), crc);
    return static_cast<quint16>(~crc);
}

quint16 Crc16OfStr(const QString &text)
{
    quint16 crc = 0xFFFF;
    for (QChar c : text)
        Crc16Update(static_cast<quint8>(c.unicode() & 0xFF), crc);
    return static_cast<quint16>(~crc);
}

void Crc16OfFile(const QString &fileName, quint16 &crc, quint16 &openResult)
{
    crc = 0xFFFF;
    const QByteArray path = fileName.toLocal8Bit();
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Falls back to EIO so a failed open never reports 0, which means success.
        openResult = static_cast<quint16>(errno ? errno : EIO);
        return;
    }
    // A separate register, so crc keeps 0xFFFF if a read fails partway through the file.
    quint16 reg = 0xFFFF;
    char buffer[255];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got == 0)
            break;
        if (got < 0) {
            // An interrupted read is retried instead of being reported as an error.
            if (errno == EINTR)
                continue;
            // A read error is reported like an open error: the CRC is unusable.
            openResult = static_cast<quint16>(errno);
            ::close(fd);
            return;
        }
        for (ssize_t i = 0; i < got; ++i)
            Crc16Update(static_cast<quint8>(buffer[i]), reg);
    }
    ::close(fd);
    openResult = 0;
    crc = static_cast<quint16>(~reg);
}
