#include "session_files.h"

#include "message_store.h"
#include "private_files.h"
#include "received_messages.h"

#include <QDir>

namespace SessionFiles {

namespace {

const QString kMsgMask = QStringLiteral("*.msg");

// What a session leaves in work/: packages, work files, received blocks.
const QStringList kSessionWorkFiles = {
    QStringLiteral("login.dat"), QStringLiteral("login.pac"), QStringLiteral("mact.dat"),
    QStringLiteral("mact.pac"),  QStringLiteral("mlist.dat"), QStringLiteral("mlist.pac"),
    QStringLiteral("mtc.pac"),   QStringLiteral("mts.pac"),
};

} // namespace

void deleteActionList(const QString &appDir)
{
    const QDir work(QDir(appDir).filePath(QStringLiteral("work")));
    deleteFileIfExists(work.filePath(QStringLiteral("mact.pac")));
    deleteFileIfExists(work.filePath(QStringLiteral("mact.dat")));
}

void deleteRelayedMessages(const QString &appDir)
{
    deleteFilesInFolder(QDir(appDir).filePath(QStringLiteral("mailcout")), kMsgMask);
}

void deleteSessionFiles(const QString &appDir)
{
    deleteFilesInFolder(QDir(appDir).filePath(QStringLiteral("mailcin")), kMsgMask);
    deleteRelayedMessages(appDir);
    deleteActionList(appDir);
    const QDir work(QDir(appDir).filePath(QStringLiteral("work")));
    deleteFileIfExists(work.filePath(QStringLiteral("login.dat")));
    deleteFileIfExists(work.filePath(QStringLiteral("login.pac")));
    deleteFileIfExists(work.filePath(QStringLiteral("mlist.pac"))); // kept in its session for a repeat
}

void removeStaleFiles(const QString &appDir)
{
    // First: the messages of a batch a crash cut short lie under temporary names.
    ReceivedMessages::recover(appDir);
    const QDir dir(appDir);
    const QStringList temporaries = {QString::fromLatin1(PrivateFiles::kTemporaryMask),
                                     QString::fromLatin1(MessageStore::kTemporaryMask)};
    for (const char *folder : {"work", "mailsin", "mailsout", "mailcin", "mailcout"}) {
        for (const QString &mask : temporaries)
            deleteFilesInFolder(dir.filePath(QLatin1String(folder)), mask);
    }
    const QString delivery = DeliveryFiles::folder(appDir);
    deleteFilesInFolder(delivery, QString::fromLatin1(PrivateFiles::kTemporaryMask));
    for (const QString &caller : QDir(delivery).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        deleteFilesInFolder(delivery + caller, QString::fromLatin1(PrivateFiles::kTemporaryMask));
    const QDir work(dir.filePath(QStringLiteral("work")));
    deleteFilesInFolder(work.path(), QStringLiteral("*.pac$"));
    for (const QString &name : kSessionWorkFiles)
        deleteFileIfExists(work.filePath(name));
}

} // namespace SessionFiles
