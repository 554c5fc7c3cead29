/*
 * Keeps the caller's record of SMTP relay outcomes as text lines in a DeliveryLedger, one line per
 * event under a message key. An event is a delivered recipient, a returned recipient with its time
 * and reply, a settled message, or a release that drops all that came before for that key. find
 * replays every line for a key in order, ledger lines first and then lines that failed to be
 * written. A message's state is therefore made up of its lines since its last release. Writes go
 * through append, which keeps unwritten lines in memory for this object's later lookups.
 */
#include "relay_record.h"

#include <QSet>

#include <algorithm>

namespace {

constexpr const char *kDelivered = "D";
constexpr const char *kReturned = "R";
constexpr const char *kSettled = "S";
constexpr const char *kReleased = "F";
// Between a message's id and its digest in a key: in neither of them.
constexpr char kKeySeparator = ':';

// A reply as one field of a line: no line ends in it.
QByteArray oneLine(const QByteArray &text)
{
    // simplified also turns CR and LF into single blanks, so a reply spread over several lines
    // stays on one line.
    return text.simplified();
}

// An address as one field: a quoted local part may hold blanks.
QByteArray field(const QByteArray &address)
{
    // Blanks and % are encoded while the listed characters are kept, so the field holds no blank.
    // For example, "a b"@x becomes "a%20b"@x.
    return address.toPercentEncoding("@<>\"!#$&'*+-/=?^_`{|}~.");
}

QByteArray address(const QByteArray &field)
{
    return QByteArray::fromPercentEncoding(field);
}

} // namespace

bool RelayRecord::Message::isDone(const QByteArray &address) const
{
    if (delivered.contains(address))
        return true;
    for (const Refusal &refusal : returned) {
        if (refusal.address == address)
            return true;
    }
    return false;
}

RelayRecord::RelayRecord(const QString &callerFolder)
    : m_ledger(callerFolder + QLatin1String(kFileName), kRememberedIds)
{
}

bool RelayRecord::open(QString *errorText, bool waitForLock)
{
    return m_ledger.open(errorText, waitForLock);
}

QByteArray RelayRecord::contentKey(const QByteArray &id, const QByteArray &digest)
{
    return id + kKeySeparator + digest;
}

QByteArray RelayRecord::keyOf(const QByteArray &id, const QByteArray &digest) const
{
    // A bare id that already holds outcomes keeps being used. Otherwise the key ties the id to the
    // content digest, so one id with two contents gets two records.
    return isKnown(find(id)) ? id : contentKey(id, digest);
}

bool RelayRecord::holdsOther(const QByteArray &id, const QByteArray &digest) const
{
    const QByteArray own = keyOf(id, digest);
    const QByteArray prefix = id + kKeySeparator;
    QSet<QByteArray> others;
    // The keys are gathered in a set first, so each other key is replayed only once.
    for (const QList<QByteArray> *lines : {&m_ledger.lines(), &m_unwritten}) {
        for (const QByteArray &line : *lines) {
            const QByteArray key = DeliveryLedger::idOf(line);
            if (key != own && key.startsWith(prefix))
                others.insert(key);
        }
    }
    return std::any_of(others.cbegin(), others.cend(), [this](const QByteArray &key) { return isKnown(find(key)); });
}

bool RelayRecord::isKnown(const Message &message)
{
    return message.settled || !message.delivered.isEmpty() || !message.returned.isEmpty();
}

RelayRecord::Message RelayRecord::find(const QByteArray &key) const
{
    Message message;
    for (const QList<QByteArray> *lines : {&m_ledger.lines(), &m_unwritten}) {
        for (const QByteArray &line : *lines) {
            if (DeliveryLedger::idOf(line) == key)
                readLine(line, message);
        }
    }
    return message;
}

void RelayRecord::readLine(const QByteArray &line, Message &message)
{
    // key D address | key R seconds address reply | key S | key F
    const QList<QByteArray> fields = line.split(' ');
    const QByteArray kind = fields.value(1);
    if (kind == kReleased) {
        message = Message(); // what came before is another message's
    } else if (kind == kSettled) {
        message.settled = true;
    } else if (kind == kDelivered && fields.size() >= 3) {
        message.delivered.append(address(fields.at(2)));
    } else if (kind == kReturned && fields.size() >= 4) {
        // The reply starts after four fields and four blanks. For "k R 100 a@b 550 no" that is
        // 1+1+3+3+4 = 12, giving "550 no".
        const qsizetype replyAt = fields.at(0).size() + fields.at(1).size() + fields.at(2).size()
                                  + fields.at(3).size() + 4;
        message.returned.append({address(fields.at(3)), line.mid(replyAt),
                                 QDateTime::fromSecsSinceEpoch(fields.at(2).toLongLong(), Qt::UTC)});
    }
}

bool RelayRecord::note(const QByteArray &key, const QList<RecipientOutcome> &outcomes, const QDateTime &when,
                       QString *errorText)
{
    QList<QByteArray> lines;
    for (const RecipientOutcome &outcome : outcomes) {
        // Kept recipients write no line, so find shows them as neither delivered nor returned.
        if (outcome.fate == RecipientFate::Delivered)
            lines.append(key + ' ' + kDelivered + ' ' + field(outcome.address));
        else if (outcome.fate == RecipientFate::Returned)
            lines.append(key + ' ' + kReturned + ' ' + QByteArray::number(when.toSecsSinceEpoch()) + ' '
                         + field(outcome.address) + ' ' + oneLine(outcome.reply));
    }
    return append(lines, errorText);
}

bool RelayRecord::settle(const QByteArray &key, QString *errorText)
{
    return append({key + ' ' + kSettled}, errorText);
}

bool RelayRecord::release(const QList<QByteArray> &keys, QString *errorText)
{
    QList<QByteArray> lines;
    for (const QByteArray &key : keys)
        lines.append(key + ' ' + kReleased);
    return append(lines, errorText);
}

bool RelayRecord::append(const QList<QByteArray> &lines, QString *errorText)
{
    if (m_ledger.append(lines, errorText))
        return true;
    // Lines that failed are kept in memory so that this object's lookups still see them. The
    // caller learns of the failure from the false return.
    m_unwritten += lines;
    return false;
}

bool RelayRecord::reserveFor(const QByteArray &key, const QList<QByteArray> &recipients, QString *errorText)
{
    // key R seconds address reply, per recipient; then key S.
    constexpr qsizetype kSecondsRoom = 20;
    // Asks for room for the settle line plus, for each recipient, a returned line with 20 bytes
    // for the seconds and kReplyRoom bytes for the reply.
    qint64 bytes = key.size() + 3;
    for (const QByteArray &recipient : recipients)
        bytes += key.size() + 4 + kSecondsRoom + field(recipient).size() + kReplyRoom + 1;
    return m_ledger.reserve(bytes, errorText);
}
