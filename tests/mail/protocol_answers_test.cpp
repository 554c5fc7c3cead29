/*
 * Tests how ProtocolAnswers builds error and success answers, logs them and queues them to the
 * peer line by line. They also check the fixed text for each code, the order of lines queued from
 * several threads, the display names of protocol steps, and how a peer's error line is read back
 * into code and detail. Each TEST_F works on a new MailFixture: it sets the session's peer and
 * direction, calls the answers object, then compares peerLines() and logTexts with the expected
 * lines.
 */
#include "data_receive_processor.h"
#include "mail_fixture.h"
#include "modem_link_probe.h"
#include "thread_fanout.h"

#include <vector>

namespace {

// Empty subclass: it gives these tests their own suite name and uses the fixture's session, link,
// answers, peerLines() and logTexts as they are.
class ProtocolAnswersTest : public MailFixture
{
};

} // namespace

TEST_F(ProtocolAnswersTest, ErrorAnswersGoToLogAndPeerLineByLine)
{
    // One call of AddKdxAnsErr under a given session direction, with the peer lines and log texts
    // it must produce.
    struct Case
    {
        const char *what;
        qint32 code;
        QByteArray detail;
        TConType dir;
        // Passed as the last argument of AddKdxAnsErr; the case with false expects the text logged
        // but nothing queued.
        bool toPeer;
        // Each expected peer line ends in '\r', and the answer line "ans:<code>" follows the text
        // lines for every code except 2.
        QList<QByteArray> peer;
        // The log holds the text without the '\r' and, unlike the peer, a long line whole.
        QStringList log;
    };
    // Each prefix ends in a blank, so the detail follows it directly and an empty detail leaves
    // the trailing blank.
    const QByteArray e9012 = "ERROR 9012: POP3 internet server connection error. ";
    const QByteArray e9021 = "ERROR 9021: MTC error do ListMail (POP3). ";
    const QByteArray e9014 = "ERROR 9014: SMTP internet server connection error. ";
    // Words of 9 letters and a blank: the last blank that leaves room for the prefix.
    QByteArray kLongLine;
    // 50 words of nine equal letters joined by single blanks, 499 bytes in all; blanks sit at
    // indices 9, 19, 29 and so on (10k+9).
    for (int word = 0; word < 50; ++word)
        kLongLine += (word == 0 ? "" : " ") + QByteArray(9, char('a' + word % 26));
    // kMaxErrorLine minus the prefix is how much of the detail fits into one line the peer takes
    // whole.
    const qsizetype room = DataReceiveProcessor::kMaxErrorLine - e9014.size(); // what the peer reads whole
    // Searches backwards from index room, so the cut is the last blank at or before it; were room
    // 100, the blank at 99 is found and the first piece holds ten words, the blank itself being
    // dropped.
    const qsizetype kLongLineCut = kLongLine.lastIndexOf(' ', room);
    const std::vector<Case> cases = {
        {"9012 without detail", 9012, "", ctIn, true,
         {e9012 + '\r', "ans:9012\r"},
         {QString::fromLatin1(e9012)}},
        {"three detail lines, trimmed at both ends", 9021, " \t\r\nfirst\r\nsecond\nthird \r\n", ctIn, true,
         {e9021 + "first\r", e9021 + "second\r", e9021 + "third\r", "ans:9021\r"},
         {QString::fromLatin1(e9021 + "first"), QString::fromLatin1(e9021 + "second"),
          QString::fromLatin1(e9021 + "third")}},
        {"code 2: the lines alone, no answer line", 2, "Could not connect...\r\nconnection refused", ctOut, true,
         {"Could not connect...\r", "connection refused\r"},
         {QStringLiteral("Could not connect..."), QStringLiteral("connection refused")}},
        {"a line longer than the peer reads whole: logged whole, sent in pieces cut at blanks", 9014,
         kLongLine, ctIn, true,
         {e9014 + kLongLine.left(kLongLineCut) + '\r', e9014 + kLongLine.mid(kLongLineCut + 1) + '\r', "ans:9014\r"},
         {QString::fromLatin1(e9014 + kLongLine)}},
        {"unknown code", 4711, "what", ctIn, true,
         {"ERROR 4711: Unknown error code. what\r", "ans:4711\r"},
         {QStringLiteral("ERROR 4711: Unknown error code. what")}},
        {"no session: logged, nothing queued", 9000, "1234/4321", ctNil, true,
         {},
         {QStringLiteral("ERROR 9000: BIN transfer CRC error. Try again now... 1234/4321")}},
        {"received answer: logged, not sent back", 9006, "Answer from TOVmail server DL1ABC.", ctOut, false,
         {},
         {QStringLiteral("ERROR 9006: User access denied for DB0SRV. Answer from TOVmail server DL1ABC.")}},
    };
    // The peer's call, which the 9006 text embeds as "for <call>".
    session.hf().setPeer({}, "DB0SRV");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Queues and log are emptied per case so each comparison sees only what that one call
        // produced.
        inside(link).queues().ClearData();
        logTexts.clear();
        // ctNil counts as no session: that case is logged but queues nothing.
        session.hf().setDirection(c.dir);
        answers.AddKdxAnsErr(c.code, c.detail, c.toPeer);
        // Joining both lists compares the bytes alone, so the check holds however the lines are
        // split across frames.
        EXPECT_EQ(peerLines().join(), c.peer.join()) << "the lines, whatever frames carry them";
        EXPECT_EQ(logTexts, c.log);
    }
}

// The overload without a detail gives the same result as an empty detail: the prefix with its
// trailing blank, then the answer line.
TEST_F(ProtocolAnswersTest, EmptyDetailOverloadGivesOneLine)
{
    session.hf().setDirection(ctIn);
    answers.AddKdxAnsErr(9061, true);
    EXPECT_EQ(peerLines(), (QList<QByteArray>{"ERROR 9061: Mail list file error. \r", "ans:9061\r"}));
}

// Unlike an error, the success answer ans:100 is queued even when the direction is ctNil.
TEST_F(ProtocolAnswersTest, SuccessAnswerIsQueuedEvenWithoutASession)
{
    session.hf().setDirection(ctNil);
    answers.AddKdxAnsOk();
    EXPECT_EQ(peerLines(), (QList<QByteArray>{"ans:100\r"}));
}

// ErrorCodeText maps a code to its fixed text, using the given call where the text names a station
// (9005 to 9007). Code 2 has an empty text, which is why its lines go out bare. Every code not in
// the table, including 0 and negative values, gives "Unknown error code.".
TEST_F(ProtocolAnswersTest, FixedTexts)
{
    const QByteArray call = "DL1ABC";
    const std::vector<std::pair<qint32, QByteArray>> table = {
        {2, ""},
        {8000, "Server version out of date."},
        {8010, "Client version out of date."},
        {8100, "Server chat mode answer timeout."},
        {8110, "Client answer timeout."},
        {9000, "BIN transfer CRC error. Try again now..."},
        {9001, "Client to client access denied."},
        {9002, "Status ID not found."},
        {9003, "Status ID Header Error."},
        {9004, "Program access denied."},
        {9005, "Login BIN-Mode error DL1ABC."},
        {9006, "User access denied for DL1ABC."},
        {9007, "Server DL1ABC offline!"},
        {9008, "Program access denied, please check your controller settings!"},
        {9010, "No login data received."},
        {9012, "POP3 internet server connection error."},
        {9013, "POP3 delete internet server connection error."},
        {9014, "SMTP internet server connection error."},
        {9020, "MTC mail package not found."},
        {9021, "MTC error do ListMail (POP3)."},
        {9022, "MTC error do ReadMail (POP3)."},
        {9030, "MTS mail package not found."},
        // A block that can't be sent or stored says so, not "Unknown".
        {9040, "BIN file can't be sent."},
        {9041, "BIN file can't be stored."},
        {9050, "Raw file can't be sent."},
        {9060, "Mail list version error."},
        {9061, "Mail list file error."},
        {9070, "Mail Action file not found..."},
        {9071, "Mail Action List version error."},
        // Raised, but not in the table.
        {1, "Unknown error code."},
        {9023, "Unknown error code."},
        {9031, "Unknown error code."},
        {0, "Unknown error code."},
        {-9012, "Unknown error code."},
    };
    // The static overload takes the call as an argument, so these checks need no session.
    for (const auto &[code, text] : table)
        EXPECT_EQ(ProtocolAnswers::ErrorCodeText(code, call), text) << code;

    // The call is the one of the session at the moment the text is built.
    session.hf().setPeer({}, "DB0SRV");
    // The member overload takes the call from the session at the moment the text is built.
    EXPECT_EQ(answers.ErrorCodeText(9007), QByteArray("Server DB0SRV offline!"));
}

// Three threads each interleave 200 link lines with 200 free-text errors; every thread's lines
// must keep their own order in the queue, however the threads interleave.
TEST_F(ProtocolAnswersTest, WorkerThreadErrorsKeepTheirPlaceAmongTheThreadsLines)
{
    constexpr int kThreads = 3;
    constexpr int kRounds = 200;
    session.hf().setDirection(ctIn);
    // The lambda gets the thread's index t, which tags every line it queues.
    ASSERT_TRUE(runOnThreads(kThreads, [this](int t) {
        const QByteArray tag = QByteArray::number(t) + ' ';
        for (int i = 0; i < kRounds; ++i) {
            link.AddKdxConnectedStr(tag + "line " + QByteArray::number(i));
            // The split below needs exactly three words per line, and the count below needs two
            // lines per round, so a kFreeText answer queues the detail alone: no "ERROR" prefix
            // and no answer line.
            answers.AddKdxAnsErr(ProtocolAnswers::kFreeText, tag + "free " + QByteArray::number(i), true);
        }
    }));
    // Lines may arrive after the threads return, so this polls until all 3 * 200 * 2 = 1200 are
    // queued and prints the count on timeout.
    ASSERT_TRUE(waitFor([&] { return peerLines().size() == kThreads * kRounds * 2; })) << peerLines().size();

    // next[t] counts the lines seen so far from thread t.
    std::vector<int> next(kThreads, 0);
    for (const QByteArray &line : peerLines()) {
        const QList<QByteArray> parts = line.trimmed().split(' ');
        ASSERT_EQ(parts.size(), 3) << line.toStdString();
        const int t = parts[0].toInt();
        // The k-th line of a thread must be "line" when k is even and "free" when k is odd, with
        // round k / 2; for example k = 5 must be "free 2".
        const int expected = next[t]++;
        EXPECT_EQ(parts[1], expected % 2 == 0 ? QByteArray("line") : QByteArray("free")) << line.toStdString();
        EXPECT_EQ(parts[2].toInt(), expected / 2) << line.toStdString();
    }
    // Every thread delivered all 400 of its lines.
    EXPECT_EQ(next, std::vector<int>(kThreads, kRounds * 2));
}

// Step names: calling and connect embed the given call, and a value with no name shows its number
// in "UNKNOWN PROGRAM STATE (n)".
TEST(ProtocolStepNames, DisplayTexts)
{
    EXPECT_EQ(GetProStepName(psIdle, "X"), QByteArray("IDLE"));
    EXPECT_EQ(GetProStepName(psCalling, "DL1ABC"), QByteArray("CALLING [CON>DL1ABC]"));
    EXPECT_EQ(GetProStepName(psConnect, "DL1ABC"), QByteArray("CONNECTED TO DL1ABC"));
    EXPECT_EQ(GetProStepName(psMTS1, ""), QByteArray("MAIL TO SERVER - SEND SMTP"));
    EXPECT_EQ(GetProStepName(psDiscMsg, ""), QByteArray("DISCONNECT MSG"));
    EXPECT_EQ(GetProStepName(static_cast<TProStep>(26), ""), QByteArray("UNKNOWN PROGRAM STATE (26)"));
}

// A peer's error line read back: its code and its detail without the fixed
// text (the peer's 9005 to 9007 name this station's call).
TEST(ProtocolAnswersRead, ErrorLinesGiveTheirCodeAndDetail)
{
    // A code of nullopt means the line must not be read as an error at all.
    struct Case
    {
        QByteArray line;
        std::optional<qint32> code;
        QByteArray detail;
    };
    // Trailing blanks are trimmed from the detail, and a line whose text differs from its code's
    // fixed text keeps all of it as detail. In the control-byte case the explicit length 67 keeps
    // the bytes after the NUL; each control byte turns into a blank and the trailing tab is then
    // trimmed. Code 100, a code that is not a number, a missing "ERROR " and a missing colon are
    // all refused.
    const std::vector<Case> cases = {
        {"ERROR 9022: MTC error do ReadMail (POP3). Login denied: -ERR [AUTH] Authentication failed.", 9022,
         "Login denied: -ERR [AUTH] Authentication failed."},
        {"ERROR 9012: POP3 internet server connection error. ", 9012, ""},
        {"ERROR 9006: User access denied for DL1ABC. wrong password ", 9006, "wrong password"},
        {"ERROR 4711: Unknown error code. what", 4711, "what"},
        {"ERROR 9040: BIN file can't be sent. mtc.pac: No space left on device", 9040, "mtc.pac: No space left on device"},
        {"ERROR 9021: a text of another station", 9021, "a text of another station"},
        // The peer's control bytes never reach the log.
        {QByteArray("ERROR 9022: MTC error do ReadMail (POP3). Login\x1b[2J denied\x00\x7F\x07 here\t", 67), 9022,
         "Login [2J denied    here"},
        {"ERROR 100: no error", std::nullopt, ""},
        {"ERROR x1: no code", std::nullopt, ""},
        {"Could not connect to POP3 internet server...", std::nullopt, ""},
        {"ERROR 9022 without a colon", std::nullopt, ""},
    };
    for (const Case &c : cases) {
        // The second argument is this station's call, needed to recognise the fixed 9005 to 9007
        // texts that name it.
        const std::optional<ProtocolAnswers::ErrorLine> read = ProtocolAnswers::ReadErrorLine(c.line, "DL1ABC");
        ASSERT_EQ(read.has_value(), c.code.has_value()) << c.line.constData();
        if (read) {
            EXPECT_EQ(read->code, *c.code) << c.line.constData();
            EXPECT_EQ(read->detail, c.detail) << c.line.constData();
        }
    }
}
