/*
 * Tests MessageStore and the code around it: name rules that tell plain, coded and packed message
 * files apart and keep outside names in their folder, the packed container written for outgoing
 * mail (read back here and by a Python script alone), coded and damaged files, reading in parts
 * with MessageReader, first-free numbering under concurrent writers, fetched and named files,
 * listing and deletion, the envelope records ahead of each outgoing message, and journals that
 * write large messages as they arrive. Each MessageStoreTest gets a temporary program folder with
 * the four mail folders made. readFile, writeFile and record build and check the raw bytes.
 */
#include "hex_forms.h"
#include "keystream_coder.h"
#include "keystream_python.h"
#include "message_container.h"
#include "message_envelope.h"
#include "message_file_names.h"
#include "message_journal.h"
#include "message_reader.h"
#include "message_store.h"
#include "python_runner.h"
#include "stream_records.h"
#include "temp_program_folder.h"
#include "thread_fanout.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSet>

#include <gtest/gtest.h>

namespace {

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty, the same as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // An ASSERT failure returns from this helper only; the calling test goes on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

// The bytes StreamWriteString writes for text, one record as the envelope and the key use it: a
// four-byte little-endian length, then the text, as the Python reader below parses records.
QByteArray record(const QByteArray &text)
{
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    StreamWriteString(out, QByteArrayView(text));
    return bytes;
}

// An Internet message whose last line has no line end, with a dot line and
// bytes of every value in its body.
QByteArray sampleMessage(int variant = 0)
{
    QByteArray body;
    // 37 is odd and so shares no factor with 256, so any 256 consecutive i give all 256 byte
    // values; 600 bytes hold every value at least twice, and variant shifts them so messages
    // differ.
    for (int i = 0; i < 600; ++i)
        body.append(static_cast<char>((i * 37 + variant) & 0xFF));
    // The body has a lone dot line, which POP3 and SMTP transfers must escape, and the message
    // ends in "last line" with no CRLF after it.
    return "From: Ann <ann@example.org>\r\nTo: bob@example.org\r\nSubject: test " + QByteArray::number(variant)
           + "\r\n\r\nline one\r\n.\r\n" + body + "\r\nlast line";
}

class MessageStoreTest : public ::testing::Test
{
protected:
    MessageStoreTest()
    {
        for (MailFolder f : {MailFolder::MailsIn, MailFolder::MailsOut, MailFolder::MailcIn, MailFolder::MailcOut})
            folder.mkdir(MessageStore::folderName(f));
    }

    QStringList namesIn(MailFolder f) const
    {
        // Files only, hidden ones included so that a leftover temporary file would show, sorted by
        // name.
        return QDir(store.folderPath(f)).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    TempProgramFolder folder;
    MessageStore store{folder.path()};
};

} // namespace

TEST(MessageFileNames, PrefixesTellTheKind)
{
    const struct
    {
        const char *name;
        MessageFileKind kind;
    } cases[] = {
        {"mail1.msg", MessageFileKind::Plain},
        {"mail_STA.msg", MessageFileKind::Plain},
        {"mailbox.msg", MessageFileKind::Plain},
        {"cmail3.msg", MessageFileKind::Coded},
        {"pmail12.msg", MessageFileKind::Packed},
        {"PMAIL1.MSG", MessageFileKind::None},
        {"Mail1.msg", MessageFileKind::None},
        {"notes.msg", MessageFileKind::None},
        {"/home/tov/mailsout/pmail1.msg", MessageFileKind::Packed}, // the folder is no part of the test
        {"C:\\tov\\mailcin\\cmail1.msg", MessageFileKind::Coded},
        {"/home/tov/mailsin/", MessageFileKind::None},
    };
    for (const auto &c : cases)
        EXPECT_EQ(messageFileKind(QString::fromLatin1(c.name)), c.kind) << c.name;
    // The three predicates agree with messageFileKind for the same names.
    EXPECT_TRUE(IsMsgFileName(u"mail_STA.msg"));
    EXPECT_FALSE(IsMsgCodeFileName(u"pmail1.msg"));
    EXPECT_TRUE(IsMsgPackFileName(u"x/pmail1.msg"));
}

TEST(MessageFileNames, OnlyBareNamesStayInTheirFolder)
{
    // A leaf name is neither empty nor . or .., and holds no / or \; dots elsewhere in it, even
    // leading ones, are allowed.
    for (const char *good : {"pmail1.msg", "mail_STA.msg", "a..b.msg", ".hidden.msg"})
        EXPECT_TRUE(isLeafFileName(QString::fromLatin1(good))) << good;
    for (const char *bad : {"", ".", "..", "../settings.ini", "sub/pmail1.msg", "..\\x.msg", "/etc/passwd"})
        EXPECT_FALSE(isLeafFileName(QString::fromLatin1(bad))) << bad;
    // A NUL character at the end also makes the name fail, so it cannot cut a path short.
    EXPECT_FALSE(isLeafFileName(QString(QStringLiteral("pmail1.msg")) + QChar(0)));
}

TEST_F(MessageStoreTest, AnOutgoingMessageRoundTripsThroughItsPackedContainer)
{
    const QByteArray message = sampleMessage();
    QString error;
    const std::optional<QString> name = store.storeOutgoingMessage(
        "ann@example.org", {"bob@example.org", "cc@example.org", "hidden@example.org"}, {"cc@example.org"},
        "popuser", message, &error);
    ASSERT_TRUE(name) << error.toStdString();
    // The first number in an empty outbox is 1.
    EXPECT_EQ(*name, QStringLiteral("pmail1.msg"));

    const QString path = store.folderPath(MailFolder::MailsOut) + *name;
    const QByteArray file = readFile(path);
    // The key record comes first, its count 8 in little-endian order, matching the key length the
    // Python test below reads.
    EXPECT_TRUE(file.startsWith(QByteArray("\x08\x00\x00\x00", 4)));
    EXPECT_FALSE(file.contains("Subject")) << "stored in clear";
    // 0x0077 masks Qt's group and other permission bits, so none of them may be set.
    EXPECT_EQ(QFileInfo(path).permissions() & 0x0077, 0) << "readable by the owner only";

    const std::optional<QByteArray> content = MessageStore::readMessageFile(path, &error);
    ASSERT_TRUE(content) << error.toStdString();
    QByteArray bytes = *content;
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    // ReadMsgHeader reads the envelope records and leaves the device just after >end, where the
    // message starts.
    const OutgoingEnvelope envelope = ReadMsgHeader(in);
    EXPECT_TRUE(envelope.isUsable());
    EXPECT_EQ(envelope.version, QByteArray("1"));
    EXPECT_EQ(envelope.sender, QByteArray("ann@example.org"));
    // The Cc address gets no >to record, so the recipients keep their order without it.
    EXPECT_EQ(envelope.recipients, QList<QByteArray>({"bob@example.org", "hidden@example.org"}));
    EXPECT_EQ(envelope.account, QByteArray("popuser"));
    EXPECT_EQ(in.readAll(), message) << "the message follows >end unchanged";
}

// The file as a station of any build reads it: key record, keystream from the
// container key, one zlib stream, envelope records; read here by Python alone.
TEST_F(MessageStoreTest, APackedContainersLayoutReadsBackIndependently)
{
    const QByteArray message = sampleMessage(7);
    const std::optional<QString> name =
        store.storeOutgoingMessage("ann@example.org", {"bob@example.org"}, {}, "popuser", message);
    ASSERT_TRUE(name);
    // The script reads the key record, turns its bytes into a big-endian integer, removes the
    // keystream with it, inflates one zlib stream, reads records up to >end and prints the rest as
    // hex.
    const QString script = QString::fromLatin1(kKeystreamPython) + QStringLiteral(R"(
import json, struct, sys, zlib
data = sys.stdin.buffer.read()
(key_len,) = struct.unpack('<I', data[:4])
key = int.from_bytes(data[4:4 + key_len], 'big')
payload = keystream_xor(key, data[4 + key_len:])
content = zlib.decompress(payload)
records, pos = [], 0
while True:
    (n,) = struct.unpack('<I', content[pos:pos + 4])
    text = content[pos + 4:pos + 4 + n].decode('cp1252')
    pos += 4 + n
    records.append(text)
    if text == '>end':
        break
print(json.dumps({'key_len': key_len, 'key_bytes': list(data[4:4 + key_len]), 'zlib_header': payload[:2].hex(),
                  'records': records, 'message': content[pos:].hex()}))
)");
    QString error;
    const std::optional<QByteArray> out =
        runPython(script, readFile(store.folderPath(MailFolder::MailsOut) + *name), &error);
    ASSERT_TRUE(out) << error.toStdString();
    const QJsonObject seen = QJsonDocument::fromJson(*out).object();
    EXPECT_EQ(seen[u"key_len"].toInt(), 8);
    for (const QJsonValue &b : seen[u"key_bytes"].toArray())
        EXPECT_LE(b.toInt(), 254) << "key bytes are drawn from 0..254";
    EXPECT_EQ(seen[u"zlib_header"].toString(), QStringLiteral("78da")) << "maximum compression";
    EXPECT_EQ(seen[u"records"].toArray(),
              QJsonArray({">ve:1", ">fm:ann@example.org", ">to:bob@example.org", ">rc:1", ">al:popuser", ">end"}));
    EXPECT_EQ(QByteArray::fromHex(seen[u"message"].toString().toLatin1()), message);
}

TEST_F(MessageStoreTest, EveryContainerGetsAFreshKey)
{
    const QByteArray message = sampleMessage();
    ASSERT_TRUE(store.storeOutgoingMessage("a@b", {"c@d"}, {}, "u", message));
    ASSERT_TRUE(store.storeOutgoingMessage("a@b", {"c@d"}, {}, "u", message));
    const QByteArray first = readFile(store.folderPath(MailFolder::MailsOut) + "pmail1.msg");
    const QByteArray second = readFile(store.folderPath(MailFolder::MailsOut) + "pmail2.msg");
    // Bytes 4..11 are the key after its four-byte count, and everything from byte 12 on is the
    // coded payload; both must differ for the same message.
    EXPECT_NE(first.mid(4, 8), second.mid(4, 8));
    EXPECT_NE(first.mid(12), second.mid(12));
}

TEST_F(MessageStoreTest, ReadersAcceptCodedContainersAndPlainMessages)
{
    const QByteArray message = sampleMessage(3);
    const quint64 key = 0x0102030405060708ull;
    QByteArray payload = message;
    // A coded container is an 8-byte key record followed by the message under the keystream, with
    // no compression.
    KeystreamCoder(key).CipherStream(payload);
    writeFile(store.folderPath(MailFolder::MailcOut) + "cmail1.msg",
              record(QByteArray::fromHex("0102030405060708")) + payload);
    EXPECT_EQ(MessageStore::readMessageFile(store.folderPath(MailFolder::MailcOut) + "cmail1.msg"), message);

    // storeNumbered with the Plain kind writes the message unchanged as mail<n>.msg.
    const std::optional<QString> plain = store.storeNumbered(MailFolder::MailsIn, MessageFileKind::Plain, message);
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, QStringLiteral("mail1.msg"));
    EXPECT_EQ(MessageStore::readMessageFile(store.folderPath(MailFolder::MailsIn) + *plain), message);

    // A packed container of a known key, as the internet reader writes it.
    EXPECT_EQ(MessageContainer::decode(MessageContainer::pack(message, key), MessageFileKind::Packed), message);
    // An empty message packs and decodes back to empty content, not to a failure.
    EXPECT_EQ(MessageContainer::decode(MessageContainer::pack("", key), MessageFileKind::Packed), QByteArray());
}

TEST_F(MessageStoreTest, DamagedContainersFailAndOtherNamesReadEmpty)
{
    const QByteArray packed = MessageContainer::pack(sampleMessage(), 0x1122334455667788ull);
    const struct
    {
        const char *name;
        QByteArray bytes;
        bool readable;
        QByteArray content;
    } cases[] = {
        {"pmail1.msg", QByteArray(), false, {}},                                  // no key record
        {"cmail1.msg", QByteArray("\x08\x00", 2), false, {}},                     // count cut short
        {"cmail2.msg", QByteArray("\x08\x00\x00\x00\x01\x02\x03", 7), false, {}}, // key cut short
        {"cmail3.msg", QByteArray("\xFF\xFF\xFF\x7F", 4) + "x", false, {}},      // count beyond the file
        {"pmail2.msg", packed.left(packed.size() - 6), false, {}},               // zlib stream cut short
        {"pmail3.msg", record("12345678") + "not a zlib stream", false, {}},      // wrong payload
        // A key record of another length reads under key 0, which codes nothing.
        {"cmail4.msg", record("ABCD") + "hello", true, "hello"},
        {"notes.msg", "From: x\r\n\r\nbody", true, {}},
        {"PMAIL9.MSG", packed, true, {}},
        {"mail_STA.msg", "From: x\r\n\r\nbody", true, "From: x\r\n\r\nbody"},
    };
    // Each case is written into the inbox and read whole; a failed read must leave an error text.
    for (const auto &c : cases) {
        const QString path = store.folderPath(MailFolder::MailsIn) + QString::fromLatin1(c.name);
        writeFile(path, c.bytes);
        QString error;
        const std::optional<QByteArray> content = MessageStore::readMessageFile(path, &error);
        EXPECT_EQ(content.has_value(), c.readable) << c.name;
        if (content) {
            EXPECT_EQ(*content, c.content) << c.name;
        } else {
            EXPECT_FALSE(error.isEmpty()) << c.name;
        }
    }
    QString error;
    // A file that does not exist fails, with its name in the error.
    EXPECT_FALSE(MessageStore::readMessageFile(store.folderPath(MailFolder::MailsIn) + "pmail77.msg", &error));
    EXPECT_TRUE(error.contains(QStringLiteral("pmail77.msg"))) << error.toStdString();
}

// Read a part at a time, as the POP3 server sends a large message, every
// file reads as it reads whole: the same content, or the same failure.
TEST_F(MessageStoreTest, ReadingInPartsGivesWhatReadingWholeGives)
{
    QByteArray message;
    // Forty messages of roughly 700 bytes each make a file far larger than the smaller part sizes,
    // so these take many reads.
    for (int n = 0; n < 40; ++n)
        message += sampleMessage(n) + "\r\n";
    const quint64 key = 0x1122334455667788ull;
    const QByteArray packed = MessageContainer::pack(message, key);
    QByteArray coded = message;
    KeystreamCoder(key).CipherStream(coded);
    const struct
    {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"mail1.msg", message},
        {"cmail1.msg", record(QByteArray::fromHex("1122334455667788")) + coded},
        {"pmail1.msg", packed},
        {"pmail2.msg", MessageContainer::pack("", key)},
        {"pmail3.msg", packed + "bytes after the stream"},
        {"pmail4.msg", packed.left(packed.size() - 6)},
        {"pmail5.msg", packed.left(packed.size() / 2)},
        {"pmail6.msg", record("12345678") + "not a zlib stream"},
        {"cmail2.msg", QByteArray("\x08\x00\x00\x00\x01\x02\x03", 7)},
        {"notes.msg", "From: x\r\n\r\nbody"},
    };
    for (const auto &c : cases) {
        const QString path = store.folderPath(MailFolder::MailsIn) + QString::fromLatin1(c.name);
        writeFile(path, c.bytes);
        QString wholeError;
        const std::optional<QByteArray> whole = MessageStore::readMessageFile(path, &wholeError);
        // Part sizes run from one byte to 1 MiB, above the whole file, so one read may also take
        // everything.
        for (const qsizetype part : {1, 3, 64, 4096, 1 << 20}) {
            MessageReader reader;
            QString error;
            QByteArray content;
            bool readable = reader.open(path, &error);
            while (readable && !reader.atEnd()) {
                const qsizetype before = content.size();
                readable = reader.read(content, part, &error);
                // One read never adds more than the part it was asked for.
                EXPECT_LE(content.size() - before, part) << c.name << " in parts of " << part;
            }
            EXPECT_EQ(readable, whole.has_value()) << c.name << " in parts of " << part;
            // value_or(content) makes this true when the whole read failed, so the content is only
            // compared when the whole read gave some.
            EXPECT_TRUE(content == whole.value_or(content)) << c.name << " in parts of " << part;
            // The error text must also be the same, or empty on both sides.
            EXPECT_EQ(error, wholeError) << c.name << " in parts of " << part;
        }
    }
}

// A file that records the most any read asked of it.
class AskRecordingBuffer : public QBuffer
{
public:
    using QBuffer::QBuffer;
    // The largest maxSize any readData call on this buffer has received.
    qint64 largestAsk = 0;

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        largestAsk = std::max(largestAsk, maxSize);
        return QBuffer::readData(data, maxSize);
    }
};

// A message of a few kilobytes is read and decoded in buffers of its own
// size: no read asks the file for a megabyte, and the decoded content is not
// made for one (each such buffer would be mapped and dropped again, for
// every message the POP3 server sends).
TEST(MessageReaderBuffers, AReadAsksNoMoreThanTheMessageHolds)
{
    QByteArray message;
    for (int n = 0; n < 16; ++n)
        message += sampleMessage(n) + "\r\n";
    const QByteArray packed = MessageContainer::pack(message, 0x1122334455667788ull);
    QByteArray coded = record(QByteArray::fromHex("1122334455667788")) + message;
    // The coded case here holds the message without the keystream applied; only the size of each
    // request is checked for it, not the content.
    for (const auto &[kind, file] : {std::pair{MessageFileKind::Packed, packed}, {MessageFileKind::Coded, coded}}) {
        QByteArray bytes = file;
        AskRecordingBuffer device(&bytes);
        // Unbuffered keeps QIODevice's own read buffer out of the way, so readData sees each
        // request as the reader makes it.
        ASSERT_TRUE(device.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
        MessageReader reader;
        ASSERT_TRUE(reader.start(device, kind));
        QByteArray content;
        while (!reader.atEnd())
            ASSERT_TRUE(reader.read(content, 1024 * 1024));
        // No request may exceed the whole file, even though each read allows 1 MiB.
        EXPECT_LE(device.largestAsk, bytes.size()) << int(kind);
    }
    const std::optional<QByteArray> whole = MessageContainer::decode(packed, MessageFileKind::Packed);
    ASSERT_TRUE(whole);
    EXPECT_TRUE(*whole == message);
    // The decoded content, about 11 KB, must not sit in a buffer of 256 KiB or more.
    EXPECT_LT(whole->capacity(), 256 * 1024) << "for a message of " << message.size() << " bytes";
}

TEST_F(MessageStoreTest, NumbersAreTheFirstFreeOnes)
{
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(store.storeOutgoingMessage("a@b", {"c@d"}, {}, "u", sampleMessage(i)));
    EXPECT_EQ(namesIn(MailFolder::MailsOut), QStringList({"pmail1.msg", "pmail2.msg"}));
    // Deleting pmail1.msg frees number 1, so the next store takes it rather than number 3.
    EXPECT_TRUE(store.deleteMessage(MailFolder::MailsOut, u"pmail1.msg"));
    EXPECT_EQ(store.storeOutgoingMessage("a@b", {"c@d"}, {}, "u", sampleMessage(5)), QStringLiteral("pmail1.msg"));
    EXPECT_EQ(namesIn(MailFolder::MailsOut), QStringList({"pmail1.msg", "pmail2.msg"}));
}

TEST_F(MessageStoreTest, ConcurrentWritersNeverShareAName)
{
    constexpr int kThreads = 8;
    constexpr int kEach = 12;
    QMutex mutex;
    QHash<QString, QByteArray> written;
    QStringList failures;
    // 8 threads each store 12 messages; results are collected under the mutex, and a repeated name
    // is recorded as a failure.
    ASSERT_TRUE(runOnThreads(kThreads, [&](int t) {
        for (int i = 0; i < kEach; ++i) {
            const QByteArray message = sampleMessage(t * 100 + i);
            QString error;
            const std::optional<QString> name = store.storeOutgoingMessage("a@b", {"c@d"}, {}, "u", message, &error);
            QMutexLocker lock(&mutex);
            if (!name)
                failures << error;
            else if (written.contains(*name))
                failures << QStringLiteral("shared name ") + *name;
            else
                written.insert(*name, message);
        }
    }));
    EXPECT_TRUE(failures.isEmpty()) << failures.join(u'\n').toStdString();
    EXPECT_EQ(written.size(), kThreads * kEach);
    // namesIn includes hidden files, so exactly 96 names means no temporary file was left behind.
    EXPECT_EQ(namesIn(MailFolder::MailsOut).size(), kThreads * kEach) << "no temporary file left behind";
    for (auto it = written.cbegin(); it != written.cend(); ++it) {
        // Each file must hold an envelope followed by exactly the message stored under that name.
        QByteArray content = MessageStore::readMessageFile(store.folderPath(MailFolder::MailsOut) + it.key()).value();
        QBuffer in(&content);
        in.open(QIODevice::ReadOnly);
        ASSERT_TRUE(ReadMsgHeader(in).isUsable()) << it.key().toStdString();
        EXPECT_EQ(in.readAll(), it.value()) << it.key().toStdString();
    }
}

TEST_F(MessageStoreTest, AFetchedMessageTakesItsServerNumberAndReplacesIt)
{
    // A fetched message is named after its server number, pmail3.msg in MailcIn, and a second
    // store of number 3 replaces the first one.
    ASSERT_TRUE(store.storeFetchedMessage(3, "old"));
    ASSERT_TRUE(store.storeFetchedMessage(3, sampleMessage(1)));
    // The status message is stored under its fixed name, and durable() must report that it was
    // written for good.
    ASSERT_TRUE(store.storeNamed(MailFolder::MailcIn, QString::fromLatin1(MessageStore::kStatusMailName),
                                 "From: status\r\n\r\nSkip message number 1\r\n")
                    .durable());
    EXPECT_EQ(namesIn(MailFolder::MailcIn), QStringList({"mail_STA.msg", "pmail3.msg"}));
    EXPECT_EQ(MessageStore::readMessageFile(store.folderPath(MailFolder::MailcIn) + "pmail3.msg"), sampleMessage(1));
    EXPECT_EQ(MessageStore::readMessageFile(store.folderPath(MailFolder::MailcIn) + "mail_STA.msg"),
              QByteArray("From: status\r\n\r\nSkip message number 1\r\n"));
}

TEST_F(MessageStoreTest, NamesFromOutsideNeverLeaveTheFolder)
{
    writeFile(folder.filePath("outside.msg"), "keep");
    // Names with a parent part, a separator, or nothing at all are all refused by every call that
    // takes a name.
    for (const char *bad : {"../outside.msg", "..", "", "sub/pmail1.msg", "..\\outside.msg"}) {
        const QString name = QString::fromLatin1(bad);
        QString error;
        EXPECT_TRUE(store.messagePath(MailFolder::MailsOut, name).isEmpty()) << bad;
        // Storing fails with an error text, and deleting is refused rather than reported as
        // nothing to delete.
        EXPECT_EQ(store.storeNamed(MailFolder::MailsOut, name, "x", &error).kind(), WholeFile::Outcome::Failed) << bad;
        EXPECT_FALSE(error.isEmpty()) << bad;
        EXPECT_FALSE(store.deleteMessage(MailFolder::MailsOut, name)) << bad;
    }
    // The file beside the folders keeps its bytes, and no file appears in the outbox.
    EXPECT_EQ(readFile(folder.filePath("outside.msg")), QByteArray("keep"));
    EXPECT_TRUE(namesIn(MailFolder::MailsOut).isEmpty());
}

TEST_F(MessageStoreTest, ListsCountsAndDeletesOnlyMessageFiles)
{
    const QString out = store.folderPath(MailFolder::MailsOut);
    writeFile(out + "pmail2.msg", "12345");
    writeFile(out + "mail1.msg", "123");
    writeFile(out + "notes.txt", "1234567");
    writeFile(out + ".msgstore-abc.tmp", "half");
    folder.mkdir("mailsout/sub.msg");
    // A directory named like a message file, with a message inside it, must be passed over.
    writeFile(out + "sub.msg/pmail9.msg", "deep");

    // Only regular message files directly in the folder are listed, as full paths sorted by name;
    // notes.txt, the hidden temporary file and sub.msg are not.
    EXPECT_EQ(store.listMessageFiles(MailFolder::MailsOut), QStringList({out + "mail1.msg", out + "pmail2.msg"}));
    const MessageTotals totals = store.countMessages(MailFolder::MailsOut);
    EXPECT_EQ(totals.count, 2);
    // 5 + 3 bytes from pmail2.msg and mail1.msg.
    EXPECT_EQ(totals.size, 8);
    EXPECT_EQ(store.countMessages(MailFolder::MailcOut).count, 0);

    // Deleting a bare name that is not there counts as done.
    EXPECT_TRUE(store.deleteMessage(MailFolder::MailsOut, u"gone.msg")) << "nothing there is nothing left";
    store.deleteAllMessages(MailFolder::MailsOut);
    // deleteAllMessages removes only message files; the other files and the subdirectory stay.
    EXPECT_EQ(namesIn(MailFolder::MailsOut), QStringList({".msgstore-abc.tmp", "notes.txt"}));
    EXPECT_TRUE(QFileInfo::exists(out + "sub.msg/pmail9.msg"));
}

TEST_F(MessageStoreTest, AMissingFolderIsAFailureNotACrash)
{
    QDir(store.folderPath(MailFolder::MailsOut)).removeRecursively();
    QString error;
    // Without its folder, storing fails with an error instead of crashing, and listing and
    // counting give nothing.
    EXPECT_FALSE(store.storeOutgoingMessage("a@b", {"c@d"}, {}, "u", "x", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(store.listMessageFiles(MailFolder::MailsOut).isEmpty());
    EXPECT_EQ(store.countMessages(MailFolder::MailsOut).count, 0);
}

TEST(MessageEnvelope, CcRecipientsGetNoToRecordAndTheOrderIsKept)
{
    // The recipient list holds every address, the Cc one included; the Cc list only marks which of
    // them get a >cc record.
    const QByteArray content = BuildOutgoingContent("ann@x.org", {"to@x.org", "CC@x.org", "cc@x.org", "third@x.org"},
                                                    {"cc@x.org"}, "acct", "msg");
    QByteArray bytes = content;
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    const OutgoingEnvelope envelope = ReadMsgHeader(in);
    // Exact comparison: CC@x.org is not the Cc address cc@x.org.
    EXPECT_EQ(envelope.recipients, QList<QByteArray>({"to@x.org", "CC@x.org", "third@x.org"}));
    // everyRecipient keeps all four addresses, in the order given.
    EXPECT_EQ(envelope.everyRecipient, QList<QByteArray>({"to@x.org", "CC@x.org", "cc@x.org", "third@x.org"}));
    EXPECT_TRUE(envelope.isWhole());
    EXPECT_EQ(in.readAll(), QByteArray("msg"));
    // One >to or >cc record per recipient in the order given, then >rc with the count of both
    // kinds, the account, >end and the message.
    EXPECT_EQ(content, record(">ve:1") + record(">fm:ann@x.org") + record(">to:to@x.org") + record(">to:CC@x.org")
                           + record(">cc:cc@x.org") + record(">to:third@x.org") + record(">rc:4") + record(">al:acct")
                           + record(">end") + "msg");
}

// Only an envelope that says it holds every recipient, and does, stands
// for them; else the header has to stand in, as for a station that leaves
// its Cc recipients out.
TEST(MessageEnvelope, AnEnvelopeIsWholeOnlyWhenItsCountAgrees)
{
    const QByteArray start = record(">ve:1") + record(">fm:a@x.org");
    const QByteArray end = record(">al:acct") + record(">end") + "m";
    const struct
    {
        const char *why;
        QByteArray records;
        bool whole;
    } cases[] = {
        {"without a count", record(">to:b@x.org"), false},
        {"counted", record(">to:b@x.org") + record(">cc:c@x.org") + record(">rc:2"), true},
        {"the count first", record(">rc:1") + record(">to:b@x.org"), true},
        {"a recipient missing", record(">to:b@x.org") + record(">rc:2"), false},
        {"no recipient", record(">rc:0"), false},
        {"a count that is no number", record(">to:b@x.org") + record(">rc:one"), false},
    };
    for (const auto &c : cases) {
        QByteArray bytes = start + c.records + end;
        QBuffer in(&bytes);
        in.open(QIODevice::ReadOnly);
        const OutgoingEnvelope envelope = ReadMsgHeader(in);
        EXPECT_TRUE(envelope.isUsable()) << c.why;
        EXPECT_EQ(envelope.isWhole(), c.whole) << c.why;
        // Whatever the count, reading always ends right after >end, at the message.
        EXPECT_EQ(in.readAll(), QByteArray("m")) << c.why;
    }
}

TEST(MessageEnvelope, ReadingStopsWhereTheEnvelopeIsBroken)
{
    const struct
    {
        const char *why;
        QByteArray content;
        QByteArray version;
        bool usable;
        QByteArray rest;
    } cases[] = {
        {"a plain message has no envelope", "From: a\r\n\r\nbody", {}, false, {}},
        {"the first record is no version", record(">fm:a@b") + record(">ve:1") + record(">end") + "m", {}, false, {}},
        {"an empty version", record(">ve:") + record(">end") + "m", {}, false, "m"},
        {"an unknown record is skipped", record(">ve:2") + record(">xx:?") + record(">end") + "m", "2", true, "m"},
        {"no >end", record(">ve:1") + record(">fm:a@b"), "1", false, {}},
        {"a record cut short", record(">ve:1") + QByteArray("\x20\x00\x00\x00>to:", 8), "1", false, {}},
    };
    for (const auto &c : cases) {
        QByteArray bytes = c.content;
        QBuffer in(&bytes);
        in.open(QIODevice::ReadOnly);
        const OutgoingEnvelope envelope = ReadMsgHeader(in);
        EXPECT_EQ(envelope.version, c.version) << c.why;
        EXPECT_EQ(envelope.isUsable(), c.usable) << c.why;
        // Where an unusable case names no rest, the reading position is not checked.
        if (c.usable || !c.rest.isEmpty()) {
            EXPECT_EQ(in.readAll(), c.rest) << c.why;
        }
    }
}

// A message whose header never ends (no empty line) is not held whole until
// DATA ends: past a bound it is compressed as it comes like any large one,
// and its container still gives it back whole.
TEST_F(MessageStoreTest, AMessageWhoseHeaderNeverEndsIsWrittenAsItComes)
{
    // The journal is begun only after this test makes an smtpin folder in the program folder.
    folder.mkdir(QStringLiteral("smtpin"));
    QString error;
    std::unique_ptr<MessageJournal> journal = store.beginJournal({"bob@example.org"}, "dl1abc", &error);
    ASSERT_TRUE(journal) << error.toStdString();
    QByteArray message;
    // Each line is "X-Line-n: " with 60 letters and CRLF and never empty, so the header never
    // ends; lines go on until three times the bound that is held in memory.
    for (int n = 0; message.size() < 3 * MessageJournal::kMaxHeldBytes; ++n) {
        const QByteArray line = "X-Line-" + QByteArray::number(n) + ": " + QByteArray(60, char('a' + n % 26)) + "\r\n";
        message += line;
        ASSERT_TRUE(journal->append(line));
    }
    // A file size above zero before finish shows the bytes already went to disk.
    EXPECT_GT(journal->fileSize(), 0) << "held whole instead of written";

    ASSERT_TRUE(journal->finish(&error)) << error.toStdString();
    // place moves the finished journal into the store as an outgoing message and gives its name.
    const std::optional<QString> name = journal->place(store, &error);
    ASSERT_TRUE(name) << error.toStdString();
    EXPECT_EQ(MessageStore::outgoingMessageOf(store.folderPath(MailFolder::MailsOut) + *name), message);
}
