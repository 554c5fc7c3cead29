/*
 * Keeps the per-caller file of APOP refusals. Each line holds an account digest and a
 * greeting-form digest, and every change reads and rewrites the whole file under one process-wide
 * mutex. greetingOf looks up the account's key. remember drops any entry of that account, appends
 * it as newest, then trims the oldest beyond kMaxAccounts. forget rewrites the file only when it
 * removed something.
 */
#include "apop_refusals.h"

#include "private_files.h"
#include "program_folder.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

namespace {

// The workers and the access test may log in for one caller at once: each
// change reads and writes the file whole under this lock.
QMutex g_fileLock;

QByteArray digest(const QByteArray &bytes)
{
    // The first 32 hex characters of SHA-256 (128 bits); they hold no blank or newline, so the
    // "key form" line format stays parseable.
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(32);
}

} // namespace

ApopRefusals::ApopRefusals(const QString &callerFolder)
    : m_folder(callerFolder)
{
}

QByteArray ApopRefusals::accountKey(const InternetAccount &account)
{
    // The host is lowercased, so "Mail.Example.org" and "mail.example.org" give one key; the
    // newlines keep the fields from running into each other.
    return digest(account.host.toLower() + '\n' + QByteArray::number(account.port) + '\n' + account.user);
}

QByteArray ApopRefusals::greetingForm(const QByteArray &greeting)
{
    // RFC 1939: the timestamp is a msg-id, "<" ... "@" ... ">".
    const qsizetype open = greeting.indexOf('<');
    const qsizetype close = open < 0 ? -1 : greeting.indexOf('>', open);
    // For "+OK ready <1896.69@host>" the stamp is found and "+OK ready <>" is digested. Without
    // "<", without a later ">", or without an "@" between them, the whole greeting is digested.
    const bool stamped = close > open && greeting.mid(open, close - open).contains('@');
    return digest(stamped ? greeting.left(open) + "<>" + greeting.mid(close + 1) : greeting);
}

ApopRefusals::Entries ApopRefusals::read() const
{
    Entries entries;
    const QString path = m_folder + QLatin1String(kFileName);
    if (m_folder.isEmpty() || !QFileInfo::exists(path))
        return entries;
    // An unreadable file counts as empty. Lines without exactly two non-empty fields, such as the
    // empty one after the final newline, are skipped.
    for (const QByteArray &line : PrivateFiles::readFile(path).value_or(QByteArray()).split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() == 2 && !fields.at(0).isEmpty() && !fields.at(1).isEmpty())
            entries.append({fields.at(0), fields.at(1)});
    }
    return entries;
}

void ApopRefusals::write(const Entries &entries) const
{
    QByteArray content;
    for (const auto &[account, form] : entries)
        content += account + ' ' + form + '\n';
    // Not synced: a memory lost to a power cut costs one refused APOP.
    if (MakePrivateFolder(m_folder))
        (void)PrivateFiles::writeFile(m_folder + QLatin1String(kFileName), content);
}

std::optional<QByteArray> ApopRefusals::greetingOf(const InternetAccount &account) const
{
    const QMutexLocker lock(&g_fileLock);
    const QByteArray key = accountKey(account);
    for (const auto &[known, form] : read()) {
        if (known == key)
            return form;
    }
    return std::nullopt;
}

void ApopRefusals::remember(const InternetAccount &account, const QByteArray &greeting)
{
    if (m_folder.isEmpty())
        return;
    const QMutexLocker lock(&g_fileLock);
    const QByteArray key = accountKey(account);
    Entries entries = read();
    entries.removeIf([&](const auto &entry) { return entry.first == key; });
    entries.append({key, greetingForm(greeting)});
    // Entries are oldest first, so with 17 after the append, remove(0, 1) drops the oldest.
    if (entries.size() > kMaxAccounts)
        entries.remove(0, entries.size() - kMaxAccounts);
    write(entries);
}

void ApopRefusals::forget(const InternetAccount &account)
{
    if (m_folder.isEmpty())
        return;
    const QMutexLocker lock(&g_fileLock);
    const QByteArray key = accountKey(account);
    Entries entries = read();
    // removeIf returns the count removed; an unknown account leaves the file unwritten.
    if (entries.removeIf([&](const auto &entry) { return entry.first == key; }) > 0)
        write(entries);
}
