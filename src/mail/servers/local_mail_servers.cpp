#include "local_mail_servers.h"

#include "ansi_codec.h"
#include "hand_over_flags.h"
#include "local_server_listener.h"
#include "message_container.h"
#include "message_envelope.h"
#include "message_headers.h"
#include "pop3_session.h"
#include "program_log.h"
#include "settings.h"
#include "smtp_session.h"

#include <QFile>
#include <QFileInfo>

namespace {

constexpr qsizetype kMaxLoggedNameLength = 64;

// The welcome mail's own addresses and Message-ID, on a test domain that
// never leaves this machine.
constexpr const char *kWelcomeFrom = "tovmail@welcome.tovmail.test";
constexpr const char *kWelcomeTo = "user@welcome.tovmail.test";
constexpr const char *kWelcomeIdPrefix = "tovmail-welcome-";
constexpr const char *kWelcomeIdSuffix = "@welcome.tovmail.test";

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
    m_pop3 = new LocalServerListener(
        [this](const QHostAddress &) { return std::make_unique<Pop3Session>(*this); }, Pop3Session::busyReply(),
        m_turns, &m_throttle, this);
    m_smtp = new LocalServerListener(
        [this](const QHostAddress &peer) {
            return std::make_unique<SmtpSession>(*this, m_throttle.isSameMachine(peer));
        },
        SmtpSession::busyReply(), m_turns, &m_throttle, this);
    // Rebuilt on any thread: the main window's status timer picks the flag up.
    connect(&m_counts, &MessageCounts::statusChanged, this,
            [this] { m_flags.bolNeedStatusUpdate.store(true); }, Qt::DirectConnection);
    // One thread, so messages are numbered in the order they came.
    m_packer.setMaxThreadCount(1);
    packLeftJournals();
}

LocalMailServers::~LocalMailServers()
{
    // The connections use this object and its members: they end and go
    // before it does, and every message taken is packed.
    delete m_pop3;
    delete m_smtp;
    waitUntilStored();
}

void LocalMailServers::SetServerState(bool on)
{
    if (!on) {
        stopServer(*m_pop3, QStringLiteral("POP3s"));
        stopServer(*m_smtp, QStringLiteral("SMTPs"));
        waitUntilStored();
        emit serverStateChanged(false);
        return;
    }
    UpdateMsgInList();
    UpdateMsgOutList();
    if (!startServer(*m_pop3, QStringLiteral("POP3s"), m_settings.number(SettingId::asedtLocalPop3Port)))
        return;
    if (!startServer(*m_smtp, QStringLiteral("SMTPs"), m_settings.number(SettingId::asedtLocalSmtpPort))) {
        // Half a mail server is none: RUN gives up, so the POP3 port is freed too.
        stopServer(*m_pop3, QStringLiteral("POP3s"));
        return;
    }
    emit serverStateChanged(true);
}

bool LocalMailServers::startServer(LocalServerListener &server, const QString &prefix, int port)
{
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
    const bool wasListening = server.isListening();
    server.stop();
    if (wasListening)
        m_log.AddLogInfo(prefix + QStringLiteral(": Server stopped..."));
}

bool LocalMailServers::IsRunning() const
{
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
    const QByteArray account = m_settings.text(SettingId::aedtPopUserName);
    const QByteArray accountPassword = m_settings.password(SettingId::aedtPopPw);
    // An account without name or password would let anyone in from the LAN.
    if (account.isEmpty() || accountPassword.isEmpty())
        return false;
    return user == account && password == accountPassword;
}

QString LocalMailServers::loggedName(QByteArrayView name)
{
    QString text = AnsiCodec::toUnicode(name.first(std::min(name.size(), kMaxLoggedNameLength)));
    for (QChar &c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char('?'); // one log entry stays one line
    }
    if (name.size() > kMaxLoggedNameLength)
        text += QStringLiteral("...");
    return text;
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

bool LocalMailServers::deleteMaildropFile(const QString &path) const
{
    return m_store.deleteMessage(MailFolder::MailsIn, QFileInfo(path).fileName());
}

std::optional<QByteArray> LocalMailServers::LoadMsgFile(const QString &path, QString *errorText) const
{
    return MessageStore::readMessageFile(path, errorText);
}

qint64 LocalMailServers::maxMessageBytes() const
{
    const qint64 kiloBytes = m_settings.number(SettingId::asedtMaxMsgSize);
    return kiloBytes > 0 ? kiloBytes * 1024 : kMessageCeilingBytes;
}

QByteArray LocalMailServers::messageSizeLimitText() const
{
    const qint64 kiloBytes = m_settings.number(SettingId::asedtMaxMsgSize);
    if (kiloBytes <= 0)
        return "the largest message TOVmail takes is " + QByteArray::number(kMessageCeilingBytes / 1024) + " kB";
    return "the limit for the radio link is " + QByteArray::number(kiloBytes)
           + " kB, set by [PRG] MaxMsgSize in settings.ini";
}

bool LocalMailServers::smtpsMsgReceive(const QList<QByteArray> &envelopeRecipients, const QByteArray &message)
{
    std::unique_ptr<MessageJournal> journal = beginMessage(envelopeRecipients);
    if (journal)
        journal->append(message);
    return takeMessage(std::move(journal));
}

std::unique_ptr<MessageJournal> LocalMailServers::beginMessage(const QList<QByteArray> &envelopeRecipients)
{
    QString errorText;
    std::unique_ptr<MessageJournal> journal =
        m_store.beginJournal(envelopeRecipients, m_settings.text(SettingId::aedtPopUserName), &errorText);
    if (!journal)
        m_log.AddLogError(QStringLiteral("SMTPs: ") + errorText);
    return journal;
}

bool LocalMailServers::takeMessage(std::unique_ptr<MessageJournal> journal)
{
    // Kept as it came before the client hears "accepted"; packing it (level-9
    // compression, several times the cost of receiving it) follows on the
    // packer's thread, so the e-mail program need not wait for it.
    std::optional<QString> stored;
    if (journal) {
        QString errorText;
        stored = journal->commit(&errorText);
        if (!stored)
            m_log.AddLogError(QStringLiteral("SMTPs: ") + errorText);
    }
    if (!stored) {
        emit errorNotice(QString::fromLatin1(kStoreFailedText));
        return false;
    }
    packInBackground(*stored);
    return true;
}

void LocalMailServers::packInBackground(const QString &journal)
{
    m_counts.outboxStoreQueued();
    m_packer.start([this, journal] {
        packJournal(journal);
        m_counts.outboxStoreEnded();
    });
}

void LocalMailServers::packLeftJournals()
{
    // Taken by an earlier run that ended before it had packed them.
    for (const QString &journal : m_store.listJournals())
        packInBackground(journal);
}

void LocalMailServers::packJournal(const QString &journal)
{
    QFile file(journal);
    if (!file.open(QIODevice::ReadOnly)) {
        m_log.AddLogError(QStringLiteral("SMTPs: Can't read %1: %2").arg(journal, file.errorString()));
        return;
    }
    const OutgoingEnvelope envelope = ReadMsgHeader(file);
    const QByteArray message = file.readAll();
    file.close();
    if (!envelope.isUsable()) {
        m_log.AddLogError(QStringLiteral("SMTPs: No message in %1").arg(journal));
        return;
    }
    // The body is read only for a window that shows it; the envelope needs the headers alone.
    const bool withBody = m_displayWanted.load();
    const MessageHeaders headers = ReadMessageHeaders(message, withBody);
    const QByteArray container = MessageStore::outgoingContainer(headers.fromAddress, envelope.recipients,
                                                                 headers.ccAddresses, envelope.account, message);
    QString errorText;
    m_counts.addToOutbox([&]() -> qint64 {
        const std::optional<QString> stored =
            m_store.storeNumbered(MailFolder::MailsOut, MessageFileKind::Packed, container, &errorText);
        return stored ? container.size() : -1;
    });
    if (!errorText.isEmpty()) {
        // The journal stays: the next start packs it again.
        m_log.AddLogError(QStringLiteral("SMTPs: ") + errorText);
        emit errorNotice(QString::fromLatin1(kStoreFailedText));
        return;
    }
    QFile::remove(journal);
    MailDisplay display = displayOf(headers);
    display.withBody = withBody;
    if (!withBody) {
        const QMutexLocker lock(&m_hiddenSmtpMutex);
        m_hiddenSmtpMessage = message;
    }
    emit smtpMessageShown(display);
}

void LocalMailServers::waitUntilStored() const
{
    m_packer.waitForDone();
}

void LocalMailServers::raiseSyncOut()
{
    // Told once the connection's messages are in mailsout, so a call started
    // by the notice takes them along: the packer takes its work in order.
    if (m_packer.activeThreadCount() == 0) {
        m_flags.bolNeedSyncOut.store(true);
        return;
    }
    m_packer.start([this] { m_flags.bolNeedSyncOut.store(true); });
}

void LocalMailServers::showPop3Message(const QByteArray &message)
{
    // Reading a message costs as much as sending it: nobody sees it while
    // the window is hidden.
    if (m_displayWanted.load()) {
        emit pop3MessageShown(displayOf(ReadMessageHeaders(message, true)));
        return;
    }
    m_hiddenPop3Message = HiddenFile{message, MessageFileKind::Plain}; // shared, not copied
}

void LocalMailServers::keepPop3MessageFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    m_hiddenPop3Message = HiddenFile{file.readAll(), messageFileKind(path)};
}

void LocalMailServers::setMessageDisplayWanted(bool wanted)
{
    m_displayWanted.store(wanted);
}

void LocalMailServers::showHiddenMessages()
{
    std::optional<HiddenFile> pop3 = std::exchange(m_hiddenPop3Message, std::nullopt);
    std::optional<QByteArray> smtp;
    {
        const QMutexLocker lock(&m_hiddenSmtpMutex);
        smtp = std::exchange(m_hiddenSmtpMessage, std::nullopt);
    }
    if (pop3) {
        if (const std::optional<QByteArray> message = MessageContainer::decode(std::move(pop3->bytes), pop3->kind))
            emit pop3MessageShown(displayOf(ReadMessageHeaders(*message, true)));
    }
    if (smtp)
        emit smtpMessageShown(displayOf(ReadMessageHeaders(*smtp, true)));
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
    mail.messageId = kWelcomeIdPrefix + now.toString(QStringLiteral("yyMMddzzzssmmHH")).toLatin1() + kWelcomeIdSuffix;
    mail.body = welcomeBody();
    QString errorText;
    if (!m_store.storeNumbered(MailFolder::MailsIn, MessageFileKind::Plain, ComposeTextMessage(mail), &errorText)) {
        m_log.AddLogError(errorText);
        return false;
    }
    UpdateMsgInList();
    return true;
}
