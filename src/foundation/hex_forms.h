#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Text forms of bytes used by the modem link's queues, monitors and log.

// Two upper-case hex digits per byte, nothing between them.
QByteArray AnsiToHexStr(QByteArrayView bytes);
// Two columns per byte: 32..126 as the character and a blank, others as two hex digits.
QByteArray AnsiToDumpStr(QByteArrayView bytes);
