#include "curl_mail_handle.h"

#include "smtp_address.h"

#include <QFile>

#include <curl/curl.h>

#include <sys/socket.h>

#include <algorithm>
#include <type_traits>

namespace {

constexpr qsizetype kMaxReplyLength = 512;
// A reply of many lines, given whole (it fits the room the relay record
// keeps for a reply).
constexpr qsizetype kMaxWholeReplyLength = 4 * kMaxReplyLength;

// A refused recipient ends the message only for itself (libcurl spelled the
// option with three l until 8.2).
#if LIBCURL_VERSION_NUM >= 0x080200
constexpr CURLoption kRcptAllowFails = CURLOPT_MAIL_RCPT_ALLOWFAILS;
#else
constexpr CURLoption kRcptAllowFails = CURLOPT_MAIL_RCPT_ALLLOWFAILS;
#endif

// curl_easy_setopt takes any argument; curl checks its type only for C
// callers. Each option's number says what it takes: a long, a curl_off_t, a
// pointer or a function pointer. A call that hands another type (an int for a
// long) does not compile.
template <CURLoption option, typename Value>
void setOption(CURL *curl, Value value)
{
    constexpr int kind = option / 10000 * 10000;
    if constexpr (kind == CURLOPTTYPE_LONG)
        static_assert(std::is_same_v<Value, long>, "this option takes a long");
    else if constexpr (kind == CURLOPTTYPE_OFF_T)
        static_assert(std::is_same_v<Value, curl_off_t>, "this option takes a curl_off_t");
    else if constexpr (kind == CURLOPTTYPE_FUNCTIONPOINT)
        static_assert(std::is_null_pointer_v<Value> ||
                          (std::is_pointer_v<Value> && std::is_function_v<std::remove_pointer_t<Value>>),
                      "this option takes a function pointer");
    else
        static_assert(std::is_null_pointer_v<Value> || std::is_pointer_v<Value>, "this option takes a pointer");
    curl_easy_setopt(curl, option, value);
}

CURL *curlOf(void *handle)
{
    return static_cast<CURL *>(handle);
}

QByteArray urlHost(const QByteArray &host)
{
    return host.contains(':') ? '[' + host + ']' : host;
}

QByteArray schemeOf(MailService service, MailTls tls)
{
    const bool implicit = tls == MailTls::Implicit;
    if (service == MailService::Pop3)
        return implicit ? "pop3s" : "pop3";
    return implicit ? "smtps" : "smtp";
}

// Gathers the lines of an SMTP reply into one text, as mail servers quote a
// reply in a report: "550-5.1.1 No such user" and "550 5.1.1 Try again" give
// "550-5.1.1 No such user 550 5.1.1 Try again". true once the reply's last
// line came (the one without "-" after its code): *whole holds it then.
bool gatherSmtpReply(QByteArray &gathered, const QByteArray &line, QByteArray *whole)
{
    const bool continued = line.size() > 3 && line.at(3) == '-';
    const bool last = line.size() == 3 || (line.size() > 3 && line.at(3) == ' ');
    if (!continued && !last)
        return false; // no reply line
    if (!gathered.isEmpty())
        gathered += ' ';
    gathered = (gathered + line).left(kMaxWholeReplyLength);
    if (!last)
        return false;
    *whole = std::exchange(gathered, {});
    return true;
}

bool isErrorReply(MailService service, const QByteArray &reply)
{
    if (service == MailService::Pop3)
        return reply.startsWith("-ERR");
    return !reply.isEmpty() && (reply.at(0) == '4' || reply.at(0) == '5');
}

} // namespace

struct CurlMailCallbacks
{
    static size_t onHeader(char *data, size_t size, size_t count, void *user)
    {
        auto *self = static_cast<CurlMailHandle *>(user);
        const size_t length = size * count;
        QByteArray line(data, static_cast<qsizetype>(std::min<size_t>(length, kMaxReplyLength)));
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            return length;
        // A reply of many lines counts once its last line came, with all of them.
        if (self->m_service == MailService::Smtp && !gatherSmtpReply(self->m_headerReply, line, &line))
            return length;
        self->m_lastReply = line;
        if (self->m_service == MailService::Pop3 && std::exchange(self->m_awaitingGreeting, false))
            self->m_greeting = line;
        if (isErrorReply(self->m_service, line)) {
            self->m_lastErrorReply = line;
            if (self->m_dropOnErrorReply && self->m_socket >= 0)
                ::shutdown(self->m_socket, SHUT_RDWR);
        }
        return length;
    }

    static size_t onBody(char *data, size_t size, size_t count, void *user)
    {
        auto *self = static_cast<CurlMailHandle *>(user);
        const size_t length = size * count;
        if (!self->m_body)
            return length;
        const qint64 room = self->m_bodyLimit - self->m_body->size();
        if (static_cast<qint64>(length) > room) {
            self->m_overflowed = true;
            if (self->m_failOnOverflow)
                return 0; // ends the transfer as failed
            if (room > 0)
                self->m_body->append(data, static_cast<qsizetype>(room));
            return length;
        }
        self->m_body->append(data, static_cast<qsizetype>(length));
        return length;
    }

    static size_t onUpload(char *buffer, size_t size, size_t count, void *user)
    {
        auto *self = static_cast<CurlMailHandle *>(user);
        const qint64 left = self->m_upload.size() - self->m_uploaded;
        const qint64 n = std::min<qint64>(left, static_cast<qint64>(size * count));
        std::copy_n(self->m_upload.constData() + self->m_uploaded, n, buffer);
        self->m_uploaded += n;
        return static_cast<size_t>(n);
    }

    // POP3: only the word of each command line sent is looked at, for the
    // login libcurl chose. SMTP: only the commands of a message and their
    // replies; nothing of it is kept but the replies (the login's lines pass
    // by too).
    static int onDebug(CURL *, curl_infotype type, char *data, size_t size, void *user)
    {
        auto *self = static_cast<CurlMailHandle *>(user);
        const QByteArrayView text(data, static_cast<qsizetype>(size));
        if (self->m_service == MailService::Pop3) {
            if (type == CURLINFO_HEADER_OUT)
                self->pop3CommandSent(text);
            return 0;
        }
        if (!self->m_replies)
            return 0;
        if (type == CURLINFO_HEADER_OUT)
            self->smtpCommandSent(text);
        else if (type == CURLINFO_HEADER_IN)
            self->smtpReplyReceived(text);
        return 0;
    }

    static int onSocket(void *user, curl_socket_t socket, curlsocktype)
    {
        auto *self = static_cast<CurlMailHandle *>(user);
        self->m_socket = socket;
        self->m_greeting.clear();
        self->m_awaitingGreeting = true;
        return CURL_SOCKOPT_OK;
    }

    static int onProgress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        auto *self = static_cast<CurlMailHandle *>(user);
        if (self->m_stop && self->m_stop()) {
            self->m_stopped = true;
            return 1;
        }
        return 0;
    }
};

CurlMailHandle::CurlMailHandle(MailService service, MailTls tls, const InternetAccount &account,
                               const MailTransferOptions &options)
    : m_service(service)
{
    CURL *curl = curl_easy_init();
    if (!curl) {
        m_setupError = QStringLiteral("Out of memory");
        return;
    }
    m_curl = curl;
    m_errorBuffer = new char[CURL_ERROR_SIZE];
    m_errorBuffer[0] = '\0';

    const QByteArray url = schemeOf(service, tls) + "://" + urlHost(account.host) + ':' +
                           QByteArray::number(account.port) + '/';
    setOption<CURLOPT_URL>(curl, url.constData());
    setOption<CURLOPT_PROTOCOLS_STR>(curl, service == MailService::Pop3 ? "pop3,pop3s" : "smtp,smtps");
    setOption<CURLOPT_VERBOSE>(curl, 0L);
    setOption<CURLOPT_NOSIGNAL>(curl, 1L);
    setOption<CURLOPT_ERRORBUFFER>(curl, m_errorBuffer);
    setOption<CURLOPT_CONNECTTIMEOUT_MS>(curl, static_cast<long>(options.connectTimeoutMs));
    setOption<CURLOPT_LOW_SPEED_LIMIT>(curl, 1L);
    setOption<CURLOPT_LOW_SPEED_TIME>(curl, static_cast<long>(options.stallTimeoutSeconds));
    setOption<CURLOPT_TCP_KEEPALIVE>(curl, 1L);

    // The server must prove who it is, always.
    setOption<CURLOPT_SSL_VERIFYPEER>(curl, 1L);
    setOption<CURLOPT_SSL_VERIFYHOST>(curl, 2L);
    if (!options.caFile.isEmpty()) {
        // Only these CAs: the system's folder of CAs doesn't count then.
        setOption<CURLOPT_CAINFO>(curl, QFile::encodeName(options.caFile).constData());
        setOption<CURLOPT_CAPATH>(curl, nullptr);
    }
    setOption<CURLOPT_USE_SSL>(curl, tls == MailTls::StartTls ? static_cast<long>(CURLUSESSL_ALL)
                                                                     : static_cast<long>(CURLUSESSL_NONE));

    // Without a user name no login is tried (an SMTP server may relay without one).
    if (!account.user.isEmpty()) {
        setOption<CURLOPT_USERNAME>(curl, account.user.constData());
        setOption<CURLOPT_PASSWORD>(curl, account.password.constData());
    }

    setOption<CURLOPT_HEADERFUNCTION>(curl, &CurlMailCallbacks::onHeader);
    setOption<CURLOPT_HEADERDATA>(curl, this);
    setOption<CURLOPT_WRITEFUNCTION>(curl, &CurlMailCallbacks::onBody);
    setOption<CURLOPT_WRITEDATA>(curl, this);
    setOption<CURLOPT_SOCKOPTFUNCTION>(curl, &CurlMailCallbacks::onSocket);
    setOption<CURLOPT_SOCKOPTDATA>(curl, this);
    setOption<CURLOPT_NOPROGRESS>(curl, 0L);
    setOption<CURLOPT_XFERINFOFUNCTION>(curl, &CurlMailCallbacks::onProgress);
    setOption<CURLOPT_XFERINFODATA>(curl, this);
    if (service == MailService::Pop3) {
        // Which command a refused login answered: the lines sent reach
        // onDebug with verbose on, and it writes nothing anywhere.
        setOption<CURLOPT_DEBUGFUNCTION>(curl, &CurlMailCallbacks::onDebug);
        setOption<CURLOPT_DEBUGDATA>(curl, this);
        setOption<CURLOPT_VERBOSE>(curl, 1L);
    }
}

CurlMailHandle::~CurlMailHandle()
{
    if (m_curl)
        curl_easy_cleanup(curlOf(m_curl));
    delete[] m_errorBuffer;
}

bool CurlMailHandle::fail(const QString &text)
{
    m_errorText = text;
    return false;
}

bool CurlMailHandle::prepare()
{
    m_lastReply.clear();
    m_headerReply.clear();
    m_lastErrorReply.clear();
    m_errorText.clear();
    m_overflowed = false;
    m_loginDenied = false;
    m_apopSent = false;
    if (!m_curl)
        return fail(m_setupError);
    if (m_stop && m_stop()) {
        m_stopped = true;
        return fail(QStringLiteral("Aborted"));
    }
    m_errorBuffer[0] = '\0';
    return true;
}

bool CurlMailHandle::perform()
{
    const CURLcode code = curl_easy_perform(curlOf(m_curl));
    m_body = nullptr;
    if (code == CURLE_OK)
        return true;
    if (code == CURLE_ABORTED_BY_CALLBACK && m_stopped)
        return fail(QStringLiteral("Aborted"));
    m_loginDenied = code == CURLE_LOGIN_DENIED;
    QString text = QString::fromLocal8Bit(m_errorBuffer[0] ? m_errorBuffer : curl_easy_strerror(code));
    if (m_overflowed && m_failOnOverflow)
        text = QStringLiteral("The server sent more than %1 bytes").arg(m_bodyLimit);
    if (!m_lastErrorReply.isEmpty())
        text += QStringLiteral(": ") + QString::fromLatin1(m_lastErrorReply);
    return fail(text);
}

bool CurlMailHandle::command(const QByteArray &command, bool withBody, QByteArray *body, qint64 bodyLimit,
                             bool failOnOverflow)
{
    if (!prepare())
        return false;
    CURL *curl = curlOf(m_curl);
    setOption<CURLOPT_CUSTOMREQUEST>(curl, command.constData());
    // Without a body curl reads a single reply line; it goes to the header callback.
    setOption<CURLOPT_NOBODY>(curl, withBody ? 0L : 1L);
    if (body)
        body->clear();
    m_body = withBody ? body : nullptr;
    m_bodyLimit = bodyLimit;
    m_failOnOverflow = failOnOverflow;
    return perform();
}

bool CurlMailHandle::connectOnly()
{
    if (!prepare())
        return false;
    CURL *curl = curlOf(m_curl);
    setOption<CURLOPT_CONNECT_ONLY>(curl, 1L);
    const bool ok = perform();
    setOption<CURLOPT_CONNECT_ONLY>(curl, 0L);
    return ok;
}

void CurlMailHandle::pop3CommandSent(QByteArrayView text)
{
    if (text.isEmpty())
        return;
    // The password may follow the word: nothing of the line is kept.
    qsizetype end = 0;
    while (end < text.size() && end < 5 && text.at(end) != ' ' && text.at(end) != '\r')
        ++end;
    m_apopSent = text.first(end).toByteArray().toUpper() == "APOP";
}

void CurlMailHandle::smtpCommandSent(QByteArrayView text)
{
    // The message's end (and its bytes) belong to the DATA command's second reply.
    if (m_command == SmtpCommand::End)
        return;
    const QByteArray line = text.toByteArray().trimmed();
    const QByteArray upper = line.toUpper();
    m_command = SmtpCommand::None;
    if (upper.startsWith("MAIL FROM:")) {
        m_command = SmtpCommand::Mail;
    } else if (upper.startsWith("RCPT TO:")) {
        m_command = SmtpCommand::Rcpt;
        const QByteArray argument = line.mid(8).trimmed();
        const std::optional<SmtpAddress::Path> path = SmtpAddress::readPath(argument);
        m_replies->rcpts.append({path ? path->mailbox : argument, QByteArray()});
    } else if (upper == "DATA") {
        m_command = SmtpCommand::Data;
    }
}

void CurlMailHandle::smtpReplyReceived(QByteArrayView text)
{
    m_partialReply += text;
    qsizetype newline;
    while ((newline = m_partialReply.indexOf('\n')) >= 0) {
        QByteArray line = m_partialReply.left(newline).left(kMaxReplyLength);
        m_partialReply.remove(0, newline + 1);
        while (line.endsWith('\r'))
            line.chop(1);
        if (!gatherSmtpReply(m_gatheredReply, line, &line))
            continue;
        switch (m_command) {
        case SmtpCommand::Mail: m_replies->mail = line; break;
        case SmtpCommand::Rcpt:
            if (!m_replies->rcpts.isEmpty())
                m_replies->rcpts.last().second = line;
            break;
        case SmtpCommand::Data:
            m_replies->data = line;
            if (line.startsWith("354")) {
                m_command = SmtpCommand::End;
                continue;
            }
            break;
        case SmtpCommand::End: m_replies->end = line; break;
        case SmtpCommand::None: break;
        }
        m_command = SmtpCommand::None;
    }
}

bool CurlMailHandle::sendMail(const QByteArray &from, const QList<QByteArray> &recipients, const QByteArray &message,
                              SmtpReplies *replies)
{
    if (!prepare())
        return false;
    // The caller judges the addresses first: what fails here is never sent.
    if (!SmtpAddress::isMailbox(from))
        return fail(QStringLiteral("Invalid sender address"));
    if (recipients.isEmpty())
        return fail(QStringLiteral("No recipient"));
    curl_slist *list = nullptr;
    for (const QByteArray &recipient : recipients) {
        if (!SmtpAddress::isMailbox(recipient)) {
            curl_slist_free_all(list);
            return fail(QStringLiteral("Invalid recipient address"));
        }
        list = curl_slist_append(list, ('<' + recipient + '>').constData());
    }
    CURL *curl = curlOf(m_curl);
    const QByteArray sender = '<' + from + '>';
    setOption<CURLOPT_MAIL_FROM>(curl, sender.constData());
    setOption<CURLOPT_MAIL_RCPT>(curl, list);
    m_upload = message;
    m_uploaded = 0;
    setOption<CURLOPT_READFUNCTION>(curl, &CurlMailCallbacks::onUpload);
    setOption<CURLOPT_READDATA>(curl, this);
    setOption<CURLOPT_INFILESIZE_LARGE>(curl, static_cast<curl_off_t>(message.size()));
    setOption<CURLOPT_UPLOAD>(curl, 1L);
    // Every message travels over a connection of its own.
    setOption<CURLOPT_FRESH_CONNECT>(curl, 1L);
    setOption<CURLOPT_FORBID_REUSE>(curl, 1L);
    if (replies) {
        *replies = SmtpReplies();
        m_replies = replies;
        m_command = SmtpCommand::None;
        m_partialReply.clear();
        m_gatheredReply.clear();
        // The commands and replies reach onDebug only with verbose on; it
        // writes nothing anywhere then.
        setOption<CURLOPT_DEBUGFUNCTION>(curl, &CurlMailCallbacks::onDebug);
        setOption<CURLOPT_DEBUGDATA>(curl, this);
        setOption<CURLOPT_VERBOSE>(curl, 1L);
        setOption<kRcptAllowFails>(curl, 1L);
    }
    const bool ok = perform();
    if (replies) {
        setOption<CURLOPT_VERBOSE>(curl, 0L);
        setOption<kRcptAllowFails>(curl, 0L);
        m_replies = nullptr;
    }
    setOption<CURLOPT_MAIL_RCPT>(curl, nullptr);
    setOption<CURLOPT_UPLOAD>(curl, 0L);
    curl_slist_free_all(list);
    m_upload.clear();
    return ok;
}

void CurlMailHandle::dropConnection()
{
    if (!m_curl)
        return;
    // Only while the connection is there: a closed socket's number may belong to someone else by now.
    curl_socket_t active = CURL_SOCKET_BAD;
    if (curl_easy_getinfo(curlOf(m_curl), CURLINFO_ACTIVESOCKET, &active) == CURLE_OK && active != CURL_SOCKET_BAD &&
        active == m_socket)
        ::shutdown(active, SHUT_RDWR); // the goodbye at cleanup then goes nowhere
    curl_easy_cleanup(curlOf(m_curl));
    m_curl = nullptr;
    m_setupError = QStringLiteral("Not connected");
}
