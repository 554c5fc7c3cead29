/*
 * Starts the mail servers the tests reach over loopback: a dovecot POP3 server and a Python SMTP
 * sink, both run by InternetMailServers, plus a Python POP3 mailbox started on its own, all
 * sharing certificates made with openssl in a temporary folder. Servers and tests share state
 * through files: messages enter mailboxes by write-then-rename, the sink's mail is read back from
 * numbered files, and flag files in the mailbox folder steer its behaviour. Python helpers
 * announce their ports on a first "PORTS" line; dovecot gets fresh ports in a generated config and
 * is probed until both accept.
 */
#include "internet_mail_servers.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

namespace {

// One limit for starting a process, for a helper's first line and for dovecot to listen; each of
// those waits gets the full 15 seconds anew.
constexpr int kStartTimeoutMs = 15000;

// Lets callers report and return in one statement; a null error pointer just drops the text.
bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // True only if opening with truncation, writing every byte and flushing all succeed; an empty
    // array leaves an empty file.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size()
        && file.flush();
}

// A message put into a mailbox whole, by its final name; a test whose
// mailbox didn't get it fails here rather than on a missing message later.
void placeMessage(const QString &tmp, const QString &target, const QByteArray &message,
                  const std::function<void(const QString &)> &beforeRename = {})
{
    // Writing under a temporary name and then renaming keeps a half-written message out of the
    // target folder; the hook runs in between, while the file still has its temporary name.
    if (!writeFile(tmp, message)) {
        ADD_FAILURE() << "could not write " << tmp.toStdString();
        return;
    }
    if (beforeRename)
        beforeRename(tmp);
    if (!QFile::rename(tmp, target))
        ADD_FAILURE() << "could not move " << tmp.toStdString() << " to " << target.toStdString();
}

// "PORTS <plain> <tls>", the line a support server prints once it listens.
bool readPorts(const QByteArray &line, const QString &script, quint16 *plainPort, quint16 *tlsPort, QString *error)
{
    // Needs exactly three space-separated words led by PORTS: "PORTS 2525 4465" gives 2525 and
    // 4465. A word that is not a number gives port 0, and the cast cuts values over 65535. Any
    // other line becomes the error, prefixed by the script name.
    const QList<QByteArray> words = line.split(' ');
    if (words.size() != 3 || words.at(0) != "PORTS")
        return fail(error, script + QStringLiteral(" said: ") + QString::fromLatin1(line));
    *plainPort = static_cast<quint16>(words.at(1).toUInt());
    *tlsPort = static_cast<quint16>(words.at(2).toUInt());
    return true;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // An absent or unreadable file reads as empty, the same as an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool runOpenssl(const QStringList &arguments, const QString &folder, QString *error)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral("openssl"), arguments);
    // A time-out, a crash and a non-zero exit all count as failure; the error carries the
    // arguments and openssl's stderr.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return fail(error, QStringLiteral("openssl %1 failed: %2")
                               .arg(arguments.join(QLatin1Char(' ')), QString::fromLocal8Bit(process.readAllStandardError())));
    return true;
}

bool makeCa(const QString &folder, const QString &name, const QString &commonName, QString *error)
{
    // Self-signed certificate with a new unencrypted P-256 key, valid two days, written as
    // name.key and name.pem into folder, the working directory runOpenssl sets.
    return runOpenssl({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                       QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                       QStringLiteral("-keyout"), name + QStringLiteral(".key"), QStringLiteral("-out"),
                       name + QStringLiteral(".pem"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                       QStringLiteral("/CN=") + commonName},
                      folder, error);
}

bool portAccepts(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    const bool connected = socket.waitForConnected(200);
    // Connects for at most 200 ms and aborts at once, so each probe leaves no connection open.
    socket.abort();
    return connected;
}

QString supportScript(const QString &name)
{
    return QStringLiteral(TOVMAIL_TEST_SUPPORT_DIR "/") + name;
}

} // namespace

quint16 FreeLoopbackPort()
{
    QTcpServer server;
    // Port 0 lets the system pick a free port; the server closes when it goes out of scope, so the
    // port is only free, not held, and another process may take it first. A failed listen gives 0.
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// --- certificates ---

bool TestCertificates::create(const QString &folder, QString *error)
{
    QDir dir(folder);
    // The second CA is independent of the first and signs nothing here, so a client trusting only
    // it cannot verify the server certificate.
    if (!makeCa(folder, QStringLiteral("ca"), QStringLiteral("TOVmail Test CA"), error) ||
        !makeCa(folder, QStringLiteral("other-ca"), QStringLiteral("Unrelated Test CA"), error))
        return false;
    if (!writeFile(dir.filePath(QStringLiteral("server.ext")),
                   "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                   "keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n"))
        return fail(error, QStringLiteral("can't write server.ext"));
    // A key and signing request come first, then ca signs it for two days, with -CAcreateserial
    // making the serial file on first use.
    if (!runOpenssl({QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                     QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                     QStringLiteral("server.key"), QStringLiteral("-out"), QStringLiteral("server.csr"),
                     QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")},
                    folder, error) ||
        !runOpenssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("server.csr"),
                     QStringLiteral("-CA"), QStringLiteral("ca.pem"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                     QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), QStringLiteral("server.pem"),
                     QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"), QStringLiteral("server.ext")},
                    folder, error))
        return false;
    // The paths are set only once every step has succeeded; on failure the members keep their
    // earlier values.
    caFile = dir.filePath(QStringLiteral("ca.pem"));
    otherCaFile = dir.filePath(QStringLiteral("other-ca.pem"));
    certFile = dir.filePath(QStringLiteral("server.pem"));
    keyFile = dir.filePath(QStringLiteral("server.key"));
    return true;
}

// --- helper processes ---

TestServerProcess::~TestServerProcess()
{
    stop();
}

bool TestServerProcess::running() const
{
    return m_process->state() != QProcess::NotRunning;
}

void TestServerProcess::stop()
{
    if (!running())
        return;
    // terminate gets five seconds; a process still alive then is killed and waited for up to five
    // seconds more.
    m_process->terminate();
    if (!m_process->waitForFinished(5000)) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
}

QString TestServerProcess::output() const
{
    // Returns only what stderr holds now, and reading consumes it, so a later call sees only newer
    // output.
    return QString::fromLocal8Bit(m_process->readAllStandardError());
}

bool StartSupportScript(TestServerProcess &process, const QString &script, const QStringList &arguments,
                        QByteArray *firstLine, QString *error)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        return fail(error, QStringLiteral("python3 not found"));
    QProcess &p = process.process();
    // -u turns off Python's output buffering, so the ports line reaches the pipe as soon as it is
    // printed.
    p.start(python, QStringList{QStringLiteral("-u"), supportScript(script)} + arguments);
    if (!p.waitForStarted(kStartTimeoutMs))
        return fail(error, QStringLiteral("%1 did not start").arg(script));
    // One deadline covers the whole wait for a full line; each waitForReadyRead gets only the time
    // left, so slowly arriving pieces cannot stretch it.
    const QDeadlineTimer deadline(kStartTimeoutMs);
    while (!p.canReadLine()) {
        if (deadline.hasExpired() || !p.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            return fail(error, QStringLiteral("%1 did not report its port: %2")
                                   .arg(script, QString::fromLocal8Bit(p.readAllStandardError())));
    }
    *firstLine = p.readLine().trimmed();
    return true;
}

// --- dovecot ---

void DovecotPop3Server::addUser(const QByteArray &name, const QByteArray &password)
{
    // Users must be added before start(), which writes the passwd file and creates their maildirs
    // only then.
    m_users.append({name, password});
}

QString DovecotPop3Server::maildir(const QByteArray &user) const
{
    return QDir(m_folder).filePath(QStringLiteral("home/") + QString::fromLatin1(user) + QStringLiteral("/Maildir"));
}

void DovecotPop3Server::handOver(const QString &path) const
{
    // Ownership changes only when start() chose a user to run dovecot as, which happens only as
    // root; chown errors are ignored.
    if (m_uid < 0)
        return;
    [[maybe_unused]] const int ignored = ::chown(QFile::encodeName(path).constData(), m_uid, m_gid);
    // Hidden entries and subfolders are included, so maildir subfolders and any files in them
    // change hands too.
    QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        [[maybe_unused]] const int each = ::chown(QFile::encodeName(it.next()).constData(), m_uid, m_gid);
}

bool DovecotPop3Server::start(const QString &folder, const TestCertificates &certificates, QString *error)
{
    m_folder = folder;
    QDir dir(folder);
    dir.mkpath(QStringLiteral("."));
    const QString dovecot = QStandardPaths::findExecutable(
        QStringLiteral("dovecot"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin"), QStringLiteral("/sbin")});
    if (dovecot.isEmpty())
        return fail(error, QStringLiteral("dovecot not found: scripts/install-deps installs dovecot-core and dovecot-pop3d"));

    // Its login processes refuse to run as root: as root, the server runs as the dovecot user.
    QByteArray userName;
    // Falls back to nobody when there is no dovecot user; either way m_uid and m_gid become that
    // user's ids, which turns on handOver and the privilege drop below.
    if (::geteuid() == 0) {
        const passwd *entry = ::getpwnam("dovecot");
        if (!entry)
            entry = ::getpwnam("nobody");
        if (!entry)
            return fail(error, QStringLiteral("no unprivileged user to run dovecot as"));
        m_uid = static_cast<int>(entry->pw_uid);
        m_gid = static_cast<int>(entry->pw_gid);
        userName = entry->pw_name;
    } else {
        // Not root: dovecot runs as the current user and m_uid stays negative.
        userName = ::getpwuid(::geteuid())->pw_name;
    }
    // These ids also go into the userdb, so mail files are accessed as the user dovecot runs as.
    const gid_t gid = m_uid < 0 ? ::getegid() : static_cast<gid_t>(m_gid);
    const uid_t uid = m_uid < 0 ? ::geteuid() : static_cast<uid_t>(m_uid);
    const group *groupEntry = ::getgrgid(gid);
    // A gid with no group entry falls back to the user's name as the group name.
    const QByteArray groupName = groupEntry ? QByteArray(groupEntry->gr_name) : userName;

    QByteArray passwd;
    for (const auto &[name, password] : m_users) {
        // One passwd-file line per user, as name:{PLAIN}password, with that user's cur, new and
        // tmp folders made alongside.
        passwd += name + ":{PLAIN}" + password + '\n';
        for (const char *sub : {"cur", "new", "tmp"})
            dir.mkpath(maildir(name) + QLatin1Char('/') + QLatin1String(sub));
    }
    if (!writeFile(dir.filePath(QStringLiteral("passwd")), passwd))
        return fail(error, QStringLiteral("could not write dovecot's passwd file in ") + folder);
    dir.mkpath(QStringLiteral("run"));
    dir.mkpath(QStringLiteral("state"));

    // A free port may be taken by a test running beside this one before
    // dovecot binds it: then it ends at once, and another pair is tried.
    const auto launch = [&]() -> bool {
        // A new pair of ports on every attempt, since a clash on the last pair is what makes
        // retrying worthwhile.
        m_pop3Port = FreeLoopbackPort();
        m_pop3sPort = FreeLoopbackPort();
        const QByteArray base = QFile::encodeName(folder);
        // Run state, state, log and passwd file all live under folder; chroot is cleared for the
        // login and anvil services, and auth failures get no delay.
        const QByteArray config =
            "base_dir = " + base + "/run\n"
            "state_dir = " + base + "/state\n"
            "log_path = " + base + "/dovecot.log\n"
            "protocols = pop3\n"
            "listen = 127.0.0.1\n"
            "ssl = yes\n"
            "ssl_cert = <" + base + "/server.pem\n"
            "ssl_key = <" + base + "/server.key\n"
            "disable_plaintext_auth = no\n"
            "auth_mechanisms = plain login\n"
            "auth_failure_delay = 0\n"
            "default_internal_user = " + userName + "\n"
            "default_internal_group = " + groupName + "\n"
            "default_login_user = " + userName + "\n"
            "first_valid_uid = 0\n"
            "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN username_format=%u " + base + "/passwd\n}\n"
            "userdb {\n  driver = static\n  args = uid=" + QByteArray::number(uid) + " gid=" + QByteArray::number(gid) +
            " home=" + base + "/home/%u\n}\n"
            "mail_location = maildir:~/Maildir\n"
            "service pop3-login {\n  chroot =\n"
            "  inet_listener pop3 {\n    port = " + QByteArray::number(m_pop3Port) + "\n  }\n"
            "  inet_listener pop3s {\n    port = " + QByteArray::number(m_pop3sPort) + "\n    ssl = yes\n  }\n}\n"
            "service anvil {\n  chroot =\n}\n";
        const QString configPath = dir.filePath(QStringLiteral("dovecot.conf"));
        if (!writeFile(configPath, config))
            return fail(error, QStringLiteral("could not write ") + configPath);
        // Its key and config must be readable by the user it runs as.
        QFile::copy(certificates.certFile, dir.filePath(QStringLiteral("server.pem")));
        // The config reads server.pem and server.key from folder, so the certificate files are
        // copied there.
        QFile::copy(certificates.keyFile, dir.filePath(QStringLiteral("server.key")));
        // Runs after every file of this attempt exists, so the unprivileged user can read them
        // all.
        handOver(folder);

        QProcess &process = m_process.process();
        if (m_uid >= 0) {
            const uid_t dropUid = uid;
            const gid_t dropGid = gid;
            // Runs in the child between fork and exec: supplementary groups are cleared first,
            // then the gid is set while that is still permitted, then the uid; any failure ends
            // the child with status 126.
            process.setChildProcessModifier([dropUid, dropGid] {
                if (::setgroups(0, nullptr) != 0 || ::setgid(dropGid) != 0 || ::setuid(dropUid) != 0)
                    ::_exit(126);
            });
        }
        // -F keeps dovecot in the foreground, so the QProcess is the server itself and running()
        // tracks it.
        process.start(dovecot, {QStringLiteral("-F"), QStringLiteral("-c"), configPath});
        if (!process.waitForStarted(kStartTimeoutMs))
            return fail(error, QStringLiteral("dovecot did not start"));
        const QDeadlineTimer deadline(kStartTimeoutMs);
        // Both listeners must accept before the server counts as up; polling every 50 ms stops
        // early once dovecot exits, which is how a port clash shows.
        while (!(portAccepts(m_pop3Port) && portAccepts(m_pop3sPort))) {
            if (!m_process.running() || deadline.hasExpired())
                return fail(error, QStringLiteral("dovecot is not listening: %1 %2").arg(m_process.output(), log()));
            QThread::msleep(50);
        }
        return true;
    };
    for (int attempt = 1;; ++attempt) {
        if (launch())
            return true;
        // At most three attempts, and a retry only after dovecot has exited; a server still
        // running when its attempt failed is reported at once.
        if (m_process.running() || attempt == 3)
            return false;
    }
}

void DovecotPop3Server::addMessage(const QByteArray &user, const QByteArray &message)
{
    ++m_delivered;
    // Each delivery gets its own name, and the leading number keeps the same digit count, so
    // sorting names as text keeps delivery order.
    const QString name = QStringLiteral("%1.M%2P1.tovtest").arg(1700000000 + m_delivered).arg(m_delivered);
    const QString tmp = maildir(user) + QStringLiteral("/tmp/") + name;
    const QString target = maildir(user) + QStringLiteral("/new/") + name;
    // Ownership is handed over while the file is still in tmp, so dovecot can read it from the
    // moment it appears in new.
    placeMessage(tmp, target, message, [this](const QString &path) { handOver(path); });
}

QStringList DovecotPop3Server::messageFiles(const QByteArray &user) const
{
    QStringList files;
    for (const char *sub : {"/cur", "/new"}) {
        const QDir dir(maildir(user) + QLatin1String(sub));
        for (const QString &name : dir.entryList(QDir::Files))
            files << dir.filePath(name);
    }
    // Sorting by file name rather than full path keeps a message's place when it moves from new to
    // cur.
    std::sort(files.begin(), files.end(), [](const QString &a, const QString &b) {
        return QFileInfo(a).fileName() < QFileInfo(b).fileName();
    });
    return files;
}

QList<QByteArray> DovecotPop3Server::messages(const QByteArray &user) const
{
    QList<QByteArray> out;
    for (const QString &file : messageFiles(user))
        out << readFile(file);
    return out;
}

void DovecotPop3Server::removeMessage(const QByteArray &user, int number)
{
    const QStringList files = messageFiles(user);
    // Numbers count from 1 in the sorted order; an out-of-range number does nothing.
    if (number >= 1 && number <= files.size())
        QFile::remove(files.at(number - 1));
}

QString DovecotPop3Server::log() const
{
    return QString::fromLocal8Bit(readFile(QDir(m_folder).filePath(QStringLiteral("dovecot.log"))));
}

// --- SMTP sink ---

bool SmtpSink::start(const QString &folder, const TestCertificates &certificates, const Options &options,
                     QString *error)
{
    m_out = folder;
    QDir().mkpath(folder);
    QStringList arguments{QStringLiteral("--cert"), certificates.certFile, QStringLiteral("--key"),
                          certificates.keyFile,    QStringLiteral("--out"),  folder,
                          QStringLiteral("--mechs"), QString::fromLatin1(options.mechanisms)};
    if (!options.user.isEmpty())
        arguments << QStringLiteral("--user") << QString::fromLatin1(options.user) << QStringLiteral("--password")
                  << QString::fromLatin1(options.password);
    for (const QByteArray &rejected : options.rejectedRecipients)
        arguments << QStringLiteral("--reject") << QString::fromLatin1(rejected);
    for (const auto &[address, reply] : options.refusalReplies)
        arguments << QStringLiteral("--refuse-with") << QString::fromLatin1(address + '=' + reply.toHex());
    for (const auto &[user, password] : options.moreAccounts)
        arguments << QStringLiteral("--account") << QString::fromLatin1(user + ':' + password);
    if (options.stallDataSeconds > 0)
        arguments << QStringLiteral("--stall-data") << QString::number(options.stallDataSeconds);
    for (const QByteArray &deferred : options.deferredRecipients)
        arguments << QStringLiteral("--defer") << QString::fromLatin1(deferred);
    if (!options.deferFile.isEmpty())
        arguments << QStringLiteral("--defer-file") << options.deferFile;
    if (!options.deferReply.isEmpty())
        arguments << QStringLiteral("--defer-reply") << QString::fromLatin1(options.deferReply);
    if (options.maxLineLength > 0)
        arguments << QStringLiteral("--max-line") << QString::number(options.maxLineLength);
    // The defer-after file exists before the script starts, empty when deferAfterMessages is
    // negative, and tests can rewrite it later through deferAfter.
    deferAfter(options.deferAfterMessages);
    arguments << QStringLiteral("--defer-after-file") << deferAfterFile();
    QByteArray line;
    if (!StartSupportScript(m_process, QStringLiteral("smtp_sink.py"), arguments, &line, error))
        return false;
    return readPorts(line, QStringLiteral("smtp_sink.py"), &m_plainPort, &m_tlsPort, error);
}

QString SmtpSink::deferAfterFile() const
{
    return QDir(m_out).filePath(QStringLiteral("defer-after"));
}

void SmtpSink::deferAfter(int messages) const
{
    // A negative count writes an empty file; any other count is written as decimal text.
    if (!writeFile(deferAfterFile(), messages < 0 ? QByteArray() : QByteArray::number(messages)))
        ADD_FAILURE() << "could not write " << deferAfterFile().toStdString();
}

QList<SmtpSink::Received> SmtpSink::received() const
{
    QList<Received> out;
    // Reads msg-1, msg-2 and so on, stopping at the first number with no .json file; absent JSON
    // fields give empty strings and false.
    for (int n = 1;; ++n) {
        const QString base = QDir(m_out).filePath(QStringLiteral("msg-%1").arg(n));
        if (!QFile::exists(base + QStringLiteral(".json")))
            break;
        const QJsonObject envelope = QJsonDocument::fromJson(readFile(base + QStringLiteral(".json"))).object();
        Received item;
        item.from = envelope.value(QStringLiteral("from")).toString().toUtf8();
        for (const QJsonValue &value : envelope.value(QStringLiteral("rcpt")).toArray())
            item.recipients << value.toString().toUtf8();
        item.authUser = envelope.value(QStringLiteral("auth")).toString().toUtf8();
        item.tls = envelope.value(QStringLiteral("tls")).toBool();
        item.message = readFile(base + QStringLiteral(".eml"));
        out << item;
    }
    return out;
}

// --- a mailbox of our own ---

bool Pop3Mailbox::start(const QString &folder, const TestCertificates &certificates, Uidl uidl, QString *error,
                        Apop apop, const Login &login)
{
    m_folder = folder;
    QDir().mkpath(folder);
    // An empty login password falls back to kPop3Password; it goes as hex so any bytes survive the
    // command line.
    const QByteArray password = login.password.isEmpty() ? QByteArray(InternetMailServers::kPop3Password) : login.password;
    QStringList arguments{QStringLiteral("--folder"),       folder,
                          QStringLiteral("--cert"),         certificates.certFile,
                          QStringLiteral("--key"),          certificates.keyFile,
                          QStringLiteral("--user"),         QString::fromLatin1(InternetMailServers::kPop3User),
                          QStringLiteral("--password-hex"), QString::fromLatin1(password.toHex()),
                          QStringLiteral("--uidl"),
                          uidl == Uidl::None ? QStringLiteral("none") : QStringLiteral("content")};
    if (apop == Apop::TimestampButRefused)
        arguments << QStringLiteral("--apop");
    if (login.saslCramMd5)
        arguments << QStringLiteral("--sasl");
    QByteArray line;
    if (!StartSupportScript(m_process, QStringLiteral("pop3_mailbox.py"), arguments, &line, error))
        return false;
    return readPorts(line, QStringLiteral("pop3_mailbox.py"), &m_plainPort, &m_tlsPort, error);
}

void Pop3Mailbox::addMessage(const QByteArray &message)
{
    ++m_delivered;
    // Six-digit zero padding keeps name order equal to delivery order up to 999999 messages; the
    // in-progress file ends in .tmp, so messages(), which lists only *.eml, skips it.
    const QString name = QDir(m_folder).filePath(QStringLiteral("%1.eml").arg(m_delivered, 6, 10, QLatin1Char('0')));
    placeMessage(name + QStringLiteral(".tmp"), name, message);
}

QList<QByteArray> Pop3Mailbox::messages() const
{
    QList<QByteArray> out;
    const QDir dir(m_folder);
    for (const QString &name : dir.entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name))
        out << readFile(dir.filePath(name));
    return out;
}

void Pop3Mailbox::raiseFlag(const char *fileName)
{
    // Opening for writing creates an empty file when there is none; the file's existence is the
    // flag.
    QFile flag(QDir(m_folder).filePath(QLatin1String(fileName)));
    if (!flag.open(QIODevice::WriteOnly))
        ADD_FAILURE() << "can't write " << flag.fileName().toStdString();
}

void Pop3Mailbox::dropNextQuitAnswer()
{
    raiseFlag("drop-quit-answer");
}

void Pop3Mailbox::commitOneDeletionAtNextQuit()
{
    raiseFlag("partial-quit");
}

void Pop3Mailbox::commitOneDeletionAtNextQuitThenBeBusy()
{
    // Raises two flags: the busy one here and the partial-QUIT one through
    // commitOneDeletionAtNextQuit.
    raiseFlag("busy-after-partial-quit");
    commitOneDeletionAtNextQuit();
}

void Pop3Mailbox::endBusy()
{
    const QString busy = QDir(m_folder).filePath(QStringLiteral("busy"));
    // An absent busy file is fine; only failing to remove an existing one fails the test.
    if (QFile::exists(busy) && !QFile::remove(busy))
        ADD_FAILURE() << "can't remove " << busy.toStdString();
}

void Pop3Mailbox::setGreeting(const QByteArray &text)
{
    if (!writeFile(QDir(m_folder).filePath(QStringLiteral("greeting")), text))
        ADD_FAILURE() << "can't write the greeting";
}

void Pop3Mailbox::withdrawStlsAfterApop()
{
    raiseFlag("no-stls-after-apop");
}

QList<QByteArray> Pop3Mailbox::linesOf(const char *fileName) const
{
    const QString path = QDir(m_folder).filePath(QLatin1String(fileName));
    // A missing file gives an empty list, and empty lines, including the one after a trailing
    // newline, are removed.
    QList<QByteArray> lines = QFile::exists(path) ? readFile(path).split('\n') : QList<QByteArray>();
    lines.removeAll(QByteArray());
    return lines;
}

// --- both ---

InternetMailServers::InternetMailServers()
    : m_dir(QDir::tempPath() + QStringLiteral("/tovsrv-XXXXXX"))
{
}

SmtpSink::Options InternetMailServers::defaultSmtpOptions()
{
    SmtpSink::Options options;
    options.user = kSmtpUser;
    options.password = kSmtpPassword;
    return options;
}

bool InternetMailServers::start(QString *error, const SmtpSink::Options &smtpOptions, bool withMailbox)
{
    QDir dir(m_dir.path());
    // The dovecot user (when the tests run as root) must pass through to its folder.
    QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                            QFileDevice::ExeGroup | QFileDevice::ExeOther);
    dir.mkpath(QStringLiteral("certs"));
    if (!certificates.create(dir.filePath(QStringLiteral("certs")), error))
        return false;
    // The POP3 user is added even when withMailbox is false, since start() is where dovecot's
    // passwd file gets written.
    pop3.addUser(kPop3User, kPop3Password);
    if (withMailbox && !pop3.start(dir.filePath(QStringLiteral("dovecot")), certificates, error))
        return false;
    // The SMTP sink always starts, last, with the same certificates.
    return smtp.start(dir.filePath(QStringLiteral("smtp")), certificates, smtpOptions, error);
}
