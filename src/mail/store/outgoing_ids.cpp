#include "outgoing_ids.h"

#include "delivery_ledger.h"
#include "file_identity.h"
#include "message_identity.h"
#include "private_files.h"
#include "program_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

namespace {

constexpr const char *kNextWord = "next ";
// A fresh counter starts below this (six base-36 digits).
constexpr quint64 kFirstNumberRange = quint64(1) << 31;

} // namespace

OutgoingIds::OutgoingIds(const QString &appDir)
    : m_path(DeliveryFiles::folder(appDir) + QLatin1String(kFileName))
{
}

quint64 OutgoingIds::firstNumber()
{
    return 1 + QRandomGenerator::system()->bounded(kFirstNumberRange);
}

std::optional<OutgoingIds::Record> OutgoingIds::read(QString *errorText) const
{
    Record record;
    bool missing = false;
    const std::optional<QByteArray> bytes = PrivateFiles::readFile(m_path, errorText, &missing);
    // Only a record that isn't there is none: one that is there but can't be
    // read would renumber the outbox, and a message whose answer was lost
    // would go out again under another id.
    if (!bytes)
        return missing ? std::optional(record) : std::nullopt;
    for (const QByteArray &line : bytes->split('\n')) {
        if (line.startsWith(kNextWord)) {
            bool ok = false;
            const quint64 next = line.mid(qsizetype(qstrlen(kNextWord))).toULongLong(&ok);
            record.next = ok ? next : 0;
            continue;
        }
        const qsizetype blank = line.indexOf(' ');
        const QByteArray id = line.mid(blank + 1);
        if (blank > 0 && MessageIdentity::isSenderId(id))
            record.idOfFile.insert(line.left(blank), id);
    }
    return record;
}

bool OutgoingIds::write(const Record &record, QString *errorText) const
{
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!MakePrivateFolder(folder)) {
        if (errorText)
            *errorText = QStringLiteral("Can't make the folder %1").arg(folder);
        return false;
    }
    QByteArray bytes = kNextWord + QByteArray::number(record.next) + '\n';
    for (auto it = record.idOfFile.cbegin(); it != record.idOfFile.cend(); ++it)
        bytes += it.key() + ' ' + it.value() + '\n';
    // Content only half on the disk would name a message anew: it is synced.
    return PrivateFiles::writeFileSynced(m_path, bytes, errorText).durable();
}

std::optional<QHash<QString, QByteArray>> OutgoingIds::idsOf(const QStringList &files, QString *errorText)
{
    const std::optional<Record> before = read(errorText);
    if (!before)
        return std::nullopt;
    Record now;
    // A counter that can't be read goes on from a new random number, never
    // from one already given.
    now.next = before->next != 0 ? before->next : firstNumber();
    const bool counterNew = before->next != now.next;
    QHash<QString, QByteArray> ids;
    QHash<QString, QByteArray> given;
    for (const QString &path : files) {
        const QString name = QFileInfo(path).fileName();
        const std::optional<FileIdentity> identity = FileIdentity::ofPath(path);
        if (!identity)
            continue;
        const QByteArray file = identity->uniqueId(name);
        QByteArray id = before->idOfFile.value(file);
        if (id.isEmpty()) {
            id = MessageIdentity::senderId(now.next++);
            given.insert(name, id);
        } else {
            ids.insert(name, id);
        }
        now.idOfFile.insert(file, id);
    }
    // Only a new id must be on the disk before it is named: one that can't
    // be recorded waits, and the messages that have theirs still go (sending
    // them is what frees a full disk). The lines of files gone name nothing
    // any other file could take (FileIdentity): one that can't be dropped
    // now is dropped by a later write.
    if (!given.isEmpty() || counterNew) {
        if (write(now, errorText))
            ids.insert(given);
    } else if (now.idOfFile.size() != before->idOfFile.size()) {
        write(now, nullptr);
    }
    return ids;
}
