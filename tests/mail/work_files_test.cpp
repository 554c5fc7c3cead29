/*
 * Tests the files that pass through the program's work folder: the login file built from settings
 * and the access list, the reader of login lines, the UTF-16 mail list and action list files, and
 * how a sender is shown. WorkFilesTest fills Settings with a POP3 and an SMTP account and sets the
 * peer call, then builds WorkFiles from the same folder, link, session, answers, settings and
 * counts. The tests can then check both the bytes written and the session fields WorkFiles sets.
 * Expected UTF-16 bytes come from Python, so Qt's encoding is checked against a separate encoder.
 * Some tests also read what went to the peer over the link.
 */
#include "../foundation/file_test_helpers.h"
#include "access_list.h"
#include "login_file.h"
#include "mail_address.h"
#include "mail_fixture.h"
#include "mail_list_files.h"
#include "message_counts.h"
#include "message_store.h"
#include "modem_link_probe.h"
#include "python_runner.h"
#include "settings.h"
#include "work_files.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// Python's own UTF-16LE bytes of a text, with the byte-order mark.
QByteArray pythonUtf16(const QString &text)
{
    // Python reads the text from stdin as UTF-8 and prints the hex of the BOM plus the UTF-16LE
    // bytes. Hex keeps stdout plain ASCII, and fromHex turns it back into raw bytes.
    const std::optional<QByteArray> out = runPython(
        QStringLiteral("import sys, codecs\n"
                       "t = sys.stdin.buffer.read().decode('utf-8')\n"
                       "sys.stdout.write((codecs.BOM_UTF16_LE + t.encode('utf-16-le')).hex())\n"),
        text.toUtf8());
    // If Python can't run, the calling test fails here and the comparison gets empty bytes instead
    // of crashing.
    EXPECT_TRUE(out.has_value());
    return out ? QByteArray::fromHex(*out) : QByteArray();
}

// Aggregate order is host, user, password, port, then the TLS number that toBytes writes as the
// psl line.
LoginAccount account(const QByteArray &host, const QByteArray &user, const QByteArray &password, int port, int tls)
{
    return {host, user, password, port, tls};
}

class WorkFilesTest : public MailFixture
{
protected:
    // The ports 995 and 587 and the SSL numbers 1 and 0 set here come back as the ppo, psl and spo
    // lines that SaveLoginDataWritesTheAccountsOwnerOnly expects.
    WorkFilesTest()
    {
        // The access list in SaveLoginDataWritesTheAccountsOwnerOnly is saved under "db0xyz" and
        // still yields upw:station-pw, so the peer lookup does not depend on case.
        session.hf().setPeer({}, "DB0XYZ");
        settings.setText(SettingId::aedtPopServer, "pop.example.org");
        settings.setText(SettingId::aedtPopUserName, "ann");
        // The \xe4 byte must reach the login file as the same single byte, as the expected ppw
        // line shows.
        settings.setPassword(SettingId::aedtPopPw, "pop-secret-\xe4");
        settings.setNumber(SettingId::asedtAccountPop3Port, 995);
        settings.setNumber(SettingId::mfcbxPop3Ssl, 1);
        settings.setText(SettingId::aedtSmtpServer, "smtp.example.org");
        settings.setText(SettingId::aedtSmtpUserName, "ann@example.org");
        settings.setPassword(SettingId::aedtSmtpPw, "smtp-secret");
        settings.setNumber(SettingId::asedtAccountSmtpPort, 587);
        settings.setNumber(SettingId::mfcbxSmtpSsl, 0);
    }

    QString workFile(const char *name) const { return path(QStringLiteral("work/") + QLatin1String(name)); }

    // Members are built in declaration order, and work is built from settings and counts, so those
    // must stay declared above it.
    Settings settings{folder.path()};
    MessageStore store{folder.path()};
    MessageCounts counts{store};
    WorkFiles work{folder.path(), link, session.hf(), answers, settings, counts};
};

} // namespace

// Passwords go out raw, including ';' and the \xe4 byte. With TLS 0 the SMTP block ends at its
// port with no security line.
TEST(LoginFile, BytesInTheirFixedOrder)
{
    LoginFileContent content;
    content.bdm = 3;
    content.upw = "station pw";
    content.pop3 = account("pop.example.org", "ann", "p\xe4ss", 995, 1);
    content.smtp = account("smtp.example.org", "ann@example.org", "x;y", 587, 0);

    EXPECT_EQ(LoginFile::toBytes(content), QByteArray("bdm:3\r\n"
                                                      "upw:station pw\r\n"
                                                      "pse:pop.example.org\r\n"
                                                      "pun:ann\r\n"
                                                      "ppw:p\xe4ss\r\n"
                                                      "ppo:995\r\n"
                                                      "psl:1\r\n"
                                                      "sse:smtp.example.org\r\n"
                                                      "sun:ann@example.org\r\n"
                                                      "spw:x;y\r\n"
                                                      "spo:587\r\n"));
}

// From the table, a POP3 block appears whenever the order includes POP3, and an SMTP block only
// when the order includes SMTP and the outbox count is above 0. conTest adds both blocks whatever
// the order or count, e.g. moSmtpOnly with outbox 0 gives no blocks, but with conTest it gives
// both.
TEST_F(WorkFilesTest, BlocksFollowTheMailOrderTheOutboxAndTheTestButton)
{
    struct Case
    {
        TMailOrder order;
        bool conTest;
        int outbox;
        bool pop3;
        bool smtp;
    };
    const Case cases[] = {
        {moPop3Smtp, false, 0, true, false}, {moPop3Smtp, false, 2, true, true},
        {moSmtpPop3, false, 1, true, true},  {moPop3Only, false, 3, true, false},
        {moSmtpOnly, false, 1, false, true}, {moSmtpOnly, false, 0, false, false},
        {moSmtpOnly, true, 0, true, true},   {moPop3Only, true, 0, true, true},
    };
    for (const Case &c : cases) {
        // Each failure is tagged with the order, test flag and outbox count of its case.
        SCOPED_TRACE(testing::Message() << int(c.order) << " test " << c.conTest << " outbox " << c.outbox);
        const LoginFileContent content =
            LoginFile::fromSettings(*settings.snapshot(), c.order, c.conTest, c.outbox, "_NPWL_");
        EXPECT_EQ(content.pop3.has_value(), c.pop3);
        EXPECT_EQ(content.smtp.has_value(), c.smtp);
    }
    // Send only, nothing waiting, no test: the two lines alone.
    settings.setFlag(SettingId::mbtnCode, false);
    // With mbtnCode off the mode line is bdm:1. In SaveLoginDataWritesTheAccountsOwnerOnly,
    // mbtnCode on gives bdm:3.
    EXPECT_EQ(LoginFile::toBytes(LoginFile::fromSettings(*settings.snapshot(), moSmtpOnly, false, 0, "_NPWL_")),
              QByteArray("bdm:1\r\nupw:_NPWL_\r\n"));
}

TEST_F(WorkFilesTest, SaveLoginDataWritesTheAccountsOwnerOnly)
{
    // Two messages in MailsOut become intMsgNewOut 2 and make the SMTP block appear under
    // moPop3Smtp.
    ASSERT_TRUE(store.storeNamed(MailFolder::MailsOut, QStringLiteral("pmail1.msg"), "a").durable());
    ASSERT_TRUE(store.storeNamed(MailFolder::MailsOut, QStringLiteral("pmail2.msg"), "b").durable());
    AccessList servers(path(QLatin1String(AccessList::kAccessServerFileName)));
    ASSERT_TRUE(servers.Save("db0xyz", "station-pw"));
    settings.setFlag(SettingId::mbtnCode, true);
    session.hf().setMailOrder(moPop3Smtp);

    ASSERT_TRUE(work.SaveLoginData(workFile("login.dat"), false));

    EXPECT_EQ(readFileBytes(workFile("login.dat")), QByteArray("bdm:3\r\n"
                                                          "upw:station-pw\r\n"
                                                          "pse:pop.example.org\r\n"
                                                          "pun:ann\r\n"
                                                          "ppw:pop-secret-\xe4\r\n"
                                                          "ppo:995\r\n"
                                                          "psl:1\r\n"
                                                          "sse:smtp.example.org\r\n"
                                                          "sun:ann@example.org\r\n"
                                                          "spw:smtp-secret\r\n"
                                                          "spo:587\r\n"));
    // Mode 0600 on the file: only its owner may read or write it, since it holds passwords.
    EXPECT_EQ(fileMode(workFile("login.dat")), 0600) << "owner only";
    EXPECT_EQ(session.hf().con().intMsgNewOut, 2);
    EXPECT_EQ(session.hf().con().bytBinDefMode, 3);
    // Log and pane lines are searched for "secret", which both account passwords contain, and for
    // the station password.
    for (const QString &line : logTexts + paneTexts) {
        EXPECT_FALSE(line.contains(QStringLiteral("secret"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("station-pw"))) << line.toStdString();
    }
}

TEST_F(WorkFilesTest, AccessListMarkersGoOutAsTheyAre)
{
    settings.setFlag(SettingId::mbtnCode, false);
    session.hf().setMailOrder(moPop3Only);

    ASSERT_TRUE(work.SaveLoginData(workFile("login.dat"), false));
    // Before any server entry is saved, this marker goes out as the station password and the mode
    // is 1.
    EXPECT_TRUE(readFileBytes(workFile("login.dat")).startsWith("bdm:1\r\nupw:_NPWL_\r\npse:"));
    EXPECT_EQ(session.hf().con().bytBinDefMode, 1);
    EXPECT_EQ(session.hf().con().intMsgNewOut, 0);

    AccessList servers(path(QLatin1String(AccessList::kAccessServerFileName)));
    // After the save the list holds only another call, so the peer is not in it and the other
    // marker goes out unchanged.
    ASSERT_TRUE(servers.Save("DB0OTHER", "pw"));
    ASSERT_TRUE(work.SaveLoginData(workFile("login.dat"), false));
    EXPECT_TRUE(readFileBytes(workFile("login.dat")).startsWith("bdm:1\r\nupw:_NCIL_\r\n"));
}

// Each key is matched as a case-sensitive line prefix and the first matching line wins. "PSL:2" is
// skipped, so "psl:$1F" reads as 31, and the first spo line's " 465" parses despite its space. The
// integer form falls back to its default when a key is missing or not a number. The value after
// the key is not trimmed.
TEST(LoginData, KeysValuesAndDefaults)
{
    LoginData data;
    data.setLines({"bdm:3", "ppo:abc", "PSL:2", "spo: 465", "spo:25", "psl:$1F", "pse:pop.example.org "});

    EXPECT_EQ(data.GetLoginData("pse:"), QByteArray("pop.example.org ")) << "not trimmed";
    EXPECT_EQ(data.GetLoginData("pun:"), QByteArray());
    EXPECT_EQ(data.GetLoginData("ppo:", 110), 110) << "not a number";
    EXPECT_EQ(data.GetLoginData("sse:", 25), 25) << "missing";
    EXPECT_EQ(data.GetLoginData("spo:", 25), 465) << "the first line counts";
    EXPECT_EQ(data.GetLoginData("psl:", 0), 31) << "keys are case-sensitive; hex as the integer reader takes it";
    EXPECT_EQ(data.packageMode(), 3);

    data.setLines({"bdm:x"});
    // packageMode is empty both for a non-number bdm and for no lines at all.
    EXPECT_FALSE(data.packageMode().has_value());
    data.clear();
    EXPECT_FALSE(data.packageMode().has_value());
}

TEST_F(WorkFilesTest, LoginFileRoundTripsThroughTheReader)
{
    LoginFileContent content;
    content.bdm = 1;
    content.upw = "_NCIL_";
    content.pop3 = account("mail.example.net", "u", "pw:with:colons", 110, 0);
    ASSERT_TRUE(LoginFile::write(workFile("login.dat"), content));

    LoginData data;
    ASSERT_TRUE(data.load(workFile("login.dat")));
    // The six lines are bdm, upw, pse, pun, ppw and ppo. With TLS 0 no psl line is written, so psl
    // reads back as the default 0.
    EXPECT_EQ(data.lines().size(), 6);
    EXPECT_EQ(data.packageMode(), 1);
    EXPECT_EQ(data.GetLoginData("upw:"), QByteArray("_NCIL_"));
    // Only the key prefix is cut, so colons inside the value survive.
    EXPECT_EQ(data.GetLoginData("ppw:"), QByteArray("pw:with:colons"));
    EXPECT_EQ(data.GetLoginData("psl:", 0), 0);
    EXPECT_EQ(data.GetLoginData("spo:", 25), 25);

    // Any line end, and no end on the last line.
    ASSERT_TRUE(writeFileBytes(workFile("login.dat"), "bdm:3\nupw:a\rppo:995\r\n\r\npse:h"));
    ASSERT_TRUE(data.load(workFile("login.dat")));
    // Lines split at CRLF, LF or a lone CR. The blank line between two CRLFs is kept, and a last
    // line without an end is kept too.
    EXPECT_EQ(data.lines(), (QList<QByteArray>{"bdm:3", "upw:a", "ppo:995", "", "pse:h"}));

    // A failed load leaves no lines from the earlier file behind.
    EXPECT_FALSE(data.load(workFile("missing.dat")));
    EXPECT_TRUE(data.lines().isEmpty());
}

TEST(MailListFiles, MailListBytesAreUtf16WithByteOrderMark)
{
    // The first entry has every field filled. The second has an empty subject and an invalid date,
    // which is written as 30 Dec 1899 00:00:00.
    MailListEntry first{1, QStringLiteral("\"Ann Smith\" <ann@example.org>"), QStringLiteral("Grüße € 1"),
                        QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)), 1234};
    MailListEntry second{2, QStringLiteral("bob@example.org"), QString(), QDateTime(), 0};

    const QByteArray bytes = MailListFiles::utf16FileBytes(MailListFiles::mailListLines({first, second}));

    EXPECT_EQ(bytes, pythonUtf16(QStringLiteral("ve:1\r\n__:\r\n"
                                                "mn:1\r\nfm:\"Ann Smith\" <ann@example.org>\r\nsu:Grüße € 1\r\n"
                                                "da:05 Mar 2024 14:07:09\r\nsz:1234\r\n__:\r\n"
                                                "mn:2\r\nfm:bob@example.org\r\nsu:\r\n"
                                                "da:30 Dec 1899 00:00:00\r\nsz:0\r\n__:\r\n")));
    // 14 bytes are the 2-byte BOM plus the six two-byte units of the first line. This pins the
    // little-endian order directly, without Python.
    EXPECT_TRUE(bytes.startsWith(QByteArray("\xFF\xFEv\0e\0:\0001\0\r\0\n\0", 14)));
}

TEST(MailListFiles, EmptyMailboxListsOnlyTheVersionBlock)
{
    // 24 bytes: 2 for the BOM plus 11 units of two bytes, six for the version line and five for
    // the separator.
    EXPECT_EQ(MailListFiles::utf16FileBytes(MailListFiles::mailListLines({})),
              QByteArray("\xFF\xFEv\0e\0:\0001\0\r\0\n\0_\0_\0:\0\r\0\n\0", 24));
}

TEST(MailListFiles, LineBreaksInAValueStayOnItsLine)
{
    MailListEntry hostile{1, QStringLiteral("x@example.org"), QStringLiteral("Hi\r\n__:\r\nmn:9\nsz:1"), QDateTime(), 5};
    const QStringList lines = MailListFiles::mailListLines({hostile});
    // The file stays at eight lines, two for the version block and six for the one entry, so the
    // injected separators and numbers open no new blocks.
    EXPECT_EQ(lines.size(), 2 + 6);
    // Each CR and each LF becomes one space: "\r\n" gives two spaces and a lone "\n" gives one.
    EXPECT_EQ(lines.at(4), QStringLiteral("su:Hi  __:  mn:9 sz:1"));
}

TEST_F(WorkFilesTest, MailListFromPythonFillsTheSelectionRows)
{
    // Python's 'utf-16' codec adds a BOM. Entry 2 has no date and a non-number size, and entry 3's
    // sender is a MIME encoded word that must come out as the name checked below.
    const QString script = QStringLiteral(
        "import sys\n"
        "text = '\\r\\n'.join(['ve:1', '__:',\n"
        "    'mn:1', 'fm:\"Smith, Ann\" <ann@example.org>', 'su:Grüße', 'da:05 Mar 2024 14:07:09', 'sz:1234', '__:',\n"
        "    'mn:2', 'fm:bob@example.org', 'su:', 'sz:abc', '__:',\n"
        "    'mn:3', 'fm:=?UTF-8?B?w4RubmE=?= <anna@example.org>', 'su:x', 'sz:7', '__:']) + '\\r\\n'\n"
        "open(%1, 'wb').write(text.encode('utf-16'))\n")
                               .arg(QStringLiteral("'") + workFile("mlist.dat") + QStringLiteral("'"));
    QString error;
    ASSERT_TRUE(runPython(script, {}, &error).has_value()) << error.toStdString();

    // This stale row must be replaced rather than kept, so the list ends with exactly three rows.
    QList<MailListItem> rows{{"old", "", "", "", "1"}};
    ASSERT_TRUE(work.LoadMailList(rows));

    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].number, QStringLiteral("1"));
    EXPECT_EQ(rows[0].sender, QStringLiteral("Smith, Ann"));
    EXPECT_EQ(rows[0].subject, QStringLiteral("Grüße"));
    EXPECT_EQ(rows[0].size, QStringLiteral("1234"));
    EXPECT_EQ(rows[1].sender, QStringLiteral("bob@example.org")) << "no display name: the address";
    // A size that is not a number is shown as "0".
    EXPECT_EQ(rows[1].size, QStringLiteral("0"));
    EXPECT_EQ(rows[2].sender, QStringLiteral("Änna"));
    // Every loaded row starts with action "0", whatever it held before.
    for (const MailListItem &row : rows)
        EXPECT_EQ(row.action, QStringLiteral("0"));
    EXPECT_TRUE(peerLines().isEmpty());
}

TEST_F(WorkFilesTest, MailListWithoutVersionIsRefusedWith9060)
{
    session.hf().setDirection(ctOut);
    // The three lists have no version line, version 0 and a non-number version. ClearData runs
    // before each one so every case checks only its own peer lines.
    for (const QStringList &lines : {QStringList{"mn:1", "__:"}, QStringList{"ve:0", "__:"}, QStringList{"ve:x"}}) {
        inside(link).queues().ClearData();
        ASSERT_TRUE(MailListFiles::saveUtf16Lines(workFile("mlist.dat"), lines));
        QList<MailListItem> rows{{"1", "a", "b", "1", "0"}};

        EXPECT_FALSE(work.LoadMailList(rows));

        // A refused list leaves no rows, sends ans:9060 and queues a disconnect behind the data.
        EXPECT_TRUE(rows.isEmpty());
        const QList<QByteArray> sent = peerLines();
        EXPECT_TRUE(sent.contains(QByteArray("ans:9060\r"))) << sent.join('|').toStdString();
        EXPECT_EQ(placeholderCommands(), QList<QByteArray>{"D"}) << "disconnect after the queued data";
    }
}

TEST_F(WorkFilesTest, MissingOrEmptyMailList)
{
    session.hf().setDirection(ctOut);
    QList<MailListItem> rows;
    // Unlike a refused version, a missing file sends nothing to the peer.
    EXPECT_FALSE(work.LoadMailList(rows)) << "no file";
    EXPECT_TRUE(peerLines().isEmpty()) << "the caller gives its own error";

    ASSERT_TRUE(MailListFiles::saveUtf16Lines(workFile("mlist.dat"), MailListFiles::mailListLines({})));
    // A list with only the version block loads as success with zero rows.
    EXPECT_TRUE(work.LoadMailList(rows));
    EXPECT_TRUE(rows.isEmpty());
}

TEST_F(WorkFilesTest, SaveMailActionsNumbersTheRowsAndMarksDeletion)
{
    const QList<MailListItem> rows{{"1", "a", "s", "1", "0"}, {"2", "b", "s", "2", "2"}, {"3", "c", "s", "3", "1"}};

    // The last field of a row is its action. Here it is 0, 2 and 1, written as ma lines under mn 1
    // to 3.
    ASSERT_TRUE(work.SaveMailActions(rows));

    EXPECT_EQ(readFileBytes(workFile("mact.dat")),
              pythonUtf16(QStringLiteral("ve:1\r\n__:\r\nmn:1\r\nma:0\r\n__:\r\nmn:2\r\nma:2\r\n__:\r\n"
                                         "mn:3\r\nma:1\r\n__:\r\n")));
    // bolMarkDelete follows whether any row has action 2: the first save has one, the next has
    // only 1 and "?".
    EXPECT_TRUE(session.hf().con().bolMarkDelete);

    ASSERT_TRUE(work.SaveMailActions({{"1", "a", "s", "1", "1"}, {"2", "b", "s", "2", "?"}}));
    EXPECT_FALSE(session.hf().con().bolMarkDelete);
    const ActionListLoad back = MailListFiles::readActionList(workFile("mact.dat"));
    ASSERT_EQ(back.status, ListFileStatus::Loaded);
    ASSERT_EQ(back.actions.size(), 2);
    EXPECT_EQ(back.actions[1].action, kMailActionIgnore) << "an action that is no number leaves the message alone";
}

TEST_F(WorkFilesTest, ActionListReader)
{
    const QString file = workFile("mact.dat");
    // A file that doesn't exist yet is Unreadable.
    EXPECT_EQ(MailListFiles::readActionList(file).status, ListFileStatus::Unreadable);

    const QString script = QStringLiteral("open(%1, 'wb').write('\\r\\n'.join(['ve:2', '__:', 'mn:3', 'ma:2', '__:', "
                                          "'ma:1', '__:']).encode('utf-16'))\n")
                               .arg(QStringLiteral("'") + file + QStringLiteral("'"));
    ASSERT_TRUE(runPython(script).has_value());
    const ActionListLoad list = MailListFiles::readActionList(file);
    // The list has version 2. Its second block has ma:1 but no mn line.
    ASSERT_EQ(list.status, ListFileStatus::Loaded) << "any version of 1 or more";
    ASSERT_EQ(list.actions.size(), 2);
    EXPECT_EQ(list.actions[0].number, 3);
    EXPECT_EQ(list.actions[0].action, kMailActionDelete);
    EXPECT_EQ(list.actions[1].number, 0) << "a missing number counts as 0";
    EXPECT_EQ(list.actions[1].action, kMailActionRead);

    // Version 0, no version line and an empty file all give VersionError, not Unreadable.
    for (const QStringList &lines : {QStringList{"ve:0", "__:"}, QStringList{"__:"}, QStringList{}}) {
        ASSERT_TRUE(MailListFiles::saveUtf16Lines(file, lines));
        EXPECT_EQ(MailListFiles::readActionList(file).status, ListFileStatus::VersionError);
    }
}

// The inputs are empty, BOM only, odd length, no BOM, all zeros and lone surrogates. Neither
// reader may call any of them Unreadable, and both readers must agree on the status.
TEST_F(WorkFilesTest, MalformedListFilesAreReadWithoutHarm)
{
    const QString file = workFile("mlist.dat");
    const QList<QByteArray> inputs{
        QByteArray(),
        QByteArray("\xFF\xFE", 2),
        QByteArray("\xFF\xFEv\0e\0:\0001", 9), // odd length, no line end
        QByteArray("ve:1\r\n__:\r\n"),          // 8-bit text, no BOM
        QByteArray(4096, '\0'),
        QByteArray("\xFF\xFE\x00\xD8\x00\xD8", 6), // lone surrogates
    };
    for (const QByteArray &bytes : inputs) {
        ASSERT_TRUE(writeFileBytes(file, bytes));
        const MailListLoad list = MailListFiles::readMailList(file);
        EXPECT_NE(list.status, ListFileStatus::Unreadable);
        EXPECT_EQ(MailListFiles::readActionList(file).status, list.status);
    }
    // A version block cut off before its line end still loads.
    ASSERT_TRUE(writeFileBytes(file, QByteArray("\xFF\xFEv\0e\0:\0001\0", 10)));
    EXPECT_EQ(MailListFiles::readMailList(file).status, ListFileStatus::Loaded) << "the version block may lack its end";
}

TEST(MailAddress, DisplayNameElseAddress)
{
    // Pairs are input and shown text: a quoted or bare display name wins, angle brackets are
    // dropped, a parenthesized comment is shown in place of the address, and empty stays empty.
    const QList<std::pair<QString, QString>> cases{
        {"\"Smith, Ann\" <ann@example.org>", "Smith, Ann"},
        {"Ann Smith <ann@example.org>", "Ann Smith"},
        {"ann@example.org", "ann@example.org"},
        {"<ann@example.org>", "ann@example.org"},
        {"ann@example.org (Ann)", "Ann"},
        {"", ""},
    };
    for (const auto &[text, shown] : cases)
        EXPECT_EQ(MailAddressDisplayName(text), shown) << text.toStdString();
}
