/*
 * Codes and decodes stored passwords with a key tied to a machine value. GetCodedPw puts four hex
 * check digits before the keystream-coded text and wraps both in a hex frame. GetDecodedPw unwraps
 * the frame, compares the check digits and runs the same coder on the rest to get the plain text
 * back. The free functions go through one coder built once per process.
 */
#include "stored_password.h"

#include "crc16.h"
#include "file_utils.h"
#include "frozen_constants.h"
#include "hex_forms.h"
#include "keystream_coder.h"

namespace {

constexpr qsizetype kCheckDigits = 4;

QString hexDigits(quint32 value, int width)
{
    // hexDigits(0x1A2B, 8) gives "00001A2B". The width only pads; a longer number is not cut.
    return QString::number(value, 16).toUpper().rightJustified(width, QLatin1Char('0'));
}

// Passwords are 8-bit strings; one character per byte keeps the coder's
// "low 8 bits of each character" rule exact for every byte value.
QString bytesAsChars(QByteArrayView bytes)
{
    return QString::fromLatin1(bytes.data(), bytes.size());
}

// The check value from the first four characters, -1 when they aren't hex digits.
int readCheckValue(QStringView digits)
{
    int value = 0;
    for (QChar c : digits) {
        const int digit = HexDigitValue(c.unicode());
        if (digit < 0)
            return -1;
        // Four hex digits reach at most 0xFFFF, so the int cannot overflow and compares directly
        // with the 16-bit check value.
        value = value * 16 + digit;
    }
    return value;
}

} // namespace

StoredPasswordCoder::StoredPasswordCoder(quint32 machineValue)
    : m_machineValue(machineValue != 0 ? machineValue : FrozenConstants::kPasswordFallbackMachineValue)
    , m_checkValue(Crc16OfStr(hexDigits(m_machineValue, 8)))
{
}

const StoredPasswordCoder &StoredPasswordCoder::forThisMachine()
{
    static const StoredPasswordCoder coder(GetVolumeSerialNumber());
    return coder;
}

quint64 StoredPasswordCoder::coderKey() const
{
    // Sign extension: 0x80000001 becomes the key 0xFFFFFFFF80000001, while 0x00001234 stays
    // 0x1234.
    return static_cast<quint64>(static_cast<qint64>(static_cast<qint32>(m_machineValue)));
}

QByteArray StoredPasswordCoder::GetCodedPw(QByteArrayView password) const
{
    if (password.isEmpty())
        return {};
    KeystreamCoder coder(coderKey());
    const QString coded = coder.CipherStr(bytesAsChars(password));
    return StrToHexFrame(hexDigits(m_checkValue, kCheckDigits) + coded).toLatin1();
}

QByteArray StoredPasswordCoder::GetDecodedPw(QByteArrayView coded) const
{
    const QString text = HexFrameToStr(QString::fromLatin1(coded.data(), coded.size()));
    // Fewer than four characters cannot hold the check digits.
    if (text.size() < kCheckDigits)
        return {};
    if (readCheckValue(QStringView(text).first(kCheckDigits)) != m_checkValue)
        return {};
    KeystreamCoder coder(coderKey());
    return coder.CipherStr(QStringView(text).sliced(kCheckDigits)).toLatin1();
}

QByteArray GetCodedPw(QByteArrayView password)
{
    return StoredPasswordCoder::forThisMachine().GetCodedPw(password);
}

QByteArray GetDecodedPw(QByteArrayView coded)
{
    return StoredPasswordCoder::forThisMachine().GetDecodedPw(coded);
}
