/*
 * Runs one SMTP connection as a small state machine on m_mode. Command lines go to command(), and
 * lines sent during AUTH go to authResponse(); in Data mode readingOtherInput() sends raw bytes to
 * takeOtherInput() instead. MAIL, RCPT and DATA must come in that order: they build up
 * m_mailGiven, m_strlAllRcpt and m_journal, which resetTransaction() clears at the greeting,
 * HELO/EHLO, RSET, the end of each message and on close. data() opens a reader and a journal and
 * writes the trace line. The message body streams into the journal, and endOfData() hands it to
 * the host, whose verdict arrives later through a callback guarded by m_alive.
 */
#include "smtp_session.h"

#include "mail_server_host.h"
#include "message_journal.h"
#include "program_log.h"
#include "smtp_address.h"

#include <QRandomGenerator>
#include <QSysInfo>

namespace {

constexpr const char *kCrLf = "\r\n";

QByteArray reply(QByteArrayView text)
{
    return text.toByteArray() + kCrLf;
}

// The words of a command line; the first one upper-cased.
QList<QByteArray> wordsOf(const QByteArray &line)
{
    // Splitting on single blanks leaves empty words where blanks repeat. Removing them keeps the
    // verb at index 0 and the arguments next to each other.
    QList<QByteArray> words = line.split(' ');
    words.removeAll(QByteArray());
    if (!words.isEmpty())
        words.first() = words.first().toUpper();
    return words;
}

QByteArray restOfLine(const QByteArray &line)
{
    // The rest after the first blank keeps its case and its inner blanks, so "MAIL FROM:<a@b>
    // SIZE=12" gives "FROM:<a@b> SIZE=12" to parsePath whole.
    const qsizetype blank = line.indexOf(' ');
    return blank < 0 ? QByteArray() : line.mid(blank + 1);
}

std::optional<QByteArray> fromBase64(const QByteArray &text)
{
    if (text == "=")
        return QByteArray(); // the empty initial response of RFC 4954
    // Aborting on bad characters makes a garbled response fail with 501, instead of being decoded
    // with those characters skipped and tried as a login.
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return decoded.decoded;
}

// A name in the trace line: a client's odd bytes or a parenthesis would
// make it unreadable to the servers after this one.
constexpr qsizetype kMaxTraceName = 255;

QByteArray traceWord(const QByteArray &text)
{
    QByteArray word;
    // Only printable ASCII other than the blank and the listed delimiters is kept. For example,
    // "my host(x)" becomes "myhostx".
    for (const char c : text) {
        if (c > ' ' && c < 0x7F && !QByteArrayView("()<>;\\\"").contains(c))
            word += c;
    }
    return word.left(kMaxTraceName);
}

QByteArray traceAddressLiteral(const QHostAddress &address)
{
    bool isV4 = false;
    // An IPv4-mapped IPv6 peer converts here too, so it is written as "[a.b.c.d]" rather than in
    // IPv6 form.
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4)
        return '[' + QHostAddress(v4).toString().toLatin1() + ']';
    return "[IPv6:" + address.toString().toLatin1() + ']';
}

constexpr const char *kUserChallenge = "334 VXNlcm5hbWU6"; // "Username:"
constexpr const char *kPasswordChallenge = "334 UGFzc3dvcmQ6"; // "Password:"

} // namespace

SmtpSession::SmtpSession(SmtpHost &servers, bool mayDeliverWithoutAuth, QHostAddress peer)
    : CommandLineSession(kMaxLineLength, reply("500 5.5.2 Line too long"))
    , m_servers(servers)
    , m_mayDeliverWithoutAuth(mayDeliverWithoutAuth)
    , m_peer(std::move(peer))
{
}

SmtpSession::~SmtpSession() = default;

QByteArray SmtpSession::busyReply()
{
    return reply(kBusy);
}

QByteArray SmtpSession::greeting()
{
    resetTransaction();
    m_servers.log().AddAdvLogInfo(QStringLiteral("SMTPs: Connected..."));
    return reply(kGreeting);
}

void SmtpSession::connectionClosed()
{
    resetTransaction();
    m_servers.log().AddAdvLogInfo(QStringLiteral("SMTPs: Disconnected..."));
    // Told once, when the e-mail program is done, never in the middle of its connection.
    if (m_storedCount > 0)
        m_servers.raiseSyncOut();
}

bool SmtpSession::takeOtherInput(QByteArray &input, QByteArray &replies)
{
    QByteArray rest;
    // Every byte goes to the reader. The message read so far is moved into the journal at each
    // call, so the reader never holds all of it; once it is too big the journal is dropped, and
    // nothing is written after that.
    const bool ended = m_data->append(std::exchange(input, {}), &rest);
    if (m_data->tooBig())
        m_journal.reset();
    else if (m_journal)
        m_journal->append(m_data->takeMessage());
    if (!ended)
        return false;
    // Bytes after the end line go back into input, so they are parsed as the next commands.
    input = std::move(rest);
    replies += endOfData();
    return true;
}

QByteArray SmtpSession::handleLine(const QByteArray &line)
{
    try {
        switch (m_mode) {
        case Mode::Command:
            return command(line);
        case Mode::AuthPlain:
        case Mode::AuthLoginUser:
        case Mode::AuthLoginPassword:
            return authResponse(line);
        case Mode::Data:
            // Lines in Data mode are meant to go to takeOtherInput(); one that reaches this point
            // gets the internal-error reply.
            break;
        }
        return reply(kInternalError);
    } catch (const std::exception &error) {
        // Any exception from a command is logged and ends the session through finish(), the same
        // call QUIT makes. The client gets a 500 reply as its last answer.
        m_servers.log().AddLogError(QStringLiteral("SMTPs: ") + QString::fromLocal8Bit(error.what()));
        finish();
        return reply(kInternalError);
    }
}

QByteArray SmtpSession::command(const QByteArray &line)
{
    const QList<QByteArray> words = wordsOf(line);
    // A blank line gives an empty verb, which matches no command and gets the syntax error.
    const QByteArray verb = words.value(0);
    if (verb == "EHLO" || verb == "HELO") {
        if (words.size() < 2)
            return reply("501 5.5.4 Syntax: " + verb + " hostname");
        // A new HELO/EHLO starts the transaction over, but m_authenticated is left as it was.
        resetTransaction();
        m_heloName = words.at(1).left(kMaxTraceName);
        m_extended = verb == "EHLO";
        return ehlo(m_extended);
    }
    if (verb == "AUTH")
        return auth(words.mid(1));
    if (verb == "MAIL")
        return mailFrom(restOfLine(line));
    if (verb == "RCPT")
        return rcptTo(restOfLine(line));
    if (verb == "DATA")
        return data();
    if (verb == "RSET") {
        resetTransaction();
        return reply("250 2.0.0 OK");
    }
    if (verb == "NOOP")
        return reply("250 2.0.0 OK");
    // RFC 5321's minimum set: an address is not confirmed, whoever asks.
    if (verb == "VRFY")
        return reply("252 2.5.0 Cannot VRFY user, but will accept message and attempt delivery");
    if (verb == "HELP")
        return reply("214 2.0.0 Commands: HELO EHLO AUTH MAIL RCPT DATA RSET VRFY HELP NOOP QUIT");
    if (verb == "QUIT") {
        finish();
        return reply("221 2.0.0 Bye");
    }
    return reply(kSyntaxError);
}

QByteArray SmtpSession::ehlo(bool extended)
{
    if (!extended)
        return reply(QByteArray("250 ") + kServerName);
    // SIZE announces the same limit that the data reader and mailFrom() enforce.
    return reply(QByteArray("250-") + kServerName) + reply("250-AUTH PLAIN LOGIN")
           + reply("250-SIZE " + QByteArray::number(m_servers.maxMessageBytes())) + reply("250-8BITMIME")
           + reply("250 ENHANCEDSTATUSCODES");
}

QByteArray SmtpSession::auth(const QList<QByteArray> &arguments)
{
    if (m_authenticated)
        return reply("503 5.5.1 Already authenticated");
    if (m_mailGiven)
        return reply("503 5.5.1 AUTH not permitted during a mail transaction");
    const QByteArray mechanism = arguments.value(0).toUpper();
    // An initial response is answered at once through authResponse(). The mode is set first, so
    // authResponse() treats the response as the first step of that mechanism.
    const bool hasInitialResponse = arguments.size() > 1;
    if (mechanism == "PLAIN") {
        m_mode = Mode::AuthPlain;
        return hasInitialResponse ? authResponse(arguments.at(1)) : reply("334 ");
    }
    if (mechanism == "LOGIN") {
        m_mode = Mode::AuthLoginUser;
        return hasInitialResponse ? authResponse(arguments.at(1)) : reply(kUserChallenge);
    }
    return reply("504 5.5.4 Unrecognized authentication type");
}

QByteArray SmtpSession::authResponse(const QByteArray &line)
{
    // The mode goes back to Command before any check, so a cancel, a decode failure or a finished
    // login always leaves the session taking commands. Only the LOGIN user step sets a further
    // mode.
    const Mode step = std::exchange(m_mode, Mode::Command);
    if (line.trimmed() == "*") {
        m_loginUser.clear();
        return reply("501 5.7.0 Authentication cancelled");
    }
    const std::optional<QByteArray> decoded = fromBase64(line);
    if (!decoded) {
        m_loginUser.clear();
        return reply("501 5.5.2 Cannot decode response");
    }
    if (step == Mode::AuthLoginUser) {
        m_loginUser = *decoded;
        m_mode = Mode::AuthLoginPassword;
        return reply(kPasswordChallenge);
    }
    if (step == Mode::AuthLoginPassword)
        return checkLogin(std::exchange(m_loginUser, {}), *decoded);
    // PLAIN: authorisation identity, NUL, user, NUL, password.
    const QList<QByteArray> parts = decoded->split('\0');
    if (parts.size() != 3)
        return reply("501 5.5.2 Invalid PLAIN response");
    return checkLogin(parts.at(1), parts.at(2));
}

QByteArray SmtpSession::checkLogin(const QByteArray &user, const QByteArray &password)
{
    // The lambda captures user and password by value, so it stays valid if checkLoginInTurn() runs
    // it after this call returns.
    return checkLoginInTurn([this, user, password] { return loginAnswer(user, password); });
}

QByteArray SmtpSession::loginAnswer(const QByteArray &user, const QByteArray &password)
{
    const QString name = loggedUserName(user);
    if (!m_servers.CheckUserPw(user, password)) {
        noteLoginFailure(m_servers.log(), QStringLiteral("SMTPs"), name);
        return reply(kAuthFailed);
    }
    noteLoginSuccess();
    // Nothing shown here clears this flag again, so one login holds for the rest of the
    // connection.
    m_authenticated = true;
    m_servers.log().AddAdvLogInfo(QStringLiteral("SMTPs: Authentication for \"%1\" OK!").arg(name));
    return reply("235 2.7.0 Authentication successful");
}

QByteArray SmtpSession::mailFrom(const QByteArray &argument)
{
    if (m_mailGiven)
        return reply("503 5.5.1 Sender already given");
    // Mail from the LAN goes on the air only for the station's own user.
    if (!m_authenticated && !m_mayDeliverWithoutAuth)
        return reply("530 5.7.0 Authentication required");
    const PathArgument path = parsePath(argument, "FROM:");
    if (!path.valid)
        return reply("501 5.5.4 Syntax: MAIL FROM:<address>");
    if (!path.addressValid || path.address.isEmpty())
        return reply("501 5.1.7 Bad sender address syntax");
    // Without a SIZE parameter path.size is -1, which passes. A declared size above the limit is
    // refused before any data is sent, and since m_mailGiven stays false, the client may give MAIL
    // again.
    if (path.size > m_servers.maxMessageBytes())
        return refuseForSize();
    m_mailGiven = true;
    return reply("250 2.1.0 Sender OK");
}

QByteArray SmtpSession::refuseForSize()
{
    const QByteArray why = m_servers.messageSizeLimitText();
    m_servers.log().AddLogError(QStringLiteral("SMTPs: Message refused, it is too big: ") + QString::fromLatin1(why));
    return reply("552 5.3.4 Message too big: " + why);
}

QByteArray SmtpSession::rcptTo(const QByteArray &argument)
{
    if (!m_mailGiven)
        return reply("503 5.5.1 Need MAIL command first");
    const PathArgument path = parsePath(argument, "TO:");
    if (!path.valid)
        return reply("501 5.5.4 Syntax: RCPT TO:<address>");
    // Taken only when the relay can hand it on: an address taken here and
    // refused there would come back only after the next call.
    if (!path.addressValid || path.address.isEmpty())
        return reply("501 5.1.3 Bad recipient address syntax");
    // Each accepted RCPT counts, a repeated address as well: it is appended again.
    if (m_strlAllRcpt.size() >= kMaxRecipients)
        return reply("452 4.5.3 Too many recipients");
    m_strlAllRcpt.append(path.address);
    return reply("250 2.1.5 Recipient OK");
}

QByteArray SmtpSession::data()
{
    if (!m_mailGiven)
        return reply("503 5.5.1 Need MAIL command first");
    if (m_strlAllRcpt.isEmpty())
        return reply("554 5.5.1 No valid recipients");
    // A new reader for each message starts its counters and line flags afresh.
    m_data = std::make_unique<SmtpDataReader>(m_servers.maxMessageBytes());
    m_journal = m_servers.beginMessage(m_strlAllRcpt);
    // When no journal is given, DATA still goes ahead: the message is read to its end so the
    // session stays in step with the client, but nothing is written.
    if (m_journal) {
        Trace trace;
        trace.heloName = m_heloName;
        trace.peer = m_peer;
        trace.byHost = QSysInfo::machineHostName().toLatin1();
        // EHLO with a login gives "ESMTPA"; HELO with a login gives plain "SMTP", because the "A"
        // is added only to ESMTP.
        trace.protocol = QByteArray(m_extended ? "ESMTP" : "SMTP") + (m_authenticated && m_extended ? "A" : "");
        // 64 random bits in upper-case hex, padded with leading zeros to 16 digits: for example,
        // 0xABC gives "0000000000000ABC".
        trace.id = QByteArray::number(QRandomGenerator::system()->generate64(), 16).toUpper().rightJustified(16, '0');
        trace.when = QDateTime::currentDateTime();
        m_journal->append(traceLine(trace));
    }
    m_mode = Mode::Data;
    return reply("354 Start mail input; end with <CRLF>.<CRLF>");
}

QByteArray SmtpSession::endOfData()
{
    m_mode = Mode::Command;
    // Moving the reader to a local frees it on return and leaves m_data empty until the next DATA.
    const std::unique_ptr<SmtpDataReader> data = std::move(m_data);
    QByteArray answer;
    // The journal of a message that is too big was already dropped in takeOtherInput(), so only
    // the 552 reply remains.
    if (data->tooBig()) {
        answer = refuseForSize();
    } else {
        // Accepted once the message is on the disk: the client hears it then,
        // and nothing it sent after the message is answered before.
        awaitAnswer();
        // The session holds the only shared pointer to m_alive shown here, so the weak pointer
        // expires with the session. After that the callback touches only servers, which it
        // captured as a pointer, and never this.
        const auto whenKept = [this, servers = &m_servers, alive = std::weak_ptr<bool>(m_alive)](bool kept) {
            if (alive.expired()) {
                // The client left before its answer: the message is kept all the same.
                if (kept)
                    servers->raiseSyncOut();
                return;
            }
            if (kept)
                ++m_storedCount;
            answerLater(kept ? reply("250 2.0.0 Message accepted for delivery") : storeFailedReply());
        };
        // When the host won't take the message, the failure is answered right away through the
        // same later-answer path.
        if (!m_servers.takeMessage(std::move(m_journal), whenKept))
            answerLater(storeFailedReply());
    }
    // The journal has already been moved to the host, so this clears MAIL and RCPT for the next
    // message.
    resetTransaction();
    return answer;
}

QByteArray SmtpSession::storeFailedReply()
{
    // Not "accepted": the e-mail program keeps the message and tries again.
    return reply(QByteArray("451 4.3.0 ") + SmtpHost::kStoreFailedText);
}

void SmtpSession::resetTransaction()
{
    m_mailGiven = false;
    m_strlAllRcpt.clear();
    m_journal.reset(); // a message cut short leaves nothing
}

QByteArray SmtpSession::traceLine(const Trace &trace)
{
    QByteArray literal = traceAddressLiteral(trace.peer);
    QByteArray from = traceWord(trace.heloName);
    from = from.isEmpty() ? literal : from + " (" + literal + ')';
    QByteArray by = traceWord(trace.byHost);
    if (by.isEmpty())
        by = "localhost";
    // The line is folded with CR LF and a tab before "by", which makes it a single header across
    // two lines.
    const QByteArray line = "Received: from " + from + "\r\n\tby " + by + " with " + trace.protocol + " id " + trace.id;
    return line + "; " + trace.when.toString(Qt::RFC2822Date).toLatin1() + "\r\n";
}

SmtpSession::PathArgument SmtpSession::parsePath(QByteArrayView argument, QByteArrayView keyword)
{
    QByteArray text = argument.toByteArray().trimmed();
    // The comparison is made on an upper-cased copy, so "from:<a@b>" matches "FROM:". The keyword
    // itself must be given in upper case.
    if (!text.toUpper().startsWith(keyword))
        return {};
    text = text.mid(keyword.size()).trimmed();
    if (text.isEmpty())
        return {};
    PathArgument path;
    path.valid = true;
    // A quoted local part may hold '>' or a blank: the path ends where RFC 5321 says.
    const std::optional<SmtpAddress::Path> read =
        text.startsWith('<') ? SmtpAddress::readPath(text) : SmtpAddress::readBareMailbox(text);
    // With the keyword present but no readable path, valid is true and addressValid is false,
    // which the callers answer with the bad-address reply.
    if (!read)
        return path;
    path.addressValid = true;
    path.address = read->mailbox;
    // Empty pieces from repeated blanks and other parameters are skipped. The last SIZE= that
    // parses wins, and one that doesn't parse leaves -1.
    for (const QByteArray &parameter : text.mid(read->length).split(' ')) {
        if (!parameter.toUpper().startsWith("SIZE="))
            continue;
        bool isNumber = false;
        const qint64 size = parameter.mid(5).toLongLong(&isNumber);
        if (isNumber)
            path.size = size;
    }
    return path;
}
