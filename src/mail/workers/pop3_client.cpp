#include "pop3_client.h"

#include "apop_refusals.h"
#include "text_lines.h"

#include <algorithm>

namespace {

constexpr qint64 kMaxReportedSize = Q_INT64_C(1) << 50;
constexpr qint64 kMaxUidlBytes = 16 * 1024 * 1024;
constexpr qsizetype kMaxUidLength = 70; // RFC 1939

bool isUidChar(char c)
{
    return c >= 0x21 && c <= 0x7e;
}

} // namespace

std::optional<qint64> ParsePop3Number(const QByteArray &text, qint64 max)
{
    if (text.isEmpty() || text.size() > 18 || !std::all_of(text.begin(), text.end(), [](char c) {
            return c >= '0' && c <= '9';
        }))
        return std::nullopt;
    const qint64 value = text.toLongLong();
    if (value > max)
        return std::nullopt;
    return value;
}

QHash<int, QByteArray> ParseUidlListing(const QByteArray &listing, int maxNumber)
{
    QHash<int, QByteArray> ids;
    for (const QByteArray &line : TextLines::split<QByteArrayView, QList<QByteArray>>(listing)) {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() != 2)
            continue;
        const std::optional<qint64> number = ParsePop3Number(words.at(0), maxNumber);
        const QByteArray &id = words.at(1);
        if (!number || *number < 1 || id.size() > kMaxUidLength || !std::all_of(id.begin(), id.end(), isUidChar))
            continue;
        ids.insert(static_cast<int>(*number), id);
    }
    return ids;
}

Pop3Client::Pop3Client(const InternetAccount &account, const MailTransferOptions &options,
                       const QString &callerFolder)
    : m_account(account)
    , m_options(options)
    , m_callerFolder(callerFolder)
    , m_handle(OpenMailConnection(MailService::Pop3, account, options))
{
}

void Pop3Client::setStopCheck(std::function<bool()> stop)
{
    m_stop = std::move(stop);
    m_handle->setStopCheck(m_stop);
}

void Pop3Client::renewHandle()
{
    InternetAccount account = m_account;
    if (m_userPassByCommands) {
        // libcurl connects, secures the connection as the account asks and
        // verifies the server, but logs in with nothing.
        account.user.clear();
        account.password.clear();
    }
    m_handle = OpenMailConnection(MailService::Pop3, account, m_options);
    m_handle->setStopCheck(m_stop);
}

bool Pop3Client::run(const QByteArray &command, bool withBody, QByteArray *body, qint64 limit, bool failOnOverflow)
{
    if (m_handle->command(command, withBody, body, limit, failOnOverflow))
        return true;
    m_error = m_handle->errorText();
    m_refused = !m_handle->lastErrorReply().isEmpty();
    m_stopped = m_handle->stopped();
    m_loginRefused = m_handle->loginDenied();
    return false;
}

bool Pop3Client::Connect()
{
    m_connected = false;
    ApopRefusals refusals(m_callerFolder);
    if (const std::optional<QByteArray> form = refusals.greetingOf(m_account))
        return connectRemembered(refusals, *form);
    m_connected = openSession();
    if (!m_connected && !m_userPassByCommands && m_handle->apopRefused()) {
        // The server greets with an APOP timestamp but keeps no APOP secret
        // for the user (GNU pop3d, qmail-style servers do): libcurl then
        // answers APOP and never tries USER/PASS, as every mail program does.
        // A refused SASL login or USER/PASS is no such case: it is the
        // password, and trying again would only count one more failure.
        m_userPassByCommands = true;
        renewHandle();
        m_connected = openSession();
        if (m_connected)
            refusals.remember(m_account, m_handle->greeting());
    }
    return m_connected;
}

bool Pop3Client::connectRemembered(ApopRefusals &refusals, const QByteArray &greetingForm)
{
    if (!m_userPassByCommands) {
        m_userPassByCommands = true;
        renewHandle();
    }
    m_connected = openSession();
    // A refused USER/PASS, or a greeting of another form (the server's
    // program changed): APOP gets its chance again next time.
    const QByteArray greeting = m_handle->greeting();
    if ((!m_connected && m_loginRefused) ||
        (!greeting.isEmpty() && ApopRefusals::greetingForm(greeting) != greetingForm))
        refusals.forget(m_account);
    return m_connected;
}

bool Pop3Client::openSession()
{
    if (!m_userPassByCommands)
        return run("NOOP", false);
    // libcurl decodes %XX in a command: the words go to it encoded.
    const bool ok = run("USER " + m_account.user.toPercentEncoding(), false) &&
                    run("PASS " + m_account.password.toPercentEncoding(), false);
    // A refusal of USER or PASS is a refused login: the connection worked.
    if (!ok && m_refused)
        m_loginRefused = true;
    return ok;
}

bool Pop3Client::singleLine(const QByteArray &command)
{
    if (!run(command, false)) {
        m_connected = false;
        return false;
    }
    return true;
}

QList<QByteArray> Pop3Client::replyWords() const
{
    QList<QByteArray> words = m_handle->lastReply().simplified().split(' ');
    if (!words.isEmpty())
        words.removeFirst(); // "+OK"
    return words;
}

std::optional<int> Pop3Client::MessageCount()
{
    if (!singleLine("STAT"))
        return std::nullopt;
    const QList<QByteArray> words = replyWords();
    const std::optional<qint64> count = words.isEmpty() ? std::nullopt : ParsePop3Number(words.at(0), kMaxReportedSize);
    if (!count)
        return std::nullopt;
    return static_cast<int>(std::min<qint64>(*count, kMaxMessages));
}

std::optional<qint64> Pop3Client::MessageSize(int number)
{
    if (!singleLine("LIST " + QByteArray::number(number)))
        return std::nullopt;
    const QList<QByteArray> words = replyWords();
    if (words.size() < 2 || words.at(0) != QByteArray::number(number))
        return std::nullopt;
    return ParsePop3Number(words.at(1), kMaxReportedSize);
}

std::optional<QByteArray> Pop3Client::Header(int number)
{
    QByteArray header;
    if (!run("TOP " + QByteArray::number(number) + " 0", true, &header, kMaxHeaderBytes, false)) {
        m_connected = false;
        return std::nullopt;
    }
    return header;
}

std::optional<QByteArray> Pop3Client::Retrieve(int number, qint64 maxBytes)
{
    QByteArray message;
    if (!run("RETR " + QByteArray::number(number), true, &message, maxBytes, true)) {
        m_connected = false;
        return std::nullopt;
    }
    return message;
}

std::optional<QHash<int, QByteArray>> Pop3Client::UniqueIds()
{
    QByteArray listing;
    if (run("UIDL", true, &listing, kMaxUidlBytes, false))
        return ParseUidlListing(listing, kMaxMessages);
    // A server without UIDL answers -ERR, and curl then closes the
    // connection: a new one goes on from here.
    const bool refused = m_handle->lastErrorReply().startsWith("-ERR") && !m_stopped;
    m_connected = false;
    if (refused) {
        renewHandle();
        m_connected = openSession();
    }
    return std::nullopt;
}

bool Pop3Client::Delete(int number)
{
    m_handle->setDropOnErrorReply(true);
    const bool ok = run("DELE " + QByteArray::number(number), false);
    m_handle->setDropOnErrorReply(false);
    if (!ok)
        m_connected = false;
    return ok;
}

bool Pop3Client::Disconnect()
{
    if (!m_connected)
        return true;
    const bool ok = run("QUIT", false);
    m_connected = false;
    renewHandle(); // the old handle's connection is gone
    return ok;
}

void Pop3Client::DropConnection()
{
    m_handle->dropConnection();
    m_connected = false;
    renewHandle();
}
