#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

// Stored passwords (settings.ini, the access lists) are kept coded and bound
// to this PC: the keystream coder keyed with the machine value, behind four
// check digits of that value, in a bracketed hex frame. A value copied to
// another PC, damaged or edited decodes to the empty password.
class StoredPasswordCoder
{
public:
    // machineValue is the volume serial number; 0 (unreadable) takes the
    // program's fixed fall-back value.
    explicit StoredPasswordCoder(quint32 machineValue);
    // This PC's coder: the machine value read once per process.
    static const StoredPasswordCoder &forThisMachine();

    quint32 machineValue() const { return m_machineValue; }
    // The CRC-16 of the machine value's 8 upper-case hex digits.
    quint16 checkValue() const { return m_checkValue; }

    // The empty password gives the empty text.
    QByteArray GetCodedPw(QByteArrayView password) const;
    // The empty password for an invalid or short frame and for check digits
    // of another PC.
    QByteArray GetDecodedPw(QByteArrayView coded) const;

private:
    // The 32-bit value widened with its sign to the coder's 64 bits.
    quint64 coderKey() const;

    quint32 m_machineValue;
    quint16 m_checkValue;
};

// This PC's coder. Every reader and writer of a stored password goes through
// these two, so settings and access lists code alike.
QByteArray GetCodedPw(QByteArrayView password);
QByteArray GetDecodedPw(QByteArrayView coded);
