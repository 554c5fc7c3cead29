#include "session_files.h"

#include "message_store.h"
#include "received_messages.h"
#include "whole_file.h"

#include <QDir>

namespace SessionFiles {

namespace {

const QString kMsgMask = QStringLiteral("*.msg");
// The temporary files of the package writers of earlier versions.
constexpr const char *kEarlierTemporaryMask = ".package-*.tmp";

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
    // Each step removes its own when it ends; a step a failure cut short
    // (mlist.pac is kept in its session for a repeat) leaves them to this.
    const QDir work(QDir(appDir).filePath(QStringLiteral("work")));
    for (const QString &name : kSessionWorkFiles)
        deleteFileIfExists(work.filePath(name));
}

void removeStaleFiles(const QString &appDir)
{
    // First: the messages of a batch a crash cut short lie under temporary names.
    ReceivedMessages::recover(appDir);
    const QDir dir(appDir);
    const QStringList temporaries = {QString::fromLatin1(WholeFile::kTemporaryMask),
                                     QString::fromLatin1(kEarlierTemporaryMask),
                                     QString::fromLatin1(MessageStore::kTemporaryMask)};
    // The program folder itself holds the settings, the access lists and the
    // frequency lists; log/ the speed pictures.
    QStringList folders = {appDir};
    for (const char *folder : {"log", "work", "mailsin", "mailsout", "mailcin", "mailcout"})
        folders.append(dir.filePath(QLatin1String(folder)));
    const QString delivery = DeliveryFiles::folder(appDir);
    folders.append(delivery);
    for (const QString &caller : QDir(delivery).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        folders.append(delivery + caller);
    for (const QString &folder : std::as_const(folders))
        deleteFilesInFolder(folder, temporaries);
    const QDir work(dir.filePath(QStringLiteral("work")));
    // The archive libzip was writing beside a package's temporary file.
    deleteFilesInFolder(work.path(), {QStringLiteral("*.pac$"),
                                      QString::fromLatin1(WholeFile::kTemporaryMask) + QStringLiteral(".*")});
    for (const QString &name : kSessionWorkFiles)
        deleteFileIfExists(work.filePath(name));
}

} // namespace SessionFiles
