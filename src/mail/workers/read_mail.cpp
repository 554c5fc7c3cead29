/*
 * Runs one fetch from the caller's POP3 mailbox. Execute opens the record of earlier fetches,
 * connects, reads the mailbox listing, and then walks either every message or the caller's action
 * list. Each message it fetches is stored and marked for the deleter. The size limits decide for
 * each message whether it is retrieved or skipped, and skipped messages go into a status mail that
 * is stored after the walk. Errors go through fail or storeFailed, which set m_failed so that
 * going() stops the walk, and applyResult copies the outcome into the shared results.
 */
#include "read_mail.h"

#include "ansi_codec.h"
#include "mail_list_files.h"
#include "delivery_ledger.h"
#include "pop3_client.h"
#include "program_log.h"
#include "whole_file.h"

#include <QDateTime>

TReadMail::TReadMail(ProgramLog &log, const InternetMailSetup &setup, TReadMailMode mode, int maxMsgSizeKb,
                     const QByteArray &myCall, const QList<MailboxMark> &listedMarks)
    : InternetMailWorker(MailWorkerKind::ReadMail, log, setup)
    , rmMain(mode)
    , m_maxMsgSizeKb(maxMsgSizeKb)
    , m_myCall(myCall)
    , m_listedMarks(listedMarks)
{
    // Read here, on the main thread in its own session: the worker then never
    // reads a later caller's list from the same name.
    if (rmMain == rmActionList)
        m_actionList = MailListFiles::readActionList(workPath(QLatin1String(MailListFiles::kActionListFileName)));
}

TReadMail::~TReadMail() = default;

void TReadMail::applyResult(MailWorkerResults &results) const
{
    results.bolReadMailOk = resultOk();
    results.strlMarkDelMsg = strlMarkDelMsg;
    results.fetchedIds = m_fetchedIds;
    results.readStoreFailure = m_storeFailure;
}

// The walk goes on only while nothing has failed, no abort was asked for, and the POP3 connection
// is still up. A command that loses the connection ends the walk at the next check.
bool TReadMail::going() const
{
    return !m_failed && !abortRequested() && m_pop && m_pop->connected();
}

void TReadMail::fail(const QByteArray &text, const QString &reason)
{
    if (m_pop && m_pop->stopped())
        return; // an abort is no error of the mailbox
    ReportError(ConnectFailureText(text, reason));
    m_readOk = false;
    m_failed = true;
}

void TReadMail::storeFailed(const QString &fileName, const QString &reason)
{
    // The log names the file; the caller hears its name and the system's
    // words when the step ends, nothing of this station's folders.
    log().AddLogError(QStringLiteral("ReadMail - ") + reason);
    m_storeFailure = AnsiCodec::fromUnicode(fileName + QStringLiteral(": ") + WholeFile::systemWords(reason));
    m_readOk = false;
    m_failed = true;
}

void TReadMail::statusLine(const QString &text)
{
    writeUnlessAborted([&] { emit progressText(text); });
}

void TReadMail::Execute()
{
    switch (rmMain) {
    case rmNil: Info(QStringLiteral("ReadMail - ReadMode not defined!")); break;
    case rmReadAll: Info(QStringLiteral("ReadMail - Theard RUN (read all)!")); break;
    case rmActionList: Info(QStringLiteral("ReadMail - Theard RUN (action list)!")); break;
    }
    strlMarkDelMsg.clear();
    m_fetchedIds.clear();
    m_readOk = true;
    SendToPeer(kRemotePop3Access);
    intReadMsgCount = 0;
    intReadMsgSkip = 0;

    // The stop check lets the client's commands end as soon as an abort is asked for. fail then
    // reports nothing, because the client says it stopped.
    m_pop = std::make_unique<Pop3Client>(setup().account, setup().transfer, callerFolder());
    m_pop->setStopCheck([this] { return abortRequested(); });
    // The record opens before any connection, so a record that can't be read ends the run without
    // logging in. openRecord has already reported its own failure, hence the m_failed check.
    if (!openRecord() || !m_pop->Connect()) {
        if (!m_failed)
            fail(Pop3ConnectFailure(m_pop->loginRefused()), m_pop->errorText());
        setResultOk(m_readOk);
        return;
    }

    m_listing = MailboxListing::read(*m_pop);
    if (!m_listing) {
        fail(kPop3ConnectFailed, m_pop->errorText());
    } else {
        intReadMsgCount = m_listing->count();
        Info(QStringLiteral("ReadMail - Total message(s): %1").arg(intReadMsgCount));
        if (intReadMsgCount == 0) {
            SendToPeer(kNoMessages);
        } else {
            SendToPeer("Total message(s): " + QByteArray::number(intReadMsgCount));
            // The status mail is made only when there are messages, which lets showMessageInfo use
            // it whenever it skips one.
            m_statusMail.emplace(m_myCall, m_maxMsgSizeKb, QDateTime::currentDateTime());
            writeUnlessAborted([&] { emit listingStarted(); });
            if (rmMain == rmReadAll)
                readAll();
            else if (rmMain == rmActionList)
                readActionList();
            // Reports a walk that ended because the connection dropped without fail being called,
            // so such a run never counts as a success.
            checkConnectionKept();
            if (intReadMsgSkip > 0 && !m_failed) {
                m_statusMail->end();
                const QByteArray mail = m_statusMail->compose();
                QString error;
                // stored starts true, so when an abort skips the write, no store failure is
                // reported.
                bool stored = true;
                writeUnlessAborted([&] {
                    stored = store().storeNamed(MailFolder::MailcIn, QString::fromLatin1(MessageStore::kStatusMailName),
                                                mail, &error)
                                 .inPlace();
                });
                if (!stored)
                    storeFailed(QString::fromLatin1(MessageStore::kStatusMailName), error);
            }
        }
    }
    // Nothing was deleted: QUIT only ends the session.
    m_pop->Disconnect();
    m_record.reset(); // the deleter may go on
    setResultOk(m_readOk);
}

bool TReadMail::openRecord()
{
    // An empty caller folder means there is no record. The run goes on without one, and
    // mailboxIdOf then uses generation 0.
    const QString callerFolder = DeliveryFiles::callerFolder(setup().appDir, setup().caller);
    if (callerFolder.isEmpty())
        return true;
    m_record = std::make_unique<MailboxRecord>(callerFolder);
    QString reason;
    if (m_record->open(&reason))
        return true;
    // Without it a message that came again after its deletion would pass for
    // the one the caller has, and be deleted unseen.
    m_record.reset();
    fail("Can't read the record of fetched mail...", reason);
    return false;
}

void TReadMail::checkConnectionKept()
{
    if (!m_failed && !abortRequested() && !m_pop->connected())
        fail("POP3 internet server error...", m_pop->errorText());
}

void TReadMail::readAll()
{
    for (int n = 1; n <= intReadMsgCount && going(); ++n) {
        intReadMsgAct = n;
        ReadMsg(n);
    }
}

std::optional<int> TReadMail::currentNumberOf(int listedNumber) const
{
    // value() gives a default mark for a number past the end of the listed marks, so a message the
    // lister never saw is taken by its number as it stands.
    const MailboxMark listed = m_listedMarks.value(listedNumber - 1);
    if (!listed.isKnown())
        return listedNumber; // nothing to go by: the number as listed
    return m_listing->numberOf(listed);
}

void TReadMail::readActionList()
{
    const ActionListLoad &load = m_actionList;
    if (load.status == ListFileStatus::Unreadable) {
        ReportError("Action List File not found...");
        m_readOk = false;
        return;
    }
    if (load.status == ListFileStatus::VersionError) {
        ReportError("Action List File Version Error...");
        m_readOk = false;
        return;
    }
    for (const MailAction &action : load.actions) {
        if (!going())
            break;
        intReadMsgAct = action.number;
        if (action.action != kMailActionRead && action.action != kMailActionDelete) {
            if (action.action == kMailActionIgnore)
                Info(QStringLiteral("ReadMail - Ignore Message: %1").arg(action.number));
            continue;
        }
        // A number from the caller's list must name a message that is (still) there.
        const std::optional<int> number = action.number >= 1 ? currentNumberOf(action.number) : std::nullopt;
        // For example, with 5 messages now, a listed message 7 whose mark is unknown stays 7 and
        // is left out. Any action number below 1 is left out too.
        if (!number || *number < 1 || *number > intReadMsgCount) {
            Info(QStringLiteral("ReadMail - Message %1 is no longer in the mailbox").arg(action.number));
            continue;
        }
        intReadMsgAct = *number;
        if (action.action == kMailActionRead)
            ReadMsg(*number);
        else
            MarkDelete(*number);
    }
}

QByteArray TReadMail::mailboxIdOf(int number) const
{
    const QByteArray account = MailboxListing::accountName(setup().account);
    const MailboxMark mark = m_listing->markOf(number);
    // Without a record, every id carries generation 0.
    const int generation = m_record ? m_record->generationOf(MailboxListing::placeIdOf(account, mark)) : 0;
    return MailboxListing::idOf(account, mark, generation);
}

void TReadMail::MarkDelete(int number)
{
    const MarkedMessage marked{number, m_listing->markOf(number)};
    if (strlMarkDelMsg.contains(marked))
        return; // a second DELE of one message would fail the whole deletion
    Info(QStringLiteral("ReadMail - Mark Delete Message: %1").arg(number));
    strlMarkDelMsg.append(marked);
}

void TReadMail::ReadMsg(int number)
{
    if (!going())
        return;
    Info(QStringLiteral("ReadMail - Check message: %1").arg(number));
    statusLine(QStringLiteral("Checking messages %1 of %2").arg(number).arg(intReadMsgCount));

    const std::optional<MessageHead> head = m_listing->headOf(*m_pop, number);
    if (!head) {
        fail("POP3 internet server error...", m_pop->errorText());
        return;
    }
    const MessageHeaders header = ReadMessageHeaders(head->header);
    intMsgSize = head->size;

    // For example, a 100 kB limit gives 102400 bytes, so a message of 150000 bytes is skipped and
    // one of 90000 is read. With no limit (0), anything up to kMaxMessageBytes is read.
    const qint64 limit = qint64(m_maxMsgSizeKb) * 1024;
    bolRead = (m_maxMsgSizeKb == 0 || limit >= intMsgSize) && intMsgSize <= kMaxMessageBytes;
    // A message is listed to the caller and the UI when a limit is set or when it is skipped. With
    // no limit, a message that is read is not listed.
    if (m_maxMsgSizeKb > 0 || !bolRead)
        showMessageInfo(number, header);

    if (bolRead) {
        Info(QStringLiteral("ReadMail - Read message: %1").arg(number));
        // The retrieval limit matches the size decision, and Retrieve fails on overflow, so a
        // message that grew past its reported size fails the run rather than being stored.
        const qint64 maxBytes = m_maxMsgSizeKb > 0 ? std::min(limit, kMaxMessageBytes) : kMaxMessageBytes;
        const std::optional<QByteArray> message = m_pop->Retrieve(number, maxBytes);
        if (!message) {
            fail("POP3 internet server error...", m_pop->errorText());
            return;
        }
        QString error;
        bool stored = false;
        // An abort that skips the write ends this message here, unstored and unmarked.
        if (!writeUnlessAborted([&] { stored = store().storeFetchedMessage(number, *message, &error); }))
            return;
        if (!stored) {
            // Never mark what isn't stored: it would be deleted unread.
            storeFailed(MessageStore::fetchedMessageName(number), error);
            return;
        }
        // The results map the stored file's name to the message's mailbox id, taken from its mark
        // and the record's generation.
        m_fetchedIds.insert(MessageStore::fetchedMessageName(number), mailboxIdOf(number));
        MarkDelete(number);
    } else {
        Info(QStringLiteral("ReadMail - Ignore message: %1 (oversized)").arg(number));
    }
    // OK goes to the peer only after the message is stored and marked. The early returns above
    // send nothing.
    if (bolRead)
        SendToPeer("OK");
}

void TReadMail::showMessageInfo(int number, const MessageHeaders &header)
{
    // bolRead and intMsgSize are set by ReadMsg before this is called.
    const QString figures = QStringLiteral("%1 of %2 (%3)").arg(number).arg(intReadMsgCount).arg(intMsgSize);
    if (bolRead) {
        const QString text = QStringLiteral("Downloading message ") + figures;
        statusLine(text);
        SendToPeer(AnsiCodec::fromUnicode(text));
    } else {
        const QString text = QStringLiteral("Skip message ") + figures;
        statusLine(text);
        SendToPeer(AnsiCodec::fromUnicode(text));
        // m_statusMail exists here, because messages are only handled when the count is above
        // zero, which is when Execute made it.
        ++intReadMsgSkip;
        m_statusMail->addSkipped(number, header, intMsgSize);
    }
    writeUnlessAborted([&] {
        emit messageListed(number, header.from, header.subject, StatusMail::dateText(header.date),
                             QString::number(intMsgSize) + QStringLiteral(" byte"));
    });
    statusLine(QStringLiteral("Total messages %1").arg(intReadMsgCount));
}
