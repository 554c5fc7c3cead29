#include "hex_forms.h"

QByteArray AnsiToHexStr(QByteArrayView bytes)
{
    return bytes.toByteArray().toHex().toUpper();
}

QByteArray AnsiToDumpStr(QByteArrayView bytes)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    QByteArray dump;
    dump.reserve(bytes.size() * 2);
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 32 && b <= 126) {
            dump.append(c);
            dump.append(' ');
        } else {
            dump.append(kDigits[b >> 4]);
            dump.append(kDigits[b & 0x0F]);
        }
    }
    return dump;
}
