#include "keystream_coder.h"

#include "frozen_constants.h"
#include "whole_file.h"

#include <QFileInfo>
#include <QRandomGenerator>

namespace {

bool fail(QString *errorText, const QString &text)
{
    if (errorText)
        *errorText = text;
    return false;
}

} // namespace

// Eight clocks at once. Clock k (0..7) feeds back bit 63 - k XOR bit 40 - k
// of the register as it was before the first of them: both taps still hold
// original bits, since only the lowest k bits have been shifted in.
quint8 KeystreamCoder::NextKeyByte()
{
    using namespace FrozenConstants;
    const auto byte = static_cast<quint8>((m_register >> (kKeystreamTapHigh - 7)) ^ (m_register >> (kKeystreamTapLow - 7)));
    m_register = (m_register << 8) | byte;
    return byte;
}

// The same for 32 clocks: four key bytes in one step, the first in the top
// byte. Valid while 32 clocks shift in no bit that a tap reads (32 <= 40).
quint32 KeystreamCoder::nextKeyWord()
{
    using namespace FrozenConstants;
    static_assert(kKeystreamTapLow >= 32 && kKeystreamTapHigh > kKeystreamTapLow);
    const auto word =
        static_cast<quint32>((m_register >> (kKeystreamTapHigh - 31)) ^ (m_register >> (kKeystreamTapLow - 31)));
    m_register = (m_register << 32) | word;
    return word;
}

void KeystreamCoder::CipherBytes(char *data, qsizetype size)
{
    auto *bytes = reinterpret_cast<uchar *>(data);
    qsizetype i = 0;
    for (; i + 4 <= size; i += 4) {
        const quint32 word = nextKeyWord();
        bytes[i] ^= uchar(word >> 24);
        bytes[i + 1] ^= uchar(word >> 16);
        bytes[i + 2] ^= uchar(word >> 8);
        bytes[i + 3] ^= uchar(word);
    }
    for (; i < size; ++i)
        bytes[i] ^= NextKeyByte();
}

void KeystreamCoder::CipherStream(QByteArray &data)
{
    CipherBytes(data.data(), data.size());
}

QString KeystreamCoder::CipherStr(QStringView text)
{
    QString coded;
    coded.reserve(text.size());
    for (QChar c : text)
        coded.append(QChar(static_cast<char16_t>(c.unicode() ^ NextKeyByte())));
    return coded;
}

bool KeystreamCoder::CipherFile(const QString &inputFile, const QString &outputFile, QString *errorText)
{
    if (errorText)
        errorText->clear();
    if (inputFile.isEmpty())
        return false;
    if (!QFileInfo::exists(inputFile))
        return fail(errorText, QString::fromLatin1(kCipherInputMissingText));
    // Replaced only when complete: no reader ever sees half a coded file.
    return WholeFile::copy(inputFile, outputFile, [this](QByteArray &block) { CipherStream(block); }, {}, errorText)
        .inPlace();
}

quint64 RandomKey64()
{
    QRandomGenerator *random = QRandomGenerator::system();
    quint64 key = 0;
    for (int i = 0; i < 8; ++i)
        key = (key << 8) | random->bounded(255u);
    return key;
}
