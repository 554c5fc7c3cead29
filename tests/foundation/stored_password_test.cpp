/*
 * Tests for StoredPasswordCoder. Its frames must match, byte for byte, those of an independent
 * coder written in Python, and they must round-trip on one machine. A foreign or altered frame, or
 * a malformed one, must decode to an empty password. Coding and decoding take no shared state:
 * each test builds its own coder from a fixed machine value, and only the last test uses the
 * machine-id file and the single instance for this machine.
 */
#include "file_utils.h"
#include "frozen_constants.h"
#include "hex_forms.h"
#include "keystream_python.h"
#include "python_runner.h"
#include "stored_password.h"
#include "temp_program_folder.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// Every byte value a password of the 8-bit code page can hold, "é" and "€" among them.
QByteArray highBytesPassword()
{
    // The string has no zero byte, so the C-string constructor keeps all nine bytes.
    return QByteArray("P\xE9w\x80!\xFF\x01 x");
}

// One input pair, fed the same way to the C++ coder and to the Python script.
struct CoderCase
{
    quint32 machineValue;
    QByteArray password;
};

// The frames an independent coder makes, one per case (one Python run).
QList<QByteArray> codedByPython(const QList<CoderCase> &cases)
{
    // The script reads one line per case and prints one frame per line. A frame is four upper-case
    // hex check digits (crc16_x25 of the value written as eight upper-case hex digits), then the
    // key-stream XOR of the password. Next comes an XOR sum over those bytes, seeded with 0xFF.
    // All of it is hex-encoded and bracketed. The key is sign-extended to 64 bits when bit 31 of
    // the value is set; crc16_x25 and keystream_xor come from the prepended kKeystreamPython.
    const QString script = QString::fromLatin1(kKeystreamPython) + QStringLiteral(R"(
import sys
for line in sys.stdin.read().splitlines():
    value_text, pw_hex = line.split()
    value = int(value_text)
    password = bytes.fromhex(pw_hex)
    check = crc16_x25(('%08X' % value).encode())
    key = value | (0xFFFFFFFF << 32) if value & 0x80000000 else value
    text = ('%04X' % check).encode() + keystream_xor(key, password)
    sum_ = 0xFF
    for b in text:
        sum_ ^= b
    print('[' + text.hex().upper() + '%02X' % sum_ + ']')
)");
    // Each line is the decimal value, a space and the password in hex, which bytes.fromhex reads
    // back exactly, whatever bytes the password holds.
    QByteArray input;
    for (const CoderCase &c : cases)
        input += QByteArray::number(c.machineValue) + ' ' + c.password.toHex() + '\n';
    QString error;
    const std::optional<QByteArray> out = runPython(script, input, &error);
    // A failed run marks the test failed but still returns, with no frames the caller can match.
    EXPECT_TRUE(out.has_value()) << error.toStdString();
    // trimmed() drops the final newline, so no empty trailing element is added, and the frames
    // stay in case order.
    return out.value_or(QByteArray()).trimmed().split('\n');
}

// Changes the hex digit at pos to another hex digit.
QByteArray withDigitChanged(QByteArray frame, qsizetype pos)
{
    // Any digit other than '0' becomes '0' and '0' becomes '1', so the digit always differs and
    // stays a hex digit.
    frame[pos] = frame[pos] == '0' ? '1' : '0';
    return frame;
}

} // namespace

// Stored passwords outlive program versions: the frame must stay exactly what
// an independent reading of the format gives, including the sign-extended key
// of a machine value with its top bit set and the fixed fall-back value.
TEST(StoredPasswordCoder, MatchesAnIndependentCoder)
{
    // The fall-back value is frozen: frames coded for a machine value of 0 depend on it.
    EXPECT_EQ(FrozenConstants::kPasswordFallbackMachineValue, 0x54F1A7C3u);
    QList<CoderCase> cases;
    // 0x9ABCDEF0 and 0xFFFFFFFF have bit 31 set and take the sign-extended key, while 1 tests
    // leading zeros in the check text; with two passwords each this makes eight cases.
    for (quint32 value : {0x12345678u, 0x9ABCDEF0u, 0xFFFFFFFFu, 1u}) {
        cases.append({value, "secret"});
        cases.append({value, highBytesPassword()});
    }
    const QList<QByteArray> expected = codedByPython(cases);
    // This is an assertion so that the loop below never indexes past the Python output.
    ASSERT_EQ(expected.size(), cases.size());
    for (qsizetype i = 0; i < cases.size(); ++i)
        EXPECT_EQ(StoredPasswordCoder(cases[i].machineValue).GetCodedPw(cases[i].password), expected[i])
            << std::hex << cases[i].machineValue;
    const QList<QByteArray> fallback = codedByPython({{FrozenConstants::kPasswordFallbackMachineValue, "secret"}});
    // A coder built with 0 must code exactly like one built with the fall-back value.
    EXPECT_EQ(StoredPasswordCoder(0).GetCodedPw("secret"), fallback.value(0));
}

TEST(StoredPasswordCoder, RoundTripOnOnePc)
{
    const StoredPasswordCoder coder(0x0BADCAFEu);
    // The passwords cover one byte, a space with a semicolon and quotes, high bytes, and 32 bytes.
    for (const QByteArray &password : {QByteArray("a"), QByteArray("pass word;\"x\""), highBytesPassword(),
                                       QByteArray(32, 'Z')}) {
        const QByteArray coded = coder.GetCodedPw(password);
        EXPECT_TRUE(coded.startsWith('[') && coded.endsWith(']')) << coded.constData();
        EXPECT_FALSE(coded.contains(password)) << "stored in clear";
        EXPECT_EQ(coder.GetDecodedPw(coded), password);
        // Coding the same password twice gives the same frame, so nothing random enters the key.
        EXPECT_EQ(coder.GetCodedPw(password), coded) << "the key depends only on the PC";
    }
}

TEST(StoredPasswordCoder, EmptyPasswordIsTheEmptyText)
{
    const StoredPasswordCoder coder(0x0BADCAFEu);
    // The empty password codes to the empty text, not to a frame holding only check digits.
    EXPECT_EQ(coder.GetCodedPw(""), QByteArray());
    EXPECT_EQ(coder.GetDecodedPw(""), QByteArray());
}

TEST(StoredPasswordCoder, ForeignOrDamagedValuesDecodeEmpty)
{
    const StoredPasswordCoder here(0x0BADCAFEu);
    const StoredPasswordCoder elsewhere(0x0BADCAFFu);
    // Without different check values, the "another PC" case below would prove nothing.
    ASSERT_NE(here.checkValue(), elsewhere.checkValue());
    const QByteArray coded = here.GetCodedPw("secret");

    EXPECT_EQ(elsewhere.GetDecodedPw(coded), QByteArray()) << "another PC";
    // Every digit between the brackets is changed once: check digits, coded text and sum alike
    // must be refused.
    for (qsizetype pos = 1; pos < coded.size() - 1; ++pos)
        EXPECT_EQ(here.GetDecodedPw(withDigitChanged(coded, pos)), QByteArray()) << "digit " << pos;

    // Frames that are ill-formed rather than altered; "[FF]" is the sum over no bytes, so only the
    // missing check digits make it invalid.
    const struct
    {
        QByteArray coded;
        const char *why;
    } invalid[] = {
        {"secret", "no frame"},
        {"[FF]", "the empty text: no check digits"},
        {StrToHexFrame(u"ABC").toLatin1(), "3 characters: too short"},
        {StrToHexFrame(u"ZZZZsecret").toLatin1(), "four characters that are no hex digits"},
        {coded.chopped(1), "cut short"},
    };
    for (const auto &c : invalid)
        EXPECT_EQ(here.GetDecodedPw(c.coded), QByteArray()) << c.why;
}

// The check digits alone: an empty password with this PC's digits.
TEST(StoredPasswordCoder, CheckDigitsAloneGiveTheEmptyPassword)
{
    const StoredPasswordCoder coder(0x0BADCAFEu);
    // The check value as four upper-case hex digits, zero-padded; for example, a check of 0x3A
    // gives "003A".
    const QString digits = QString::number(coder.checkValue(), 16).toUpper().rightJustified(4, QLatin1Char('0'));
    EXPECT_EQ(coder.GetDecodedPw(StrToHexFrame(digits).toLatin1()), QByteArray());
}

TEST(StoredPasswordCoder, ThisPcReadsItsMachineIdOnce)
{
    TempProgramFolder dir;
    QFile id(dir.filePath(QStringLiteral("machine-id")));
    ASSERT_TRUE(id.open(QIODevice::WriteOnly));
    // The file holds 32 hex digits; the test expects its first eight, 0badcafe, as the machine
    // value.
    id.write("0badcafe0123456789abcdef01234567\n");
    id.close();
    const StoredPasswordCoder fromFile(GetVolumeSerialNumber(id.fileName()));
    EXPECT_EQ(fromFile.machineValue(), 0x0BADCAFEu);

    // Both calls return the same object, so the machine id is read only once.
    EXPECT_EQ(&StoredPasswordCoder::forThisMachine(), &StoredPasswordCoder::forThisMachine());
    EXPECT_NE(StoredPasswordCoder::forThisMachine().machineValue(), 0u) << "0 takes the fall-back value";
    // The free functions must round-trip even the high-byte password.
    EXPECT_EQ(GetDecodedPw(GetCodedPw(highBytesPassword())), highBytesPassword());
}
