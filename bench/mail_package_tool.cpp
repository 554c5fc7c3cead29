// mail_package_tool: TOVmail's packing and unpacking as a program of its own,
// so that bench/mail_packages.py times it as a whole process, as it times zip
// and unzip. It loads only what the package routines need.
//
//   mail_package_tool pack HOME         packs HOME/mailsout into HOME/work/mts.pac as a client
//                                       does before sending (CompMailToPackage); prints
//                                       "<seconds> <bytes> <path> <kB the peak memory grew by>"
//   mail_package_tool pack-server HOME  packs HOME/mailcin into HOME/work/mtc.pac as a server
//                                       does for its caller, each entry naming its message's id
//                                       in the mailbox; prints as pack
//   mail_package_tool unpack HOME       unpacks the mail package HOME/work/mtc.pac into
//                                       HOME/mailsin as a client does when mail arrived: every
//                                       message put in place as one batch, synced and
//                                       remembered (DecompPackageToMail with the client's memory
//                                       of what came), then the maildrop rebuilt; prints
//                                       "<seconds> <messages>"
//
// The seconds printed are those of the routine alone.

#include "heap_habits.h"
#include "program_module.h"
#include "hf_session.h"
#include "mail_packages.h"
#include "message_counts.h"
#include "message_digest.h"
#include "message_store.h"
#include "program_log.h"
#include "received_messages.h"
#include "settings.h"
#include "user_notices.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstring>

namespace {

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// What a package routine needs around it, as the main thread has it.
struct PackageParts
{
    explicit PackageParts(const QString &home)
        : log(home)
        , settings(home)
        , packages(hf, log, settings, notices)
    {
    }
    HfSession hf;
    ProgramLog log;
    Settings settings;
    UserNotices notices;
    MailPackages packages;
};

int unpack(const QString &home)
{
    QDir(home).mkpath(QStringLiteral("mailsin"));
    const QString received = QDir(home).filePath(QStringLiteral("work/mtc.pac"));
    PackageParts parts(home);
    const MessageStore store(home);
    MessageCounts counts(store);

    QElapsedTimer timer;
    timer.start();
    ReceivedMessages memory(home);
    MailUnpack mail;
    mail.received = &memory;
    QString error;
    const bool stored = memory.open(&error)
                        && parts.packages.DecompPackageToMail(received, store.folderPath(MailFolder::MailsIn), pmComp,
                                                              &error, &mail);
    counts.UpdateMsgInList();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (!stored)
        say(error);
    say(QStringLiteral("%1 %2").arg(seconds, 0, 'f', 6).arg(counts.intAllMsgInCnt()));
    return stored && counts.intAllMsgInCnt() == parts.hf.con().intMsgNewIn ? 0 : 1;
}

// A line of /proc/self/status in kB ("VmRSS:", "VmHWM:").
qint64 memoryKiloBytes(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// A server's package names each message by its id in the caller's mailbox.
QHash<QString, QByteArray> mailboxIds(const MessageStore &store)
{
    QHash<QString, QByteArray> ids;
    for (const QString &path : store.listMessageFiles(MailFolder::MailcIn)) {
        const QString name = QFileInfo(path).fileName();
        ids.insert(name, MessageDigest::ofMailboxMessage("bench@pop.example", name.toLatin1()));
    }
    return ids;
}

int pack(const QString &home, bool asServer)
{
    QDir(home).mkpath(QStringLiteral("work"));
    PackageParts parts(home);
    const MessageStore store(home);
    const QString package = QDir(home).filePath(asServer ? QStringLiteral("work/mtc.pac") : QStringLiteral("work/mts.pac"));
    const MailFolder folder = asServer ? MailFolder::MailcIn : MailFolder::MailsOut;
    const QHash<QString, QByteArray> ids = asServer ? mailboxIds(store) : QHash<QString, QByteArray>();

    // The peak from here on: what packing adds to the program's memory.
    const qint64 before = memoryKiloBytes("VmRSS:");
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    clear.close();
    QElapsedTimer timer;
    timer.start();
    parts.packages.CompMailToPackage(store.folderPath(folder), package, pmComp, nullptr, ids);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    const qint64 added = memoryKiloBytes("VmHWM:") - before;
    say(QStringLiteral("%1 %2 %3 %4").arg(seconds, 0, 'f', 6).arg(QFileInfo(package).size()).arg(package).arg(added));
    return parts.hf.con().intMsgNewOut > 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    // The heap as the program's main sets it.
    KeepFreedHeapForReuse();
    QCoreApplication app(argc, argv);
    ProgramModule::setFolder(QStringLiteral(TOVMAIL_BUILT_MODULES)); // the modules of this build
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 2 && (args[0] == QLatin1String("pack") || args[0] == QLatin1String("pack-server")))
        return pack(args[1], args[0] == QLatin1String("pack-server"));
    if (args.size() == 2 && args[0] == QLatin1String("unpack"))
        return unpack(args[1]);
    say(QStringLiteral("usage: mail_package_tool pack HOME | pack-server HOME | unpack HOME"));
    return 2;
}
