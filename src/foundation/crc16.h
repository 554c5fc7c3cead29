#pragma once

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

// CRC-16/X.25: reflected polynomial 0x8408, start 0xFFFF, final complement.
// Serves the host-mode frames, the binary block check, the stored-password
// check digits and the instance-guard name.

// One table step; the register is not complemented here.
quint16 Crc16Update(quint8 byte, quint16 &crc);

// Whole-input forms: start at 0xFFFF, complement at the end.
quint16 Crc16OfBytes(QByteArrayView bytes);
quint16 Crc16OfStr(const QString &text); // low 8 bits of each character

// CRC of a file's bytes. openResult is the system's error number (errno) of
// opening or reading the file, 0 on success; on failure the CRC stays 0xFFFF.
void Crc16OfFile(const QString &fileName, quint16 &crc, quint16 &openResult);
