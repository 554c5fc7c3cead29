/*
 * Runs the local POP3 and SMTP listeners and acts as the back end their sessions call: the account
 * check, maildrop reads and deletions, message size limits, and handing received messages to the
 * outbox packer, which finishes storing them. SetServerState starts both listeners or neither. The
 * packer's callbacks feed the display signals and a store-failure notice that is shown once.
 * Messages to be shown are kept while the window is hidden and emitted later by
 * showHiddenMessages.
 */
#include "local_mail_servers.h"

#include "ansi_codec.h"
#include "hand_over_flags.h"
#include "local_server_listener.h"
#include "message_container.h"
#include "message_envelope.h"
#include "message_headers.h"
#include "outbox_packer.h"
#include "pop3_session.h"
#include "program_log.h"
#include "program_module.h"
#include "settings.h"
#include "smtp_session.h"

#include <QFile>
#include <QFileInfo>
#include <QTcpServer>

namespace {


// The welcome mail's own addresses and Message-ID, on a test domain that
// never leaves this machine.
constexpr const char *kWelcomeFrom = "tovmail@welcome.tovmail.test";
constexpr const char *kWelcomeTo = "user@welcome.tovmail.test";
constexpr const char *kWelcomeIdPrefix = "tovmail-welcome-";
constexpr const char *kWelcomeIdSuffix = "@welcome.tovmail.test";

// The lines are joined with a newline only; the empty strings make the blank lines between
// paragraphs.
QString welcomeBody()
{
    return QStringList{
        QStringLiteral("Hello and welcome to TOVmail program,"),
        QString(),
        QStringLiteral("here can follow a short discription of the system..."),
        QString(),
        QStringLiteral("with kind regards, the little man in the program :-D"),
        QStringLiteral("Кирилица, Кириллица, Ćirilica/Ћирилица"),
    }.join(QLatin1Char('\n'));
}

// Exclusive upper bound of the port range that LocalPortsAllowed probes; the refusal text quotes
// it.
constexpr int kFirstUnprivilegedPort = 1024;

// Why a port below 1024 is refused, and where it is changed: a row each in
// the event list, short enough to be read there whole.
QString rootPortText(const QString &prefix, int port)
{
    return QStringLiteral("%1: Can't use port %2: ports below %3 need root on Linux.")
        .arg(prefix)
        .arg(port)
        .arg(kFirstUnprivilegedPort);
}

QString localPortAdvice(const char *server, int example)
{
    return QStringLiteral("Set %1 \"Port Local\" to e.g. %2 in SETUP > Account > advanced.")
        .arg(QLatin1String(server))
        .arg(example);
}

// The addresses become UTF-8 text separated by ", "; an empty list gives an empty string.
QString joinAddresses(const QList<QByteArray> &addresses)
{
    QStringList out;
    for (const QByteArray &address : addresses)
        out << QString::fromUtf8(address);
    return out.join(QStringLiteral(", "));
}

} // namespace

LocalMailServers::LocalMailServers(ProgramLog &log, const Settings &settings, const MessageStore &store,
                                   MessageCounts &counts, HandOverFlags &flags, const Clock &clock, QObject *parent)
    : QObject(parent)
    , m_log(log)
    , m_settings(settings)
    , m_store(store)
    , m_counts(counts)
    , m_flags(flags)
    , m_clock(clock)
    , m_throttle(clock)
{
    // Each listener gets a factory for its sessions, the reply for a refused connection, the
    // shared turns and the login throttle. The POP3 factory ignores the peer address.
    m_pop3 = new LocalServerListener(
        [this](const QHostAddress &) { return std::make_unique<Pop3Session>(*this); }, Pop3Session::busyReply(),
        m_turns, &m_throttle, this);
    m_smtp = new LocalServerListener(
        [this](const QHostAddress &peer) {
            // The SMTP session learns whether its peer is this machine, using the throttle's test
            // as set through setSameMachine.
            return std::make_unique<SmtpSession>(*this, m_throttle.isSameMachine(peer), peer);
        },
        SmtpSession::busyReply(), m_turns, &m_throttle, this);
    // Rebuilt on any thread: the main window's status timer picks the flag up.
    connect(&m_counts, &MessageCounts::statusChanged, this,
            [this] { m_flags.bolNeedStatusUpdate.store(true); }, Qt::DirectConnection);
    // The packer's handlers call back into this object. Whether a body is packed for display
    // follows m_displayWanted at the moment the packer asks.
    m_outbox = std::make_unique<OutboxPacker>(m_log, m_store, m_counts);
    m_outbox->setBodyWanted([this] { return m_displayWanted.load(); });
    m_outbox->setPackedHandler(
        [this](const MessageHeaders &headers, const QByteArray &message, bool withBody) {
            messagePacked(headers, message, withBody);
        });
    m_outbox->setFailedHandler([this](const QString &reason) { noticeStoreFailure(reason); });
}

LocalMailServers::~LocalMailServers()
{
    // The connections use this object and its members: they end and go
    // before it does. The packer lets its piece in hand end; a message still
    // waiting for its answer goes (its e-mail program sends it again), and
    // what an earlier run left stays for the next start.
    delete m_pop3;
    delete m_smtp;
    m_outbox.reset();
}

void LocalMailServers::SetServerState(bool on)
{
    // Switching off stops both listeners and always signals off, even when neither was listening.
    if (!on) {
        stopServer(*m_pop3, QStringLiteral("POP3s"));
        stopServer(*m_smtp, QStringLiteral("SMTPs"));
        emit serverStateChanged(false);
        return;
    }
    // Before listening, journals left from an earlier run go to the packer and both counts are
    // rebuilt, so the first client sees current lists.
    packLeftJournals();
    UpdateMsgInList();
    UpdateMsgOutList();
    // A failed POP3 start returns without a signal; startServer has already logged why.
    if (!startServer(*m_pop3, QStringLiteral("POP3s"), m_settings.number(SettingId::asedtLocalPop3Port)))
        return;
    if (!startServer(*m_smtp, QStringLiteral("SMTPs"), m_settings.number(SettingId::asedtLocalSmtpPort))) {
        // Half a mail server is none: RUN gives up, so the POP3 port is freed too.
        stopServer(*m_pop3, QStringLiteral("POP3s"));
        return;
    }
    emit serverStateChanged(true);
}

bool LocalMailServers::LocalPortsAllowed()
{
    struct Port
    {
        const char *prefix;
        SettingId id;
        const char *server;
        int example;
    };
    const Port ports[] = {
        {"POP3s", SettingId::asedtLocalPop3Port, "POP3", 1110},
        {"SMTPs", SettingId::asedtLocalSmtpPort, "SMTP", 1025},
    };
    bool allowed = true;
    // Ports of 0 or less and of 1024 or more are skipped. Only an access error marks the settings
    // as refused, not any other listen failure. For example, port 110 held by another program
    // gives an address-in-use error and passes this check.
    for (const Port &p : ports) {
        const int port = m_settings.number(p.id);
        if (port <= 0 || port >= kFirstUnprivilegedPort)
            continue;
        // Trying is the one sure answer: capabilities and the kernel's own
        // limit of unprivileged ports decide it as well.
        QTcpServer probe;
        // The probe frees the port when it goes out of scope at the end of each iteration.
        if (probe.listen(QHostAddress::Any, static_cast<quint16>(port))
            || probe.serverError() != QAbstractSocket::SocketAccessError)
            continue;
        m_log.AddLogError(rootPortText(QLatin1String(p.prefix), port));
        m_log.AddLogAdvice(localPortAdvice(p.server, p.example));
        allowed = false;
    }
    return allowed;
}

bool LocalMailServers::startServer(LocalServerListener &server, const QString &prefix, int port)
{
    // A listener that is already up counts as started, so a second switch-on keeps the running
    // port and logs nothing.
    if (server.isListening())
        return true;
    if (!server.listen(QHostAddress::Any, static_cast<quint16>(port))) {
        m_log.AddLogError(QStringLiteral("%1: Can't start the server... (Port %2)").arg(prefix).arg(port));
        m_log.AddLogError(prefix + QStringLiteral(": ") + server.errorString());
        return false;
    }
    m_log.AddLogInfo(QStringLiteral("%1: Server running now... (Port %2)").arg(prefix).arg(server.serverPort()));
    return true;
}

void LocalMailServers::stopServer(LocalServerListener &server, const QString &prefix)
{
    // stop() runs either way, but only a listener that was running leaves a log line.
    const bool wasListening = server.isListening();
    server.stop();
    if (wasListening)
        m_log.AddLogInfo(prefix + QStringLiteral(": Server stopped..."));
}

bool LocalMailServers::IsRunning() const
{
    // Both listeners must be up; one alone counts as not running.
    return m_pop3->isListening() && m_smtp->isListening();
}

quint16 LocalMailServers::pop3Port() const
{
    return m_pop3->isListening() ? m_pop3->serverPort() : 0;
}

quint16 LocalMailServers::smtpPort() const
{
    return m_smtp->isListening() ? m_smtp->serverPort() : 0;
}

void LocalMailServers::setConnectionLimits(const ConnectionLimits &limits)
{
    m_pop3->setLimits(limits);
    m_smtp->setLimits(limits);
}

bool LocalMailServers::CheckUserPw(const QByteArray &user, const QByteArray &password) const
{
    // The single account comes from the settings, and the name and password must both match byte
    // for byte.
    const QByteArray account = m_settings.text(SettingId::aedtPopUserName);
    const QByteArray accountPassword = m_settings.password(SettingId::aedtPopPw);
    // An account without name or password would let anyone in from the LAN.
    if (account.isEmpty() || accountPassword.isEmpty())
        return false;
    return user == account && password == accountPassword;
}

bool LocalMailServers::acceptsMailWithoutAuth(const QHostAddress &peer)
{
    return LoginThrottle::onLoopback(peer);
}

void LocalMailServers::setSameMachine(std::function<bool(const QHostAddress &)> isSameMachine)
{
    m_throttle.setSameMachine(std::move(isSameMachine));
}

void LocalMailServers::UpdateMsgInList()
{
    m_counts.UpdateMsgInList();
}

void LocalMailServers::UpdateMsgOutList()
{
    m_counts.UpdateMsgOutList();
}

bool LocalMailServers::deleteMaildropFile(const MaildropEntry &entry) const
{
    // A failed delete is logged with its path and reported as false to the caller.
    if (!MessageStore::deleteListedFile(entry.path, entry.file)) {
        m_log.AddLogError(QStringLiteral("POP3s: Can't delete %1").arg(entry.path));
        return false;
    }
    return true;
}

std::optional<QByteArray> LocalMailServers::LoadMsgFile(const MaildropEntry &entry, QString *errorText) const
{
    return MessageStore::readListedFile(entry.path, entry.file, errorText);
}

qint64 LocalMailServers::maxMessageBytes() const
{
    // The setting is in kilobytes, and 0 or less falls back to the fixed ceiling. For example, 64
    // gives 65536 bytes.
    const qint64 kiloBytes = m_settings.number(SettingId::asedtMaxMsgSize);
    return kiloBytes > 0 ? kiloBytes * 1024 : kMessageCeilingBytes;
}

QByteArray LocalMailServers::messageSizeLimitText() const
{
    const qint64 kiloBytes = m_settings.number(SettingId::asedtMaxMsgSize);
    // The text names the rule that maxMessageBytes() applies, with the same fallback at 0 or less.
    if (kiloBytes <= 0)
        return "the largest message TOVmail takes is " + QByteArray::number(kMessageCeilingBytes / 1024) + " kB";
    return "the limit for the radio link is " + QByteArray::number(kiloBytes)
           + " kB, set by [PRG] MaxMsgSize in settings.ini";
}

bool LocalMailServers::smtpsMsgReceive(const QList<QByteArray> &envelopeRecipients, const QByteArray &message)
{
    // Synchronous path: the whole message goes into a new journal and is committed before the
    // function returns. A failure in beginMessage leads to a second noticeStoreFailure call, but
    // the exchange there lets only the first one emit.
    std::unique_ptr<MessageJournal> journal = beginMessage(envelopeRecipients);
    if (journal)
        journal->append(message);
    const bool kept = journal && m_outbox->commitNow(std::move(journal));
    if (!kept)
        noticeStoreFailure();
    return kept;
}

std::unique_ptr<MessageJournal> LocalMailServers::beginMessage(const QList<QByteArray> &envelopeRecipients)
{
    QString errorText;
    // Whatever journal file the packer offers is passed on. The journal is begun with the envelope
    // recipients and the configured POP user name.
    std::unique_ptr<MessageJournal> journal = m_store.beginJournal(
        envelopeRecipients, m_settings.text(SettingId::aedtPopUserName), &errorText, m_outbox->takeJournalFile());
    if (!journal) {
        m_log.AddLogError(QStringLiteral("SMTPs: ") + errorText);
        noticeStoreFailure(errorText);
    }
    return journal;
}

bool LocalMailServers::takeMessage(std::unique_ptr<MessageJournal> journal, std::function<void(bool kept)> kept)
{
    // A null journal is refused at once, and the kept callback is never called for it.
    if (!journal) {
        noticeStoreFailure();
        return false;
    }
    // In mailsout, on the disk, before the client hears "accepted"; finished
    // (its level-9 compression, several times the cost of receiving it) and
    // synced on the committer's threads, with the others waiting.
    m_outbox->commit(std::move(journal), [this, kept = std::move(kept)](bool done) {
        // kept always runs, after the failure notice when done is false.
        if (!done)
            noticeStoreFailure();
        kept(done);
    });
    return true;
}

void LocalMailServers::packLeftJournals()
{
    m_outbox->packLeftJournals();
}

void LocalMailServers::setSyncsOn(bool on)
{
    m_outbox->setSyncsOn(on);
}

void LocalMailServers::setPackingRetryInterval(int ms)
{
    m_outbox->setRetryInterval(ms);
}

void LocalMailServers::noticeStoreFailure(const QString &reason)
{
    // The first failure sets the flag and emits. Later failures stay silent until messagePacked
    // clears the flag after a successful store, so three failed messages in a row give one notice.
    if (!m_storeFailureTold.exchange(true))
        emit errorNotice(QString::fromLatin1(kStoreFailedText), reason);
}

void LocalMailServers::messagePacked(const MessageHeaders &headers, const QByteArray &message, bool withBody)
{
    // Stored again after a failure: the mail held up is in the outbox now.
    if (m_storeFailureTold.exchange(false))
        m_flags.bolNeedSyncOut.store(true);
    MailDisplay display = displayOf(headers);
    display.withBody = withBody;
    // Only the latest message packed without its body is kept. The mutex guards it because
    // showHiddenMessages takes it out as well.
    if (!withBody) {
        const QMutexLocker lock(&m_hiddenSmtpMutex);
        m_hiddenSmtpMessage = message;
    }
    emit smtpMessageShown(display);
}

void LocalMailServers::waitUntilStored() const
{
    // Blocks the caller until the packer has nothing left in hand.
    m_outbox->waitUntilIdle();
}

void LocalMailServers::raiseSyncOut()
{
    // Told once the connection's messages are in mailsout, so a call started
    // by the notice takes them along: the packer takes its work in order.
    m_outbox->afterQueued([this] { m_flags.bolNeedSyncOut.store(true); });
}

void LocalMailServers::showPop3Message(const QByteArray &message)
{
    // Reading a message costs as much as sending it: nobody sees it while
    // the window is hidden.
    if (m_displayWanted.load()) {
        emit pop3MessageShown(displayOfMessage(message));
        return;
    }
    m_hiddenPop3Message = HiddenFile{message, MessageFileKind::Plain}; // shared, not copied
}

void LocalMailServers::keepPop3MessageFile(const QString &path)
{
    QFile file(path);
    // An unreadable file leaves the earlier hidden message in place.
    if (!file.open(QIODevice::ReadOnly))
        return;
    // The kind is taken from the path so that showHiddenMessages can decode the bytes later.
    m_hiddenPop3Message = HiddenFile{file.readAll(), messageFileKind(path)};
}

void LocalMailServers::setMessageDisplayWanted(bool wanted)
{
    m_displayWanted.store(wanted);
}

void LocalMailServers::showHiddenMessages()
{
    // Both kept messages are taken out, so each one is shown at most once; the SMTP one is taken
    // under its mutex.
    std::optional<HiddenFile> pop3 = std::exchange(m_hiddenPop3Message, std::nullopt);
    std::optional<QByteArray> smtp;
    {
        const QMutexLocker lock(&m_hiddenSmtpMutex);
        smtp = std::exchange(m_hiddenSmtpMessage, std::nullopt);
    }
    if (pop3) {
        // A POP3 message that fails to decode is dropped without a notice.
        if (const std::optional<QByteArray> message = MessageContainer::decode(std::move(pop3->bytes), pop3->kind))
            emit pop3MessageShown(displayOfMessage(*message));
    }
    if (smtp)
        emit smtpMessageShown(displayOfMessage(*smtp));
}

MailDisplay LocalMailServers::displayOfMessage(QByteArrayView message)
{
    MailDisplay display;
    QString why;
    // Header parsing runs through RunUsingModules; when a module can't serve, the reason is logged
    // and an empty display is returned.
    if (!RunUsingModules([&] { display = displayOf(ReadMessageHeaders(message, true)); }, &why))
        m_log.AddLogError(why);
    return display;
}

MailDisplay LocalMailServers::displayOf(const MessageHeaders &headers)
{
    MailDisplay display;
    display.to = joinAddresses(headers.toAddresses);
    display.from = QString::fromUtf8(headers.fromAddress);
    display.subject = headers.subject;
    display.date = headers.date;
    display.body = headers.bodyText;
    return display;
}

bool LocalMailServers::generateWelcomeMail()
{
    const QDateTime now = m_clock.now();
    TextMessage mail;
    mail.fromAddress = kWelcomeFrom;
    mail.toAddress = kWelcomeTo;
    mail.subject = QStringLiteral("Welcome to the TOVmail system...");
    mail.date = now;
    mail.highPriority = true;
    // The ID embeds the current time down to the millisecond, in an order of its own, so welcome
    // mails made at different milliseconds get different IDs.
    mail.messageId = kWelcomeIdPrefix + now.toString(QStringLiteral("yyMMddzzzssmmHH")).toLatin1() + kWelcomeIdSuffix;
    mail.body = welcomeBody();
    QString errorText;
    QByteArray composed;
    if (!RunUsingModules([&] { composed = ComposeTextMessage(mail); }, &errorText)) {
        m_log.AddLogError(errorText);
        return false;
    }
    // The mail is stored under the next number in the incoming folder as a plain file, and the
    // inbox count is refreshed only after the store succeeds.
    if (!m_store.storeNumbered(MailFolder::MailsIn, MessageFileKind::Plain, composed, &errorText)) {
        m_log.AddLogError(errorText);
        return false;
    }
    UpdateMsgInList();
    return true;
}
