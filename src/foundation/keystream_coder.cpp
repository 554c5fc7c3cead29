#include "keystream_coder.h"

#include "frozen_constants.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>

namespace {

constexpr qint64 kFileBlockSize = 64 * 1024;

QString fileError(const QString &what, const QFileDevice &file)
{
    return what + QStringLiteral(" ") + file.fileName() + QStringLiteral(": ") + file.errorString();
}

bool fail(QString *errorText, const QString &text)
{
    if (errorText)
        *errorText = text;
    return false;
}

} // namespace

quint8 KeystreamCoder::NextKeyByte()
{
    using namespace FrozenConstants;
    for (int i = 0; i < 8; ++i) {
        const quint64 feedback = ((m_register >> kKeystreamTapHigh) ^ (m_register >> kKeystreamTapLow)) & 1u;
        m_register = (m_register << 1) | feedback;
    }
    return static_cast<quint8>(m_register & 0xFF);
}

void KeystreamCoder::CipherBytes(char *data, qsizetype size)
{
    for (qsizetype i = 0; i < size; ++i)
        data[i] = static_cast<char>(static_cast<quint8>(data[i]) ^ NextKeyByte());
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
    QFile input(inputFile);
    if (!input.exists())
        return fail(errorText, QString::fromLatin1(kCipherInputMissingText));
    if (!input.open(QIODevice::ReadOnly))
        return fail(errorText, fileError(QStringLiteral("Can't open"), input));
    // Replaced only when complete: no reader ever sees half a coded file.
    QSaveFile output(outputFile);
    if (!output.open(QIODevice::WriteOnly))
        return fail(errorText, fileError(QStringLiteral("Can't create"), output));
    QByteArray block;
    for (;;) {
        block = input.read(kFileBlockSize);
        if (block.isEmpty())
            break;
        CipherStream(block);
        if (output.write(block) != block.size())
            return fail(errorText, fileError(QStringLiteral("Can't write"), output));
    }
    if (input.error() != QFileDevice::NoError)
        return fail(errorText, fileError(QStringLiteral("Can't read"), input));
    if (!output.commit())
        return fail(errorText, fileError(QStringLiteral("Can't write"), output));
    return true;
}

quint64 RandomKey64()
{
    QRandomGenerator *random = QRandomGenerator::system();
    quint64 key = 0;
    for (int i = 0; i < 8; ++i)
        key = (key << 8) | random->bounded(255u);
    return key;
}
