/*
 * Relays the caller's outgoing mail to the internet SMTP server and tells the caller, line by
 * line, what became of each message. The constructor opens every file of the MailcOut folder and
 * holds its descriptor; Execute then opens the caller's RelayRecord, writes reports kept from
 * earlier failures, returns each oversized message, and reads, decodes and relays each held file
 * in turn. For every message, relay consults the record, sends only to recipients not yet done,
 * notes the outcomes, and then either settles the message (writing a returned-mail report where a
 * recipient was refused) or keeps it for the next call. Once the record can't be written or the
 * connection fails, each later message is kept unsent; without a caller folder, outcomes live only
 * in m_memory for this run.
 */
#include "send_mail.h"

#include "ansi_codec.h"
#include "checkpoint.h"
#include "delivery_ledger.h"
#include "hex_forms.h"
#include "message_container.h"
#include "message_digest.h"
#include "message_envelope.h"
#include "message_headers.h"
#include "outgoing_relay.h"
#include "program_log.h"
#include "returned_mail.h"
#include "settings.h"
#include "smtp_address.h"
#include "smtp_client.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The receiver reads the first 80 characters of a line, its CR included.
constexpr qsizetype kMaxPeerLine = 79;
const QByteArray kReturnedStart = "mts:ret ";
const QByteArray kKeptStart = "mts:kept ";

// Example: start "mts:kept 17" and reply "451  try\r\n later" give "mts:kept 17 451 try later";
// whatever passes 79 characters is cut here, and replyLines sends the whole reply ahead of it.
QByteArray outcomeLine(const QByteArray &start, const QByteArray &reply)
{
    QByteArray line = start;
    if (!reply.isEmpty())
        line += ' ' + PrintableAscii(reply.simplified());
    return line.left(kMaxPeerLine);
}

// The header lines of a message, up to the empty line.
QByteArray headerBlock(const QByteArray &message)
{
    // A line that is empty once trimmed (a bare "\r\n" too) ends the header, and the block keeps
    // the line ends of the lines before it: "Subject: a\r\n\r\nbody" gives "Subject: a\r\n".
    qsizetype at = 0;
    while (at < message.size()) {
        qsizetype end = message.indexOf('\n', at);
        end = end < 0 ? message.size() : end + 1;
        const QByteArray line = message.mid(at, end - at).trimmed();
        if (line.isEmpty())
            return message.left(at);
        at = end;
    }
    // With no empty line, the whole message counts as its header.
    return message;
}

QByteArray joined(const QList<QByteArray> &addresses)
{
    return addresses.join(", ");
}

const QByteArray kCantLoad = "Can't load or found mail data...";

// This station's own refusals, in the words an SMTP server would use.
const QByteArray kUnsendableRecipient = "553 5.1.3 Bad recipient address syntax";
const QByteArray kUnsendableSender = "553 5.1.7 Bad sender address syntax";

// The recipients no SMTP server could be sent (all of them when the sender is
// such), taken out of pending: refused for good, by this station.
QList<RecipientOutcome> takeUnsendable(const QByteArray &from, QList<QByteArray> &pending)
{
    QList<RecipientOutcome> refused;
    QList<QByteArray> sendable;
    // No server takes mail from an address it can't read: the message comes back whole.
    const bool fromSendable = SmtpAddress::isMailbox(from);
    // Each recipient goes into exactly one of the two lists, in its order.
    for (const QByteArray &recipient : std::as_const(pending)) {
        if (!fromSendable)
            refused.append({recipient, RecipientFate::Returned, kUnsendableSender});
        else if (!SmtpAddress::isMailbox(recipient))
            refused.append({recipient, RecipientFate::Returned, kUnsendableRecipient});
        else
            sendable.append(recipient);
    }
    // Only the sendable recipients stay pending for the SMTP session; the refused ones join the
    // outcomes that are noted with it.
    pending = sendable;
    return refused;
}

} // namespace

TSendMail::TSendMail(ProgramLog &log, const InternetMailSetup &setup, Caller caller)
    : InternetMailWorker(MailWorkerKind::SendMail, log, setup)
    , m_caller(std::move(caller))
    , m_callerFolder(DeliveryFiles::callerFolder(setup.appDir, m_caller.call))
{
    // Opened now, so the files listed at construction are the ones Execute relays; a failed open
    // leaves descriptor -1, and relayFile then keeps that message as unreadable. O_NOFOLLOW
    // refuses a file whose last path part is a symbolic link.
    for (const QString &path : store().listMessageFiles(MailFolder::MailcOut)) {
        const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        m_files.push_back({QFileInfo(path).fileName(), descriptor});
    }
}

TSendMail::~TSendMail()
{
    // Only descriptors not yet handed to a QFile in relayFile are still open here.
    for (const HeldFile &file : m_files) {
        if (file.descriptor >= 0)
            ::close(file.descriptor);
    }
}

QByteArray TSendMail::sentLine(const QByteArray &id)
{
    return "mts:sent " + id;
}

QByteArray TSendMail::returnedLine(const QByteArray &id, const QByteArray &reply)
{
    return outcomeLine(kReturnedStart + id, reply);
}

QByteArray TSendMail::keptLine(const QByteArray &id, const QByteArray &reply)
{
    return outcomeLine(kKeptStart + id, reply);
}

// Returns nothing when the whole outcome line fits in 79 characters; otherwise the full reply,
// split into pieces of at most 79 characters each, starting with kReplyPiecePrefix, goes ahead of
// the cut outcome line.
QList<QByteArray> TSendMail::replyLines(const QByteArray &start, const QByteArray &reply)
{
    const QByteArray text = PrintableAscii(reply.simplified());
    if (start.size() + 1 + text.size() <= kMaxPeerLine)
        return {};
    // A piece never ends with its blank: the receiver trims a line's end.
    const qsizetype room = kMaxPeerLine - qsizetype(qstrlen(kReplyPiecePrefix));
    QList<QByteArray> lines;
    for (qsizetype at = 0; at < text.size();) {
        qsizetype length = std::min(room, text.size() - at);
        // simplified() leaves only single blanks, so moving back one character ends the piece on a
        // non-blank and the blank begins the next piece; the last piece is never shortened.
        if (at + length < text.size() && text.at(at + length - 1) == ' ')
            --length;
        lines.append(kReplyPiecePrefix + text.mid(at, length));
        at += length;
    }
    return lines;
}

void TSendMail::tellOutcome(const QByteArray &start, const QByteArray &reply)
{
    // The pieces come first, so the receiver has the whole reply before the line that ends what it
    // hears of the message.
    for (const QByteArray &piece : replyLines(start, reply))
        SendToPeer(piece);
    SendToPeer(outcomeLine(start, reply));
}

// Example: MaxMsgSize 500 gives 512000 bytes; 0 or less falls back to kRelayCeilingBytes.
qint64 TSendMail::relayLimitBytes(const Settings &settings)
{
    const qint64 kiloBytes = settings.number(SettingId::asedtMaxMsgSize);
    return kiloBytes > 0 ? kiloBytes * 1024 : kRelayCeilingBytes;
}

void TSendMail::applyResult(MailWorkerResults &results) const
{
    MailWorker::applyResult(results);
    results.keptMail = m_kept;
    results.relayedMail = m_messages;
    results.keptWhy = m_keptWhy;
    // Told if an earlier worker for this caller told it, or this one did.
    results.headerStoodInTold = m_caller.headerStoodInTold || m_headerStoodInTold;
    results.settledIds = m_settled;
}

void TSendMail::Execute()
{
    setResultOk(true);
    // Oversized messages count among the relayed ones, though each is only returned.
    m_messages = int(m_files.size() + std::size_t(m_caller.oversized.size()));
    if (m_messages > 0)
        SendToPeer("Remote SMTP access...");
    // Without a caller folder no record is made: the keys and outcomes of this run stay in
    // m_memory alone.
    if (!m_callerFolder.isEmpty()) {
        m_record = std::make_unique<RelayRecord>(m_callerFolder);
        QString reason;
        // Without its memory the sender could send a message twice: it sends none.
        if (m_messages > 0 && !m_record->open(&reason)) {
            m_keptWhy = "Can't read the record of relayed mail: " + AnsiCodec::fromUnicode(reason);
            ReportError(m_keptWhy);
            m_kept = m_messages;
            setResultOk(false);
            SendToPeer("Send mail finish.");
            return;
        }
    }
    // Reports kept from an earlier failure are tried before any message of this call is relayed.
    writeKeptReports();
    for (const OversizedMail &mail : std::as_const(m_caller.oversized)) {
        if (abortRequested())
            break;
        relayOversized(mail);
    }
    const int count = static_cast<int>(m_files.size());
    // The abort is checked before each file only; a relay already under way runs to its end.
    for (int i = 0; i < count && !abortRequested(); ++i)
        relayFile(m_files[std::size_t(i)], i + 1, count);
    SendToPeer("Send mail finish.");
    // Returned messages are settled and don't count against success; only a kept message or an
    // abort does.
    setResultOk(m_kept == 0 && !abortRequested());
    m_record.reset(); // the next sender for this caller may go on
}

void TSendMail::writeKeptReports()
{
    if (!m_caller.keptReports || m_callerFolder.isEmpty())
        return;
    QString reason;
    // writeFor takes out only the reports of this caller's folder; those that fail again go back
    // into the shared Kept list, and reason holds the text of a failure.
    for (const QByteArray &id : m_caller.keptReports->writeFor(m_callerFolder, &reason))
        Info(QStringLiteral("SendMail - the report kept about %1 is written").arg(QString::fromLatin1(id)));
    if (!reason.isEmpty())
        Info(QStringLiteral("SendMail - a report kept can't be written yet: ") + reason);
}

QString TSendMail::named(const Described &message) const
{
    const QString subject = message.subject.isEmpty() ? QStringLiteral("(no subject)") : message.subject;
    QString text = QStringLiteral("Mail \"%1\"").arg(subject);
    if (!message.recipients.isEmpty())
        text += QStringLiteral(" to ") + AnsiCodec::toUnicode(joined(message.recipients));
    return text;
}

void TSendMail::relayFile(HeldFile &file, int index, int count)
{
    std::optional<QByteArray> bytes;
    if (file.descriptor >= 0) {
        QFile opened;
        // With AutoCloseHandle the QFile owns the descriptor, so it is set to -1 to keep the
        // destructor from closing it a second time.
        if (opened.open(file.descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            file.descriptor = -1; // closed with `opened`
            bytes = opened.readAll();
            // A read error counts as no bytes: the message is kept rather than relayed in part.
            if (opened.error() != QFileDevice::NoError)
                bytes.reset();
        }
    }
    if (!bytes) {
        // A fault of this station, not of the message: the caller keeps it.
        ++m_kept;
        if (m_keptWhy.isEmpty())
            m_keptWhy = kCantLoad;
        ReportError(kCantLoad);
        return;
    }
    Described message;
    QString reason;
    // The decoding follows the kind given by the file's name; reason gets the cause of a failure.
    std::optional<QByteArray> content = MessageContainer::decode(*bytes, messageFileKind(file.name), &reason);
    if (!content) {
        // Damaged as it came: it never gets better. Named as the caller names it, by its bytes.
        identify(message, file.name, MessageDigest::of(*bytes));
        message.recipients = {RelayRecord::kUnknownRecipient};
        Info(QStringLiteral("SendMail - \"%1\" can't be read: %2").arg(file.name, reason));
        returnAll(message, "554 5.6.0 " + kCantLoad + ' ' + AnsiCodec::fromUnicode(reason));
        return;
    }
    bytes.reset();
    // The identity rests on the decoded content, whereas an undecodable file is identified by its
    // raw bytes.
    identify(message, file.name, MessageDigest::of(*content));
    QBuffer buffer(&*content);
    buffer.open(QIODevice::ReadOnly);
    // ReadMsgHeader reads the envelope from the buffer, leaving its position where the message
    // proper starts, which is where mid() takes it up.
    const OutgoingEnvelope envelope = ReadMsgHeader(buffer);
    if (!envelope.isUsable()) {
        message.sender = envelope.sender;
        message.recipients = {RelayRecord::kUnknownRecipient};
        Info(QStringLiteral("SendMail - \"%1\" has no usable envelope").arg(file.name));
        returnAll(message, "554 5.6.0 MSG format error! Version not found!");
        return;
    }
    const RelayMail mail = PrepareRelayMail(envelope, content->mid(buffer.pos()));
    content.reset(); // the message is held once, in `mail`
    if (mail.headerStoodIn)
        tellHeaderStoodIn();
    const MessageHeaders header = ReadMessageHeaders(mail.message);
    message.subject = header.subject;
    message.sender = mail.from;
    message.header = headerBlock(mail.message);
    message.recipients = mail.recipients;
    relay(message, file.name, mail, index, count);
}

void TSendMail::relayOversized(const OversizedMail &oversized)
{
    Described message;
    message.id = oversized.id;
    message.digest = oversized.digest;
    // Oversized mail arrives as id, digest, head and size alone; the head is parsed only to name
    // the message and fill its report.
    message.key = keyOf(message.id, message.digest);
    QByteArray head = oversized.head;
    QBuffer buffer(&head);
    buffer.open(QIODevice::ReadOnly);
    const OutgoingEnvelope envelope = ReadMsgHeader(buffer);
    if (envelope.isUsable()) {
        const RelayMail mail = PrepareRelayMail(envelope, head.mid(buffer.pos()));
        message.subject = ReadMessageHeaders(mail.message).subject;
        message.sender = mail.from;
        message.header = headerBlock(mail.message);
        message.recipients = mail.recipients;
    }
    // An unusable envelope or an empty recipient list leaves the unknown recipient standing for
    // all.
    if (message.recipients.isEmpty())
        message.recipients = {RelayRecord::kUnknownRecipient};
    // Integer division: maxMessageBytes 1048576 gives 1024 kB, and 1049000 gives 1024 as well.
    const qint64 limitKb = m_caller.maxMessageBytes / 1024;
    returnAll(message, "552 5.3.4 Message too big: " + QByteArray::number(oversized.size)
                           + " bytes; this server takes " + QByteArray::number(limitKb)
                           + " kB at most for the radio link ([PRG] MaxMsgSize)");
}

void TSendMail::relay(const Described &message, const QString &fileName, const RelayMail &mail, int index, int count)
{
    // Steps in order: settled check, pending recipients, earlier failures, reservation, local
    // refusals, SMTP, note, conclude; each step before the send avoids sending what could not be
    // remembered.
    const RelayRecord::Message before = recordOf(message.key);
    if (before.settled) {
        Info(QStringLiteral("SendMail - %1 was settled before: not sent again").arg(named(message)));
        tellSettled(message, before);
        return;
    }
    if (m_record && m_record->holdsOther(message.id, message.digest))
        Info(QStringLiteral("SendMail - %1 comes under the id %2 of another message relayed before: a new message")
                 .arg(named(message), QString::fromLatin1(message.id)));
    QList<QByteArray> pending;
    // isDone covers delivered and returned recipients alike, so a message sent again goes only to
    // those it still waits for.
    for (const QByteArray &recipient : message.recipients) {
        if (!before.isDone(recipient))
            pending.append(recipient);
    }
    if (pending.isEmpty()) {
        settle(message); // noted before, but a crash came before it was settled
        return;
    }
    // After a failed connection or record write, every later message is kept untried with the same
    // reason.
    if (m_connectionDown || m_recordFailed) {
        keep(message, m_connectionReason);
        return;
    }
    QString reason;
    if (m_record && !m_record->reserveFor(message.key, pending, &reason)) {
        // What the internet takes must be remembered, or it goes out again: not begun.
        recordFailed(reason);
        keep(message, m_connectionReason);
        return;
    }
    QList<RecipientOutcome> outcomes = takeUnsendable(mail.from, pending);
    if (pending.isEmpty()) {
        // Every recipient was refused by this station: no SMTP session is opened, and conclude
        // settles or keeps it by the note's result.
        conclude(message, outcomes, RelayAttempt(), note(message, outcomes));
        return;
    }
    Info(QStringLiteral("SendMail - execute send mail \"%1\"...").arg(fileName));
    SendToPeer("Send mail " + QByteArray::number(index) + " / " + QByteArray::number(count) + "...");
    // Not stopped half-way when its session ends: a message whose end the
    // server got but whose reply never came here would go out twice. It ends
    // within the time limits, and the next one is not begun.
    SmtpClient smtp(setup().account, setup().transfer);
    SmtpReplies replies;
    Checkpoint::pass("relay.sending");
    const bool sent = smtp.Send(mail.from, pending, mail.message, &replies);
    RelayAttempt attempt = JudgeSmtpReplies(pending, replies, sent, smtp.errorText());
    // A refused login is told apart only when the connection failed.
    attempt.loginRefused = attempt.connectionFailed && smtp.loginRefused();
    // The server's words go whole into the record, the log, the peer's lines
    // and the report: as US-ASCII, whatever bytes they came with.
    for (RecipientOutcome &outcome : attempt.recipients)
        outcome.reply = PrintableAscii(outcome.reply);
    outcomes += attempt.recipients;
    // Also when aborted: what the internet took is never sent again.
    const bool noted = note(message, outcomes);
    Checkpoint::pass("relay.noted");
    if (abortRequested())
        return; // its peer is gone; the record tells the next session
    conclude(message, outcomes, attempt, noted);
}

void TSendMail::conclude(const Described &message, const QList<RecipientOutcome> &outcomes,
                         const RelayAttempt &attempt, bool noted)
{
    // Taken by the internet but not remembered: the caller must not send it again.
    const bool unrecorded =
        !noted && std::any_of(outcomes.cbegin(), outcomes.cend(),
                              [](const RecipientOutcome &outcome) { return outcome.fate == RecipientFate::Delivered; });
    QByteArray keptReply;
    for (const RecipientOutcome &outcome : outcomes) {
        const char *what = outcome.fate == RecipientFate::Delivered  ? "delivered to"
                           : outcome.fate == RecipientFate::Returned ? "refused for good for"
                                                                      : "not delivered for now to";
        Info(QStringLiteral("SendMail - %1 %2 %3: %4")
                 .arg(named(message), QLatin1String(what), AnsiCodec::toUnicode(outcome.address),
                      AnsiCodec::toUnicode(outcome.reply)));
        // The first kept reply is the reason given for keeping the message.
        if (outcome.fate == RecipientFate::Kept && keptReply.isEmpty())
            keptReply = outcome.reply;
    }
    // A failed connection makes every later message of this run kept with this reply, through the
    // check in relay.
    if (attempt.connectionFailed) {
        m_connectionDown = true;
        m_connectionReason = keptReply;
        const char *headline = attempt.loginRefused ? kSmtpLoginRefused : kSmtpConnectFailed;
        ReportError(headline);
        if (m_keptWhy.isEmpty())
            m_keptWhy = headline + (' ' + keptReply);
    } else if (!keptReply.isEmpty() && m_keptWhy.isEmpty()) {
        // The connection worked: the step's answer tells what the server said.
        m_keptWhy = "The SMTP internet server answered " + keptReply;
    }
    // Example: recipients a and b, a delivered and b kept with "451 ...": the message is kept with
    // that reply, and the next call sends it to b only, since the record holds a as delivered. Not
    // noted with nothing delivered: kept with the record's failure reason.
    if (keptReply.isEmpty() && (noted || unrecorded))
        settle(message, unrecorded);
    else
        keep(message, keptReply.isEmpty() ? m_connectionReason : keptReply);
}

void TSendMail::returnAll(const Described &message, const QByteArray &reply)
{
    const RelayRecord::Message before = recordOf(message.key);
    if (before.settled) {
        tellSettled(message, before);
        return;
    }
    QList<RecipientOutcome> outcomes;
    for (const QByteArray &recipient : message.recipients)
        outcomes.append({recipient, RecipientFate::Returned, reply});
    note(message, outcomes);
    // m_recordFailed, set by this note or by an earlier failure, keeps the message so its refusal
    // is noted and reported on a later call.
    if (m_recordFailed)
        keep(message, m_connectionReason);
    else
        settle(message);
}

void TSendMail::identify(Described &message, const QString &fileName, const QByteArray &digest)
{
    // The key follows RelayRecord::keyOf once the record is open, so an entry noted under the id
    // alone still matches.
    message.id = m_identities.idOf(m_caller.ids.value(fileName), digest);
    message.digest = digest;
    message.key = keyOf(message.id, digest);
}

QByteArray TSendMail::keyOf(const QByteArray &id, const QByteArray &digest) const
{
    return m_record ? m_record->keyOf(id, digest) : RelayRecord::contentKey(id, digest);
}

RelayRecord::Message TSendMail::recordOf(const QByteArray &key) const
{
    return m_record ? m_record->find(key) : m_memory.value(key);
}

bool TSendMail::note(const Described &message, const QList<RecipientOutcome> &outcomes)
{
    // Without a record the note always succeeds; kept outcomes leave no trace here either.
    if (!m_record) {
        RelayRecord::Message &memory = m_memory[message.key];
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (const RecipientOutcome &outcome : outcomes) {
            if (outcome.fate == RecipientFate::Delivered)
                memory.delivered.append(outcome.address);
            else if (outcome.fate == RecipientFate::Returned)
                memory.returned.append({outcome.address, outcome.reply, now});
        }
        return true;
    }
    QString reason;
    if (m_record->note(message.key, outcomes, QDateTime::currentDateTimeUtc(), &reason))
        return true;
    recordFailed(reason);
    return false;
}

void TSendMail::recordFailed(const QString &reason)
{
    // Nothing more goes out that could not be remembered.
    m_recordFailed = true;
    // This reason is what each later kept message reports to the caller.
    m_connectionReason = "451 4.3.0 The record of relayed mail can't be written: " + AnsiCodec::fromUnicode(reason);
    ReportError(m_connectionReason);
}

void TSendMail::settle(const Described &message, bool accepted)
{
    if (!m_record) {
        // Nobody to keep a report for: the log and the lines tell it all.
        tellSettled(message, m_memory.value(message.key));
        return;
    }
    // Read after the note, so the refusals of this attempt and of earlier ones all go into the
    // report.
    const RelayRecord::Message record = m_record->find(message.key);
    QString reason;
    // accepted false: a report that can't be written keeps the message, so it stays unsettled and
    // the report is made again on a later call.
    if (!record.returned.isEmpty()) {
        ReturnedMail::About about;
        about.id = message.id;
        about.digest = message.digest;
        about.sender = message.sender.isEmpty() ? setup().account.user : message.sender;
        about.subject = message.subject;
        about.header = message.header;
        about.remoteServer = setup().account.host;
        about.station = m_caller.station;
        if (!ReturnedMail::write(m_callerFolder, about, record.returned, &reason)) {
            const QByteArray why = "451 4.3.0 The report can't be stored: " + AnsiCodec::fromUnicode(reason);
            if (!accepted) {
                keep(message, why);
                return;
            }
            // The caller hears it settled: the report waits in memory for its next call.
            QByteArray kept = m_caller.keptReports ? "; kept for the caller's next call" : "";
            if (m_caller.keptReports && !m_caller.keptReports->keep(m_callerFolder, about, record.returned))
                kept += " (an older one kept goes for it)";
            ReportError(AnsiCodec::fromUnicode(named(message)) + ": " + why + kept);
        }
    }
    // Delivered or returned, it is settled for the caller whatever the disk
    // says now: kept, it would go out again.
    if (!m_record->settle(message.key, &reason) && !m_recordFailed)
        recordFailed(reason);
    Checkpoint::pass("relay.settled");
    tellSettled(message, record);
}

void TSendMail::tellSettled(const Described &message, const RelayRecord::Message &record)
{
    // The settled keys go to the results through applyResult.
    m_settled.append(message.key);
    if (record.returned.isEmpty()) {
        SendToPeer(sentLine(message.id));
        return;
    }
    for (const RelayRecord::Refusal &refusal : record.returned) {
        const QByteArray who = refusal.address == RelayRecord::kUnknownRecipient ? QByteArray() : " for " + refusal.address;
        ReportError(AnsiCodec::fromUnicode(named(message)) + " returned to its sender, refused" + who + ": "
                    + PrintableAscii(refusal.reply));
    }
    // The peer hears only the first refusal's reply; each refusal stands in the log above.
    const QByteArray reply = record.returned.first().reply;
    tellOutcome(kReturnedStart + message.id, reply);
}

void TSendMail::keep(const Described &message, const QByteArray &reply)
{
    // Each kept message counts once; the first reason given in the run stays as m_keptWhy.
    ++m_kept;
    if (m_keptWhy.isEmpty())
        m_keptWhy = PrintableAscii(reply);
    ReportError(namedAsKept(message) + ": " + PrintableAscii(reply));
    tellOutcome(kKeptStart + message.id, reply);
}

QByteArray TSendMail::namedAsKept(const Described &message) const
{
    // The next call sends it only to those it still waits for.
    const RelayRecord::Message record = recordOf(message.key);
    Described waiting = message;
    waiting.recipients.clear();
    QList<QByteArray> delivered;
    QList<QByteArray> returned;
    // Delivered is checked first, so isDone then picks out the returned ones. Example: a
    // delivered, b refused, c waiting give: Mail "x" to c kept for the next call (delivered to a;
    // refused for good for b).
    for (const QByteArray &recipient : message.recipients) {
        if (record.delivered.contains(recipient))
            delivered.append(recipient);
        else if (record.isDone(recipient))
            returned.append(recipient);
        else
            waiting.recipients.append(recipient);
    }
    QList<QByteArray> reached;
    if (!delivered.isEmpty())
        reached.append("delivered to " + joined(delivered));
    if (!returned.isEmpty())
        reached.append("refused for good for " + joined(returned));
    QByteArray text = AnsiCodec::fromUnicode(named(waiting)) + " kept for the next call";
    if (!reached.isEmpty())
        text += " (" + reached.join("; ") + ')';
    return text;
}

void TSendMail::tellHeaderStoodIn()
{
    // Advised at most once for a caller: skipped if an earlier worker told it, and exchange sets
    // the flag on this worker's first call.
    if (m_caller.headerStoodInTold || std::exchange(m_headerStoodInTold, true))
        return;
    const QString whose = m_caller.call.isEmpty() ? QStringLiteral("The caller's mail")
                                                  : QStringLiteral("Mail of %1").arg(AnsiCodec::toUnicode(m_caller.call));
    log().AddLogAdvice(QStringLiteral("SendMail - %1 comes without its whole envelope (from a station of an older "
                                      "version, or one built to the protocol alone): it goes to the addresses of its "
                                      "To, Cc and Bcc headers as well as to its envelope's, so a blind copy reaches "
                                      "those too.")
                           .arg(whose));
}
