// mail_bench_host: TOVmail's side of the mail path benchmarks (bench/*.py run it).
//
//   mail_bench_host serve HOME          the local POP3/SMTP servers of a station in HOME, as RUN
//                                       starts them, with the main window's 1 s status tick;
//                                       prints "pop3 <port> smtp <port>", runs until stdin closes;
//                                       the line "syncs off" (or "syncs on") on stdin leaves out
//                                       (or makes again) the file and folder syncs of the SMTP
//                                       path, and is answered "ok", to learn what they cost
//   mail_bench_host fill HOME FOLDER SRC   stores every file of SRC (by name) as a packed
//                                       container in HOME/FOLDER, as mail arrives there (in
//                                       mailcin as a server's reader stores the N-th message
//                                       of the mailbox)
//   mail_bench_host password TEXT       prints TEXT as settings.ini keeps a password on this PC
//   mail_bench_host read HOME PORT TLS USER PASSWORD
//                                       a server station's reader fetching every message of the
//                                       internet POP3 mailbox at 127.0.0.1:PORT (TLS mode 0, 1 or 2,
//                                       the CA from TOVMAIL_CA_FILE) into HOME/mailcin, no size limit;
//                                       prints "<messages stored> <milliseconds>", deletes nothing;
//                                       the caller is "BENCH", whose memories lie in HOME/delivery
//
// Packing and unpacking: bench/mail_package_tool.

#include "hand_over_flags.h"
#include "program_module.h"
#include "heap_habits.h"
#include "keystream_coder.h"
#include "local_mail_servers.h"
#include "message_container.h"
#include "message_counts.h"
#include "message_store.h"
#include "program_log.h"
#include "read_mail.h"
#include "settings.h"
#include "station.h"
#include "stored_password.h"
#include "user_notices.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

constexpr const char *kUser = "bench";
constexpr const char *kPassword = "bench-pw";

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

int usage()
{
    say(QStringLiteral("usage: mail_bench_host serve HOME | fill HOME FOLDER SRC | password TEXT | "
                       "read HOME PORT TLS USER PASSWORD"));
    return 2;
}

int serve(const QString &home)
{
    Station station(home);
    station.createProgramFolders();
    Settings &settings = station.settings();
    settings.setText(SettingId::aedtPopUserName, kUser);
    settings.setPassword(SettingId::aedtPopPw, kPassword);
    settings.setNumber(SettingId::asedtLocalPop3Port, 0);
    settings.setNumber(SettingId::asedtLocalSmtpPort, 0);
    LocalMailServers &servers = station.mailServers();
    servers.SetServerState(true);
    if (!servers.IsRunning()) {
        say(QStringLiteral("the servers did not start"));
        return 1;
    }
    // The main window's status timer: the counts' check and the flags it reads.
    QTimer statusTick;
    QObject::connect(&statusTick, &QTimer::timeout, &station, [&station] {
        station.counts().refreshChangedFolders();
        station.flags().bolNeedStatusUpdate.exchange(false);
        station.flags().bolNeedSyncOut.exchange(false);
    });
    statusTick.start(1000);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray commands;
    QObject::connect(&input, &QSocketNotifier::activated, qApp, [&input, &commands, &servers] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        commands.append(buffer, n);
        for (qsizetype end = commands.indexOf('\n'); end >= 0; end = commands.indexOf('\n')) {
            const QByteArray command = commands.left(end).trimmed();
            commands.remove(0, end + 1);
            if (command == "syncs off" || command == "syncs on") {
                servers.setSyncsOn(command == "syncs on");
                say(QStringLiteral("ok"));
            }
        }
    });
    say(QStringLiteral("pop3 %1 smtp %2").arg(servers.pop3Port()).arg(servers.smtpPort()));
    const int result = QCoreApplication::exec();
    servers.SetServerState(false);
    return result;
}

int fill(const QString &home, const QString &folderName, const QString &source)
{
    const MessageStore store(home);
    const QString folder = QDir(home).filePath(folderName);
    QDir().mkpath(folder);
    MailFolder target = MailFolder::MailsIn;
    for (MailFolder f : {MailFolder::MailsIn, MailFolder::MailsOut, MailFolder::MailcIn, MailFolder::MailcOut}) {
        if (MessageStore::folderName(f) == folderName)
            target = f;
    }
    const QDir sourceDir(source);
    int stored = 0;
    for (const QString &name : sourceDir.entryList(QDir::Files, QDir::Name)) {
        QFile file(sourceDir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            return 1;
        QString error;
        const bool done = target == MailFolder::MailcIn
                              ? store.storeFetchedMessage(stored + 1, file.readAll(), &error)
                              : store.storeNumbered(target, MessageFileKind::Packed,
                                                    MessageContainer::pack(file.readAll(), RandomKey64()), &error)
                                    .has_value();
        if (!done) {
            say(error);
            return 1;
        }
        ++stored;
    }
    say(QString::number(stored));
    return 0;
}

int readMailbox(const QStringList &args)
{
    const QString home = args[1];
    for (const char *folder : {"mailcin", "work", "log"})
        QDir().mkpath(QDir(home).filePath(QLatin1String(folder)));
    ProgramLog log(home);
    InternetMailSetup setup;
    setup.appDir = home;
    setup.account = InternetAccount{"127.0.0.1", args[4].toUtf8(), args[5].toUtf8(), args[2].toInt(), args[3].toInt()};
    setup.transfer = MailTransferOptions::fromEnvironment();
    setup.caller = "BENCH";
    TReadMail reader(log, setup, rmReadAll, 0, "BENCH");
    QObject::connect(&reader, &QThread::finished, qApp, &QCoreApplication::quit);
    QElapsedTimer timer;
    timer.start();
    reader.start();
    QCoreApplication::exec();
    const qint64 ms = timer.elapsed();
    const qsizetype stored = QDir(QDir(home).filePath(QStringLiteral("mailcin"))).entryList(QDir::Files).size();
    say(QStringLiteral("%1 %2").arg(stored).arg(ms));
    return reader.resultOk() ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    KeepFreedHeapForReuse();
    QCoreApplication app(argc, argv);
    ProgramModule::setFolder(QStringLiteral(TOVMAIL_BUILT_MODULES)); // the modules of this build
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 2 && args[0] == QLatin1String("serve"))
        return serve(args[1]);
    if (args.size() == 4 && args[0] == QLatin1String("fill"))
        return fill(args[1], args[2], args[3]);
    if (args.size() == 6 && args[0] == QLatin1String("read"))
        return readMailbox(args);
    if (args.size() == 2 && args[0] == QLatin1String("password")) {
        say(QString::fromLatin1(GetCodedPw(args[1].toLatin1())));
        return 0;
    }
    return usage();
}
