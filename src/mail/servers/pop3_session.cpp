/*
 * Serves one POP3 connection. It parses each line into a command and dispatches it by login state,
 * and CommandError thrown by the lookup helpers becomes a single -ERR line. The maildrop list
 * taken at login is what messages are numbered by. DELE only marks entries, and QUIT removes the
 * marked files. STAT and LIST report sizes as RETR will send them, so sizes not yet known are
 * measured first a piece at a time through PieceByPiece; each figure is stored in the entry and
 * remembered in the shared counts. RETR either streams a large, already measured file or loads the
 * message whole before answering.
 */
#include "pop3_session.h"

#include "ansi_codec.h"
#include "local_mail_servers.h"
#include "message_reader.h"
#include "pop3_replies.h"
#include "program_log.h"

#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

constexpr const char *kCrLf = "\r\n";

QByteArray ok(const QByteArray &text = {})
{
    // With no text the reply is the bare "+OK" line.
    return text.isEmpty() ? QByteArray("+OK\r\n") : "+OK " + text + "\r\n";
}

QByteArray err(const QByteArray &text)
{
    return "-ERR " + text + "\r\n";
}

QByteArray number(qint64 value)
{
    return QByteArray::number(value);
}

// The argument text after the command word, as the client sent it (a
// password may hold blanks).
QByteArray restOfLine(const QByteArray &line)
{
    // Everything after the first blank: "PASS a b" gives "a b", a second blank right after the
    // command stays in the password, and a line without a blank gives nothing.
    const qsizetype blank = line.indexOf(' ');
    return blank < 0 ? QByteArray() : line.mid(blank + 1);
}

// What looking at one maildrop entry costs, counted like decoded bytes.
constexpr qsizetype kEntryWork = 1024;

// Messages are read a part of this size at a time for their size.
constexpr qsizetype kReadPartBytes = 64 * 1024;
// A message file up to this size is read and decoded at once for RETR
// (well below a millisecond); a larger one as it is sent.
constexpr qint64 kReadWholeBytes = 64 * 1024;

} // namespace

Pop3Session::Pop3Session(LocalMailServers &servers)
    : CommandLineSession(kMaxLineLength, err("Line too long"))
    , m_servers(servers)
{
}

Pop3Session::~Pop3Session() = default;

QByteArray Pop3Session::busyReply()
{
    return err(kBusy);
}

QByteArray Pop3Session::greeting()
{
    m_servers.log().AddAdvLogInfo(QStringLiteral("POP3s: Connected..."));
    return ok(kGreeting);
}

void Pop3Session::connectionClosed()
{
    m_servers.log().AddAdvLogInfo(QStringLiteral("POP3s: Disconnected..."));
}

QByteArray Pop3Session::handleLine(const QByteArray &line)
{
    // Empty words are dropped, so repeated blanks never make empty arguments. The command word is
    // uppercased, so "stat" and "STAT" are the same.
    QList<QByteArray> words = line.split(' ');
    words.removeAll(QByteArray());
    if (words.isEmpty())
        return err(kUnknownCommand);
    const QByteArray command = words.takeFirst().toUpper();
    try {
        // PASS is handled before the split words are used, because they would lose the blanks
        // inside a password.
        if (command == "PASS")
            return m_loggedIn ? err("Already logged in") : pass(restOfLine(line));
        return handleCommand(command, words);
    } catch (const CommandError &error) {
        return err(error.what());
    } catch (const std::exception &error) {
        // Any other exception ends the session after logging it, with a generic -ERR.
        const QString text = QStringLiteral("POP3s: Mail Server Exeption! (%1)").arg(QString::fromLocal8Bit(error.what()));
        m_servers.log().AddLogError(text);
        finish();
        return err(kInternalError);
    }
}

QByteArray Pop3Session::handleCommand(const QByteArray &command, const QList<QByteArray> &arguments)
{
    // These four answer the same before and after login.
    if (command == "QUIT")
        return quit();
    if (command == "NOOP")
        return ok();
    if (command == "HELP")
        return ok("Help follows") + multiLineBody("USER\r\nPASS\r\nSTAT\r\nLIST\r\nRETR\r\nTOP\r\nUIDL\r\n"
                                                  "DELE\r\nRSET\r\nNOOP\r\nCAPA\r\nQUIT\r\n");
    if (command == "CAPA")
        return ok("Capability list follows") + multiLineBody("USER\r\nTOP\r\nUIDL\r\n");
    return m_loggedIn ? transactionCommand(command, arguments) : authorizationCommand(command, arguments);
}

QByteArray Pop3Session::authorizationCommand(const QByteArray &command, const QList<QByteArray> &arguments)
{
    if (command == "USER")
        return user(arguments);
    static const QList<QByteArray> transaction = {"STAT", "LIST", "RETR", "TOP", "UIDL", "DELE", "RSET"};
    // A transaction command before login gets its own error rather than the unknown-command one.
    if (transaction.contains(command))
        return err("Not logged in");
    return err(kUnknownCommand);
}

QByteArray Pop3Session::transactionCommand(const QByteArray &command, const QList<QByteArray> &arguments)
{
    if (command == "STAT")
        return stat();
    if (command == "LIST")
        return list(arguments);
    if (command == "RETR")
        return retr(arguments);
    if (command == "TOP")
        return top(arguments);
    if (command == "UIDL")
        return uidl(arguments);
    if (command == "DELE")
        return dele(arguments);
    if (command == "RSET")
        return rset();
    if (command == "USER")
        return err("Already logged in");
    return err(kUnknownCommand);
}

QByteArray Pop3Session::user(const QList<QByteArray> &arguments)
{
    if (arguments.isEmpty())
        return err("Syntax error, user name expected");
    // Words are rejoined with single blanks: "USER a  b" stores "a b".
    m_user = arguments.join(' ');
    return ok("Password required");
}

QByteArray Pop3Session::pass(const QByteArray &password)
{
    if (m_user.isEmpty())
        return err("USER first");
    // The check itself runs in passwordAnswer, handed to checkLoginInTurn as a function.
    return checkLoginInTurn([this, password] { return passwordAnswer(password); });
}

QByteArray Pop3Session::passwordAnswer(const QByteArray &password)
{
    const QString name = LocalMailServers::loggedName(m_user);
    if (!m_servers.CheckUserPw(m_user, password)) {
        noteLoginFailure(m_servers.log(), QStringLiteral("POP3s"), name);
        // A failed password clears the user, so the next PASS gets "USER first" until USER is sent
        // again.
        m_user.clear();
        return err(kAuthFailed);
    }
    noteLoginSuccess();
    m_servers.log().AddAdvLogInfo(QStringLiteral("POP3s: Authentication for \"%1\" OK!").arg(name));
    m_loggedIn = true;
    // Message numbers, marks and measured sizes all refer to this list from here on.
    m_maildrop = m_servers.maildrop();
    return ok("maildrop locked and ready");
}

qint64 Pop3Session::listedSize(const MaildropEntry &entry)
{
    // A message that can't be decoded (RETR fails) is listed by its file;
    // a file gone since the listing counts nothing.
    return entry.messageSize >= 0 ? entry.messageSize : std::max<qint64>(entry.size, 0);
}

bool Pop3Session::startMeasuring(MaildropEntry &entry)
{
    // True only when a reader is opened. A size already known, from the entry or from the counts,
    // a missing file, or a file that can't be opened all skip the measuring.
    if (entry.messageSize >= 0 || entry.size < 0)
        return false;
    // Decoded once per message file: the counts keep the figure for later
    // connections.
    entry.messageSize = m_servers.counts().knownMessageSize(entry.path);
    if (entry.messageSize >= 0)
        return false;
    auto reader = std::make_unique<MessageReader>();
    if (!reader->open(entry.path, entry.file))
        return false; // listed by its file; RETR of it fails
    m_sizeReader = std::move(reader);
    m_sizeCounter = SentSizeCounter();
    return true;
}

bool Pop3Session::learnSizes(qsizetype &work)
{
    // Each call handles at most one part of one entry. A large message keeps m_sizeReader and
    // m_sizeCounter across calls until it ends, and m_sizesLearned moves on only when the entry is
    // done.
    work += kEntryWork;
    if (m_sizesLearned == m_maildrop.size())
        return true;
    MaildropEntry &entry = m_maildrop[m_sizesLearned];
    if (!m_sizeReader && !startMeasuring(entry)) {
        ++m_sizesLearned;
        return m_sizesLearned == m_maildrop.size();
    }
    QByteArray part;
    const bool readable = m_sizeReader->read(part, kReadPartBytes);
    work += part.size();
    m_sizeCounter.add(part);
    if (readable && !m_sizeReader->atEnd())
        return false;
    m_sizeReader.reset();
    // After a failed read, messageSize stays negative, so listedSize falls back to the file size.
    if (readable) {
        entry.messageSize = m_sizeCounter.total();
        m_servers.counts().rememberMessageSize(entry.path, entry.messageSize);
    }
    ++m_sizesLearned;
    return m_sizesLearned == m_maildrop.size();
}

QByteArray Pop3Session::afterSizesKnown(std::function<QByteArray()> reply)
{
    // When sizes are still unknown, the empty return sends nothing now; the PieceByPiece measures
    // the rest and then appends the whole reply, "+OK" line included.
    if (m_sizesLearned == m_maildrop.size())
        return reply();
    continueWith(std::make_unique<PieceByPiece>([this, reply = std::move(reply)](QByteArray &out, qsizetype &work) {
        if (!learnSizes(work))
            return false;
        out += reply();
        return true;
    }));
    return {};
}

qint64 Pop3Session::totalSize() const
{
    qint64 total = 0;
    for (const MaildropEntry &entry : m_maildrop) {
        if (!entry.marked)
            total += listedSize(entry);
    }
    return total;
}

int Pop3Session::unmarkedCount() const
{
    return int(std::count_if(m_maildrop.cbegin(), m_maildrop.cend(), [](const MaildropEntry &e) { return !e.marked; }));
}

// RFC 1939: the figures are the octets of the messages as RETR sends them,
// and messages marked as deleted are not counted.
QByteArray Pop3Session::stat()
{
    // Two unmarked messages of 100 and 250 octets give "+OK 2 350".
    return afterSizesKnown([this] { return ok(number(unmarkedCount()) + ' ' + number(totalSize())); });
}

QByteArray Pop3Session::list(const QList<QByteArray> &arguments)
{
    if (arguments.isEmpty())
        return afterSizesKnown([this] { return listing(); });
    // A client that names a message reads one line back (RFC 1939).
    const qsizetype index = &unmarkedEntryAt(arguments) - m_maildrop.constData();
    return afterSizesKnown(
        [this, index] { return ok(number(index + 1) + ' ' + number(listedSize(m_maildrop.at(index)))); });
}

QByteArray Pop3Session::listing() const
{
    QByteArray lines;
    // Numbers are positions in the whole list, so after DELE 2 the lines read 1 and 3.
    for (qsizetype i = 0; i < m_maildrop.size(); ++i) {
        if (!m_maildrop.at(i).marked)
            lines += number(i + 1) + ' ' + number(listedSize(m_maildrop.at(i))) + kCrLf;
    }
    return ok(number(unmarkedCount()) + " messages (" + number(totalSize()) + " octets)") + multiLineBody(lines);
}

QByteArray Pop3Session::retr(const QList<QByteArray> &arguments)
{
    const MaildropEntry &entry = unmarkedEntryAt(arguments);
    // A large message decoded before (its size is known) is sent as it is
    // read, unless the window wants it whole anyway.
    if (entry.size > kReadWholeBytes && entry.messageSize >= 0 && !m_servers.messageDisplayWanted()) {
        auto reader = std::make_unique<MessageReader>();
        QString errorText;
        if (!reader->open(entry.path, entry.file, &errorText)) {
            m_servers.log().AddLogError(QStringLiteral("POP3s: ") + errorText);
            throw CommandError("Can't read the message file");
        }
        m_servers.keepPop3MessageFile(entry.path);
        continueWith(std::make_unique<MessageFileReply>(std::move(reader), m_servers.log()));
        return ok("message follows");
    }
    // Any other is read whole before "+OK": one that can't be read gets
    // "-ERR" alone, so the client never waits for the end of a response
    // that won't come.
    QByteArray content = loadMessage(entry);
    if (entry.messageSize < 0) {
        // entry is a const reference, so the list is written through its index.
        const qsizetype index = &entry - m_maildrop.constData();
        m_maildrop[index].messageSize = sentSize(content);
        m_servers.counts().rememberMessageSize(entry.path, m_maildrop[index].messageSize);
    }
    m_servers.showPop3Message(content);
    continueWith(std::make_unique<MessageReply>(std::move(content)));
    return ok("message follows");
}

QByteArray Pop3Session::top(const QList<QByteArray> &arguments)
{
    const MaildropEntry &entry = unmarkedEntryAt(arguments);
    bool isNumber = false;
    // A missing second argument is an empty value, which fails toInt and gives the syntax error. A
    // bad message number is reported before it, since the entry is looked up first.
    const int lines = arguments.value(1).toInt(&isNumber);
    if (!isNumber || lines < 0)
        return err("Syntax error, number of lines expected");
    return ok("top of message follows") + multiLineBody(topOfMessage(loadMessage(entry), lines));
}

QByteArray Pop3Session::uidl(const QList<QByteArray> &arguments)
{
    if (!arguments.isEmpty()) {
        const MaildropEntry &entry = unmarkedEntryAt(arguments);
        return ok(number(&entry - m_maildrop.constData() + 1) + ' ' + uniqueIdOf(entry));
    }
    // A listing of thousands of messages goes a piece at a time.
    continueWith(std::make_unique<PieceByPiece>([this, next = qsizetype(0)](QByteArray &out, qsizetype &work) mutable {
        if (next == m_maildrop.size()) {
            out += ".\r\n";
            return true;
        }
        const MaildropEntry &entry = m_maildrop.at(next++);
        work += kEntryWork;
        if (!entry.marked)
            out += number(next) + ' ' + uniqueIdOf(entry) + kCrLf;
        return false;
    }));
    return ok("unique-id listing follows");
}

QByteArray Pop3Session::dele(const QList<QByteArray> &arguments)
{
    const qsizetype index = &entryAt(arguments) - m_maildrop.constData();
    // entryAt and not unmarkedEntryAt, so a message already marked is marked again with +OK.
    m_maildrop[index].marked = true; // again without complaint
    return ok("message " + number(index + 1) + " deleted");
}

QByteArray Pop3Session::rset()
{
    // Every mark is cleared, and the count is of all messages in the list.
    for (MaildropEntry &entry : m_maildrop)
        entry.marked = false;
    return ok(number(m_maildrop.size()) + " messages available");
}

QByteArray Pop3Session::quit()
{
    finish();
    if (!m_loggedIn)
        return ok("Server signing off (maildrop empty)");
    bool allDeleted = true;
    // Every marked file is tried even after one fails; a single failure turns the answer into
    // -ERR.
    for (const MaildropEntry &entry : std::as_const(m_maildrop)) {
        if (entry.marked && !m_servers.deleteMaildropFile(entry))
            allDeleted = false;
    }
    m_servers.UpdateMsgInList();
    // RFC 1939: the client learns that messages it deleted are still there.
    if (!allDeleted)
        return err("Some deleted messages not removed");
    return ok("Server signing off (maildrop empty)");
}

const MaildropEntry &Pop3Session::entryAt(const QList<QByteArray> &arguments, int index) const
{
    bool isNumber = false;
    // An argument that is missing or not a number gives the syntax error. Otherwise "0" gives
    // kBelowOne and one past the count gives kAboveCount.
    const int number = arguments.value(index).toInt(&isNumber);
    if (!isNumber)
        throw CommandError("Syntax error, message number expected");
    if (number > m_maildrop.size())
        throw CommandError(kAboveCount);
    if (number < 1)
        throw CommandError(kBelowOne);
    return m_maildrop.at(number - 1);
}

const MaildropEntry &Pop3Session::unmarkedEntryAt(const QList<QByteArray> &arguments) const
{
    const MaildropEntry &entry = entryAt(arguments);
    // RFC 1939: a message marked as deleted is no longer there for the client.
    if (entry.marked)
        throw CommandError("message " + number(&entry - m_maildrop.constData() + 1).toStdString() + " already deleted");
    return entry;
}

QByteArray Pop3Session::loadMessage(const MaildropEntry &entry) const
{
    QString errorText;
    std::optional<QByteArray> content = m_servers.LoadMsgFile(entry, &errorText);
    // The reason is logged, and the client gets a single -ERR in place of the response.
    if (!content) {
        m_servers.log().AddLogError(QStringLiteral("POP3s: ") + errorText);
        throw CommandError("Can't read the message file");
    }
    return *std::move(content);
}

QByteArray Pop3Session::uniqueIdOf(const MaildropEntry &entry)
{
    return entry.file.uniqueId(QFileInfo(entry.path).fileName());
}

QByteArray Pop3Session::multiLineBody(QByteArrayView content)
{
    QByteArray out;
    // Leaves about one extra byte per 32 for dot-stuffing and added CRs, plus room for the end
    // line.
    out.reserve(content.size() + content.size() / 32 + 8);
    MultiLineWriter writer;
    writer.append(out, content);
    writer.finish(out);
    return out;
}

qint64 Pop3Session::sentSize(QByteArrayView content)
{
    SentSizeCounter counter;
    counter.add(content);
    return counter.total();
}

QByteArray Pop3Session::topOfMessage(QByteArrayView content, int lines)
{
    QByteArray header;
    QByteArray body;
    qsizetype position = 0;
    bool inHeader = true;
    int bodyLines = 0;
    while (position < content.size() && (inHeader || bodyLines < lines)) {
        const qsizetype newline = content.indexOf('\n', position);
        const qsizetype end = newline < 0 ? content.size() : newline + 1;
        const QByteArrayView line = content.sliced(position, end - position);
        position = end;
        if (!inHeader) {
            body += line;
            ++bodyLines;
        } else if (line == "\r\n" || line == "\n") {
            inHeader = false;
        } else {
            header += line;
        }
    }
    for (QByteArray *part : {&header, &body}) {
        // Only a part cut without a final line end gets CR LF. A bare LF inside is left for
        // multiLineBody to complete.
        if (!part->isEmpty() && !part->endsWith('\n'))
            part->append(kCrLf);
    }
    return header + kCrLf + body;
}
