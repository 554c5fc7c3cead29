/*
 * Keeps, for one caller's mailbox, how many messages have left each place, as lines appended to a
 * ledger. open() replays the lines so that the last one for a place wins. noteLeaving() appends
 * each place's next count and remembers the earlier ones. undoLeaving() appends those earlier
 * counts back for places whose messages stayed.
 */
#include "mailbox_record.h"

MailboxRecord::MailboxRecord(const QString &callerFolder)
    : m_ledger(callerFolder + QLatin1String(kFileName), kRememberedIds)
{
}

bool MailboxRecord::open(QString *errorText)
{
    m_generations.clear();
    m_before.clear();
    if (!m_ledger.open(errorText))
        return false;
    // "place generation": the last line of a place counts
    for (const QByteArray &line : m_ledger.lines()) {
        const QList<QByteArray> fields = line.split(' ');
        bool number = false;
        const int generation = fields.value(1).toInt(&number);
        // A line of any other shape, or with a negative or non-numeric count, is skipped.
        if (fields.size() == 2 && number && generation >= 0)
            m_generations.insert(fields.at(0), generation);
    }
    return true;
}

bool MailboxRecord::noteLeaving(const QList<QByteArray> &placeIds, QString *errorText)
{
    QHash<QByteArray, int> before;
    QHash<QByteArray, int> after;
    for (const QByteArray &place : placeIds) {
        // A place named twice goes up once.
        if (after.contains(place))
            continue;
        before.insert(place, generationOf(place));
        after.insert(place, generationOf(place) + 1);
    }
    if (!write(after, errorText))
        return false;
    // Replaced only after the write succeeded, so a failed note leaves the earlier undo state
    // intact.
    m_before = before;
    return true;
}

bool MailboxRecord::undoLeaving(const QList<QByteArray> &placeIds, QString *errorText)
{
    QHash<QByteArray, int> back;
    for (const QByteArray &place : placeIds) {
        if (const auto noted = m_before.constFind(place); noted != m_before.cend())
            back.insert(place, noted.value());
    }
    if (back.isEmpty())
        return true;
    if (!write(back, errorText))
        return false;
    // Removing them makes a second undo of the same places do nothing.
    for (auto it = back.cbegin(); it != back.cend(); ++it)
        m_before.remove(it.key());
    return true;
}

bool MailboxRecord::write(const QHash<QByteArray, int> &generations, QString *errorText)
{
    QList<QByteArray> lines;
    for (auto it = generations.cbegin(); it != generations.cend(); ++it)
        lines.append(it.key() + ' ' + QByteArray::number(it.value()));
    if (!m_ledger.append(lines, errorText))
        return false;
    // Memory follows the ledger only once the append has succeeded.
    m_generations.insert(generations);
    return true;
}
