#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QtGlobal>

// The system's symmetric coder: a keystream from a 64-bit shift register,
// XORed onto the data unit by unit, so coding twice with the same key restores
// the data. Each coding operation uses its own KeystreamCoder (threads code
// at the same time); a coder is set to a key and then codes one item from
// start to end.
class KeystreamCoder
{
public:
    explicit KeystreamCoder(quint64 key = 0) : m_register(key) {}

    void SetCipherKey(quint64 key) { m_register = key; }
    // Eight clocks of the register; the key byte is its low 8 bits, the first
    // feedback bit of this call in bit 7.
    quint8 NextKeyByte();

    // Codes the bytes in place.
    void CipherStream(QByteArray &data);
    void CipherBytes(char *data, qsizetype size);
    // Codes the low 8 bits of each character; a coded character may be 0.
    QString CipherStr(QStringView text);

    // Writes the coded input file to the output file, which is replaced only
    // when the whole input was coded. false with the reason in errorText for
    // an empty input name (no reason), a missing input ("Input Datei nicht
    // gefunden..."), or a read or write error.
    bool CipherFile(const QString &inputFile, const QString &outputFile, QString *errorText = nullptr);

private:
    quint32 nextKeyWord();

    quint64 m_register;
};

inline constexpr const char *kCipherInputMissingText = "Input Datei nicht gefunden...";

// A fresh key from the system's secure generator: eight draws of 0..254, the
// first in the most significant byte.
quint64 RandomKey64();
