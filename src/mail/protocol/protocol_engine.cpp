#include "protocol_engine.h"

#include "access_list.h"
#include "ansi_codec.h"
#include "binary_transfer.h"
#include "checkpoint.h"
#include "data_receive_processor.h"
#include "delivery_ledger.h"
#include "hex_forms.h"
#include "key_agreement.h"
#include "mail_frozen_constants.h"
#include "mail_packages.h"
#include "mail_protocol.h"
#include "message_counts.h"
#include "message_digest.h"
#include "message_envelope.h"
#include "message_headers.h"
#include "message_identity.h"
#include "modem_link.h"
#include "modem_reports.h"
#include "outgoing_ids.h"
#include "private_files.h"
#include "program_log.h"
#include "protocol_answers.h"
#include "received_messages.h"
#include "relay_record.h"
#include "send_mail.h"
#include "session_control.h"
#include "session_files.h"
#include "settings.h"
#include "user_notices.h"
#include "version.h"
#include "work_files.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>

namespace {

constexpr quint32 kSessionNumberBound = 65535; // draws 0 .. 65534
constexpr quint8 kHeaderCount = 9;
constexpr quint8 kHeaderVersion = 1;
constexpr int kHardDisconnectPress = 4;
const QByteArray kChatOn = "#PD 1";

QString ansi(const QByteArray &text)
{
    return AnsiCodec::toUnicode(text);
}

QByteArray bigEndian64(qint64 value)
{
    QByteArray bytes(8, '\0');
    auto bits = static_cast<quint64>(value);
    for (int i = 7; i >= 0; --i) {
        bytes[i] = static_cast<char>(bits & 0xFF);
        bits >>= 8;
    }
    return bytes;
}

bool isMailPackageMode(int mode)
{
    return mode == pmComp || mode == pmCompCode;
}

} // namespace

ProtocolEngine::ProtocolEngine(ModemLink &link, SessionControl &session, ProtocolAnswers &answers,
                               MailProtocol &protocol, MessageCounts &counts, const Settings &settings,
                               UserNotices &notices, const QString &appDir, QObject *parent)
    : QObject(parent)
    , m_link(link)
    , m_session(session)
    , m_hf(session.hf())
    , m_answers(answers)
    , m_packages(protocol.packages())
    , m_workFiles(protocol.workFiles())
    , m_binary(protocol.binary())
    , m_keys(protocol.keys())
    , m_counts(counts)
    , m_processor(protocol.processor())
    , m_settings(settings)
    , m_notices(notices)
    , m_appDir(appDir)
    , m_peerDeadline([&link] { return link.clock().now(); })
{
    wireParts();
    wirePeerDeadline();
}

ProtocolEngine::~ProtocolEngine() = default;

void ProtocolEngine::wireParts()
{
    m_binary.setFileReceivedHandler([this](const QString &path) { FileReceived(path); });
    m_binary.setBlockExpectedCheck([this] { return blockExpected(); });
    m_binary.setBlockFailedHandler([this](const QByteArray &reason) { BlockFailed(reason); });
    connect(&m_processor, &DataReceiveProcessor::answerReceived, this, &ProtocolEngine::answerReceived);
    connect(&m_processor, &DataReceiveProcessor::commandReceived, this, &ProtocolEngine::commandReceived);
    connect(&m_processor, &DataReceiveProcessor::relayResultReceived, this, &ProtocolEngine::relayResultReceived);
    connect(&m_processor, &DataReceiveProcessor::reportsWaitingReceived, this, [this](int count) {
        m_serverSendsReports = true;
        m_reportsWaiting = count > 0;
    });
    connect(&m_processor, &DataReceiveProcessor::okAnswerSent, this, &ProtocolEngine::okAnswerSent);

    // The per-link reset forgets the caller's admission and the login data.
    connect(&m_session, &SessionControl::sessionReset, this, &ProtocolEngine::resetSessionGate);
}

void ProtocolEngine::wirePeerDeadline()
{
    m_peerDeadline.setWaitCheck([this] { return peerWait(); });
    m_peerDeadline.setExpiredHandler([this](qint64 waitedMs) { peerDeadlineExpired(waitedMs); });
    m_peerDeadline.setLeaveHandler([this] { endLinkHard(); });
    // This station's own bytes on the air are progress, whatever the step.
    connect(&m_processor, &DataReceiveProcessor::ownDataEchoed, this, [this] { m_peerDeadline.progress(); });
    // In the chat the caller's typing is progress too: a logged-in caller's text.
    connect(&m_processor, &DataReceiveProcessor::chatDataReceived, this, [this] { m_peerDeadline.progress(); });
    // The chat that never began has had its answer: a caller that still holds the link loses it hard.
    connect(&m_processor, &DataReceiveProcessor::chatTimedOut, this, [this] {
        if (!isServerRole())
            return;
        m_hf.setPeerRefused();
        m_peerDeadline.answered();
    });
    // A caller's block on its way counts once the caller is logged in: before
    // that, a stranger could hold the link with a block that trickles.
    connect(&m_binary, &BinaryTransfer::blockProgress, this, [this] {
        if (m_hf.loginAccepted())
            m_peerDeadline.progress();
    });
}

PeerDeadline::Wait ProtocolEngine::peerWait() const
{
    const TProStep step = m_hf.step();
    if (!isServerRole() || step == psIdle)
        return PeerDeadline::Wait::Nothing;
    for (const MailWorkerKind kind :
         {MailWorkerKind::ReadMail, MailWorkerKind::ListMail, MailWorkerKind::DeleteMail, MailWorkerKind::SendMail}) {
        if (m_session.worker(kind))
            return PeerDeadline::Wait::Nothing;
    }
    return m_hf.loginAccepted() ? PeerDeadline::Wait::Peer : PeerDeadline::Wait::Admission;
}

qint32 ProtocolEngine::deadlineAnswer() const
{
    if (m_hf.peerRefused() || m_hf.step() == psDiscMsg)
        return 0;
    if (!m_hf.peerIdentified())
        return 9002;
    if (!m_hf.loginAccepted())
        return 9010;
    switch (m_hf.step()) {
    case psMTS1: return 9030;
    case psMTCL1: return 9070;
    case psCCHT2: return 8100; // the chat went silent both ways
    default: return 8110;
    }
}

void ProtocolEngine::peerDeadlineExpired(qint64 waitedMs)
{
    m_link.log().AddLogError(QStringLiteral("%1 did not go on in %2 for %3 s: the link ends.")
                                 .arg(callText(), ansi(GetProStepName(m_hf.step())))
                                 .arg(waitedMs / 1000));
    const qint32 code = deadlineAnswer();
    if (code == 0) {
        endLinkHard(); // the caller has had its answer and still holds on
        return;
    }
    m_hf.setPeerRefused(); // nothing more it sends is done
    m_answers.AddKdxAnsErr(code, true);
    m_link.AddKdxDiscAtEnd();
}

void ProtocolEngine::endLinkHard()
{
    if (!m_hf.linkUp())
        return;
    m_link.log().AddAdvLogInfo(QStringLiteral("The link to %1 is ended hard.").arg(callText()));
    // As the fourth DISCONNECT press: the session ends here, whenever the
    // modem reports it, so the next caller finds the server free.
    m_link.AddKdxDiscHard();
    m_session.HfDisconnected();
}

QByteArray ProtocolEngine::GetProStepName(TProStep step) const
{
    return ::GetProStepName(step, m_hf.con().strHisCallOnly);
}

bool ProtocolEngine::mailOverviewOn() const
{
    return m_settings.flag(SettingId::mbtnMailOver);
}

void ProtocolEngine::resetSessionGate()
{
    m_hf.resetAdmission();
    m_actionListSent = false;
    m_sentMail.clear();
    m_pendingReply.clear();
    m_reportsInPackage.clear();
    m_settledToRelease.clear();
    m_receivedIds.clear();
    m_reportsOnly = false;
    m_serverSendsReports = false;
    m_reportsWaiting = false;
    m_reportsRequested = false;
    m_blockTaken = false;
    m_repeatedStep = psIdle;
    m_repeats = 0;
    m_strlLoginData.clear();
    if (m_mailClient)
        m_mailClient->ResetLoginData();
}

// --- what the peer sent ---

void ProtocolEngine::refuseServer(qint32 code)
{
    m_answers.AddKdxAnsErr(code, {}, true);
    m_link.AddKdxDiscAtEnd();
    m_hf.setPeerRefused();
}

void ProtocolEngine::answerReceived(qint32 code)
{
    if (m_hf.peerRefused())
        return; // logged, nothing more is done for a refused peer
    if (code == BinaryTransfer::kBlockFileMissing || code == BinaryTransfer::kBlockNotStored) {
        // The block the session waits for can't come, or can't be stored:
        // the peer closes the link, and so does this station should it not.
        m_link.AddKdxDiscAtEnd();
        return;
    }
    if (isServerRole()) {
        if (code == 9000)
            RepeatProStep();
        return;
    }
    if (code == ProtocolAnswers::kAnsOk) {
        // The login goes out coded with the agreed key only: never under the
        // session number, which the identity line shows to everyone.
        if (m_hf.step() == psConnect && !m_hf.peerIdentified()) {
            refuseServer(9002);
            return;
        }
        if (m_hf.step() == psMTCD1 || m_hf.step() == psMTCLD)
            forgetReceived();
        if (m_hf.step() == psMLTC2)
            ChangeStatePro(psMTC_E);
        else
            NextProStep();
        DoProStep();
    } else if (code == 9000) {
        RepeatProStep();
    }
}

void ProtocolEngine::commandReceived(TProStep step, const QByteArray &word)
{
    if (step != psDiscMsg) {
        if (m_hf.peerRefused()) {
            m_link.log().AddAdvLogAdvice(QStringLiteral("Command of a refused caller ignored: ") + ansi(word));
            return;
        }
        // Nothing of the mail before the caller is identified and logged in.
        const qint32 refusal = !m_hf.peerIdentified()                       ? 9004
                               : (step != psLogin && !m_hf.loginAccepted()) ? 9006
                                                                            : 0;
        if (refusal != 0) {
            m_answers.AddKdxAnsErr(refusal, true);
            m_hf.setPeerRefused();
            ChangeStatePro(psDiscMsg);
            DoProStep();
            return;
        }
    }
    releaseSettled();
    if (word == ProtocolWords::kReportsCommand)
        m_reportsOnly = true;
    else if (step == psMTC1 || step == psMLTC1)
        m_reportsOnly = false;
    ChangeStatePro(step);
    DoProStep();
}

void ProtocolEngine::okAnswerSent()
{
    // The chat starts on the server once its answer 100 has actually gone out.
    if (isServerRole() && m_hf.step() == psCCHT1) {
        ChangeStatePro(psCCHT2);
        DoProStep();
    }
}

void ProtocolEngine::releaseSettled()
{
    if (m_settledToRelease.isEmpty())
        return;
    const QList<QByteArray> ids = std::exchange(m_settledToRelease, {});
    RelayRecord record(DeliveryFiles::callerFolder(m_appDir, m_hf.con().strHisCallOnly));
    QString reason;
    // Never waits here: a sender started by hand holds it (then the ids stay
    // known, as they would without this).
    if (!record.open(&reason, false) || !record.release(ids, &reason))
        m_link.log().AddLogError(QStringLiteral("The record of relayed mail keeps what %1 confirmed: ").arg(callText())
                                 + reason);
}

void ProtocolEngine::forgetReceived()
{
    if (m_receivedIds.isEmpty())
        return;
    const QList<QByteArray> ids = std::exchange(m_receivedIds, {});
    ReceivedMessages memory(m_appDir);
    QString reason;
    if (!memory.open(&reason) || !memory.forget(ids, &reason))
        m_link.log().AddLogError(QStringLiteral("The memory of received mail keeps what %1 deleted: ").arg(callText())
                                 + reason);
}

// --- small helpers ---

QString ProtocolEngine::workPath(const char *name) const
{
    return QDir(m_appDir).filePath(QStringLiteral("work/") + QLatin1String(name));
}

QString ProtocolEngine::folderPath(const char *name) const
{
    return QDir(m_appDir).filePath(QLatin1String(name)) + QLatin1Char('/');
}

QString ProtocolEngine::callText() const
{
    return ansi(m_hf.con().strHisCallOnly);
}

void ProtocolEngine::moveAndPerform(TProStep step)
{
    ChangeStatePro(step);
    DoProStep();
}

void ProtocolEngine::sendLine(const QByteArray &text)
{
    m_link.AddKdxStr(text);
}

void ProtocolEngine::sendLineWithChangeover(const QByteArray &text)
{
    m_link.AddKdxStr(text);
    m_link.AddKdxChov();
}

void ProtocolEngine::answerOkWithChangeover()
{
    m_answers.AddKdxAnsOk();
    m_link.AddKdxChov();
}

void ProtocolEngine::errorAndDisconnect(qint32 code)
{
    m_answers.AddKdxAnsErr(code, true);
    m_link.AddKdxDiscAtEnd();
}

// --- the three operations ---

void ProtocolEngine::ChangeStatePro(TProStep step)
{
    if (step != m_hf.step()) {
        m_blockTaken = false;
        m_peerDeadline.progress();
    }
    if (step == psIdle || !isServerRole())
        m_peerDeadline.stop();
    else
        m_peerDeadline.start();
    m_hf.setStep(step);
    emit proStepChanged(step);
}

void ProtocolEngine::DoProStep()
{
    emit proStepPerformed(m_hf.step());
    if (isServerRole())
        doServerStep();
    else
        doClientStep();
}

void ProtocolEngine::RepeatProStep()
{
    if (m_hf.step() == m_repeatedStep) {
        ++m_repeats;
    } else {
        m_repeatedStep = m_hf.step();
        m_repeats = 1;
    }
    if (m_repeats > BinaryTransfer::kMaxBlockRepeats) {
        if (m_repeats > BinaryTransfer::kMaxBlockRepeats + 1)
            return; // said and asked for already: the deadline ends a peer that goes on
        m_link.log().AddLogError(QStringLiteral("The peer asked %1 times in a row for the block of step %2: the "
                                                "session ends.")
                                     .arg(m_repeats)
                                     .arg(ansi(GetProStepName(m_hf.step()))));
        m_link.AddKdxDiscAtEnd();
        return;
    }
    // The action list went out in psMLTC4 and the client already waits in
    // psMTCL2, where nothing is sent: the repeat is the action list again.
    if (!isServerRole() && m_hf.step() == psMTCL2 && m_actionListSent) {
        moveAndPerform(psMLTC4);
        return;
    }
    DoProStep();
}

void ProtocolEngine::NextProStep()
{
    const TMailOrder order = m_hf.mailOrder();
    switch (m_hf.step()) {
    case psLogin:
        if (m_hf.conTest()) {
            sendLine("cmd:ctst"); // the server answers with its test texts and its goodbye
            ChangeStatePro(psMTC2);
        } else if (m_hf.conChat()) {
            ChangeStatePro(psCCHT1);
        } else {
            ChangeStatePro(order == moPop3Smtp || order == moPop3Only ? psMTC1 : psMTS1);
        }
        return;
    case psCCHT1: ChangeStatePro(psCCHT2); return;
    case psMTCD1:
    case psMTCLD: ChangeStatePro(psMTC_E); return;
    case psMTC_E: ChangeStatePro(order == moPop3Smtp && !m_reportsRequested ? psMTS1 : closingStep()); return;
    case psMTS1: ChangeStatePro(psMTSD); return;
    case psMTS_E: ChangeStatePro(order == moSmtpPop3 ? psMTC1 : closingStep()); return;
    case psDiscMsg: return; // the last step has no next
    default: ChangeStatePro(static_cast<TProStep>(m_hf.step() + 1)); return;
    }
}

TProStep ProtocolEngine::closingStep()
{
    // Reports about returned mail wait that no mail package of this session
    // brought: they are asked for before the goodbye, whatever the mail order.
    if (!m_serverSendsReports || !m_reportsWaiting || m_reportsRequested)
        return psDisc;
    m_reportsRequested = true;
    return psMTC1;
}

// --- client steps ---

void ProtocolEngine::doClientStep()
{
    const TConData &con = m_hf.con();
    switch (m_hf.step()) {
    case psCalling:
        m_hf.setDirection(ctOut);
        m_link.Call(con.strHisCallPath);
        break;
    case psConnectMsg: clientConnectMsg(); break;
    case psLogin: clientLogin(); break;
    case psCCHT1:
        m_link.log().AddLogInfo(QStringLiteral("Try to build chat mode with %1...").arg(callText()));
        sendLineWithChangeover("cmd:ccht");
        break;
    case psCCHT2:
        m_link.log().AddLogInfo(QStringLiteral("Chat mode with %1 started...").arg(callText()));
        StartChatMode();
        break;
    case psMTC1:
        if (m_reportsRequested) {
            // Nothing of an earlier package of this session is confirmed again.
            m_hf.setMsgNewIn(0);
            m_hf.setMarkDelete(false);
            sendLineWithChangeover(QByteArray("cmd:") + ProtocolWords::kReportsCommand);
            ChangeStatePro(psMTC2);
        } else if (mailOverviewOn()) {
            sendLineWithChangeover("cmd:mltc");
            ChangeStatePro(psMLTC2);
        } else {
            sendLineWithChangeover("cmd:mtc");
            ChangeStatePro(psMTC2);
        }
        break;
    case psMTCD1:
    case psMTCLD:
        if (con.intMsgNewIn != 0 || con.bolMarkDelete)
            sendLineWithChangeover("cmd:mtcd");
        else
            moveAndPerform(psMTC_E);
        break;
    case psMTC_E:
    case psMTS_E:
        NextProStep();
        DoProStep();
        break;
    case psMLTC3: m_processor.armClientTimeOut(); break;
    case psMLTC4: clientSendActions(); break;
    case psMTS1: clientSendMail(); break;
    case psMTSD: clientDeleteSent(); break;
    case psDisc: sendLineWithChangeover("cmd:disc"); break;
    case psDiscMsg: m_link.AddKdxDiscAtEnd(); break;
    default: break; // the client waits
    }
}

void ProtocolEngine::clientConnectMsg()
{
    const TConData &con = m_hf.con();
    m_keys.BobMakePublic();
    // A kind that echoes no line of its own at an outgoing connect: this one
    // uses up the skip the connect armed.
    if (!m_link.kind().echoesConnectLine)
        m_processor.ProcessDataTxEcho(con.strMyCall + '\r');
    const qint64 publicValue = m_keys.GetBobPublic();
    queueConnectHeader(publicValue);
    m_link.OutPrgDbgInfo(QStringLiteral("TX HASH (C>S) readable: ") + QString::fromLatin1(Key64ToHex(quint64(publicValue))));
    makeSessionNumber();
    queueIdentityLine(kClientMarker);
    ChangeStatePro(psConnect);
    m_link.AddKdxChov();
}

void ProtocolEngine::clientLogin()
{
    const QString login = workPath(LoginFile::kFileName);
    const QString package = workPath(LoginFile::kPackageName);
    QString reason;
    const bool made = m_workFiles.SaveLoginData(login, m_hf.conTest(), &reason)
                      && m_packages.CompFile(login, package, pmCode, &reason);
    SessionFiles::deleteFileIfExists(login);
    if (made) {
        sendLine("cmd:login");
        m_binary.SendBinFile(package, pmCode);
    } else {
        m_binary.CantSendBinFile(package, PrivateFiles::systemWords(reason));
    }
    SessionFiles::deleteFileIfExists(package);
}

void ProtocolEngine::clientSendActions()
{
    const QString actions = workPath(MailListFiles::kActionListFileName);
    const QString package = workPath(MailListFiles::kActionListPackageName);
    m_hf.setMailListShown(false);
    m_processor.stopClientTimeOut();
    QString reason;
    const bool made = m_workFiles.SaveMailActions(m_mailListRows, &reason)
                      && m_packages.CompFile(actions, package, pmCode, &reason);
    SessionFiles::deleteFileIfExists(actions);
    if (!made) {
        m_binary.CantSendBinFile(package, PrivateFiles::systemWords(reason));
        SessionFiles::deleteFileIfExists(package);
        return;
    }
    sendLine("cmd:mtcl");
    m_binary.SendBinFile(package, pmCode);
    SessionFiles::deleteFileIfExists(package);
    m_actionListSent = true;
    moveAndPerform(psMTCL2);
}

void ProtocolEngine::clientSendMail()
{
    const TConData &con = m_hf.con();
    if (con.intMsgNewOut == 0) {
        moveAndPerform(psMTS_E);
        return;
    }
    // Made before the command goes out: a package that can't be made ends the
    // session here, and the messages stay in mailsout for the next call.
    const QString package = workPath(MailPackages::kMailToServerPackage);
    QString reason;
    OutgoingIds senderIds(m_appDir);
    if (m_packages.CompMailToPackage(folderPath("mailsout"), package, con.bytBinDefMode, &reason, {}, &senderIds)) {
        sendLine("cmd:mts");
        noteSentMail();
        m_binary.SendBinFile(package, con.bytBinDefMode);
    } else {
        m_binary.CantSendBinFile(package, reason);
    }
    SessionFiles::deleteFileIfExists(package);
    Checkpoint::pass("mts.packed");
}

void ProtocolEngine::noteSentMail()
{
    m_sentMail.clear();
    // Named as the package names them, and so the server.
    PackageIdentities identities;
    const QHash<QString, QByteArray> &ids = m_packages.lastPackageIds();
    for (const QString &name : m_packages.lastPackageNames()) {
        const std::optional<MessageScan> scan =
            ScanMessageFile(folderPath("mailsout") + name, messageFileKind(name), kMessageHeadBytes);
        if (!scan)
            continue;
        QByteArray head = scan->head;
        QBuffer buffer(&head);
        buffer.open(QIODevice::ReadOnly);
        ReadMsgHeader(buffer);
        m_sentMail.append({name, identities.idOf(ids.value(name), scan->id),
                           ReadMessageHeaders(head.mid(buffer.pos())).subject});
    }
}

void ProtocolEngine::relayResultReceived(const QByteArray &line)
{
    if (m_hf.step() != psMTS1 || m_sentMail.isEmpty())
        return;
    // "mts:" word, id, and the server's reply
    const QList<QByteArray> words = line.mid(4).split(' ');
    const QByteArray word = words.value(0);
    if (word == "+") {
        // A piece of a reply too long for its outcome line, which follows.
        if (m_pendingReply.size() < kMaxPendingReply)
            m_pendingReply += line.mid(6);
        return;
    }
    const QByteArray id = words.value(1);
    const QByteArray pieces = std::exchange(m_pendingReply, {});
    const QByteArray cut = line.mid(4 + word.size() + id.size() + 2);
    // The pieces before the line are the whole of the reply it gives the start of.
    const QString reply = ansi(PrintableAscii(!pieces.isEmpty() && pieces.startsWith(cut) ? pieces : cut));
    if (!MessageIdentity::isPeerId(id) || (word != "sent" && word != "ret" && word != "kept"))
        return;
    bool deleted = false;
    for (qsizetype i = m_sentMail.size() - 1; i >= 0; --i) {
        const SentMail mail = m_sentMail.at(i);
        // A kept one stays: its error answer before, logged, named it with the reply.
        if (mail.id != id || word == "kept")
            continue;
        const QString what = QStringLiteral("Mail %1 (\"%2\")").arg(mail.name, mail.subject);
        ProgramLog &log = m_link.log();
        if (word == "sent")
            log.AddLogOk(what + QStringLiteral(" relayed by %1.").arg(callText()));
        else
            log.AddLogError(what + QStringLiteral(" returned by %1, its report comes with the next mail: ").arg(callText())
                            + reply);
        // The server answers for it now: it leaves the outbox.
        m_sentMail.removeAt(i);
        m_packages.settleSent(mail.name);
        log.AddAdvLogOk(QStringLiteral("Delete Mail: ") + mail.name);
        SessionFiles::deleteFileIfExists(folderPath("mailsout") + mail.name);
        deleted = true;
        Checkpoint::pass("mts.settled");
    }
    if (deleted)
        m_counts.UpdateMsgOutList();
}

void ProtocolEngine::clientDeleteSent()
{
    Checkpoint::pass("mts.confirmed");
    for (const QString &name : m_packages.takeSent()) {
        m_link.log().AddAdvLogOk(QStringLiteral("Delete Mail: ") + name);
        // The names are the package's own entries, each a leaf name of mailsout.
        if (QFileInfo(name).fileName() == name)
            SessionFiles::deleteFileIfExists(folderPath("mailsout") + name);
    }
    m_counts.UpdateMsgOutList();
    moveAndPerform(psMTS_E);
}

// --- server steps ---

void ProtocolEngine::doServerStep()
{
    const MailWorkerResults &results = m_session.results();
    switch (m_hf.step()) {
    case psConnectMsg: serverConnectMsg(); break;
    case psCTST:
        if (m_mailClient)
            m_mailClient->ChkAcountAccess();
        else
            m_link.log().AddLogError(QStringLiteral("Access test: no internet mail client."));
        moveAndPerform(psDiscMsg);
        break;
    case psCCHT1: answerOkWithChangeover(); break;
    case psCCHT2:
        m_link.log().AddLogInfo(QStringLiteral("Chat mode with %1 started...").arg(callText()));
        StartChatMode();
        break;
    case psMTC1:
        m_link.log().AddAdvLogInfo(QStringLiteral("Server Mode - thdReadMail READ ALL GO!"));
        startWorker(MailWorkerKind::ReadMail, rmReadAll);
        break;
    case psMTC2:
    case psMTCL2: serverSendMail(); break;
    case psMTCD1:
        dropDeliveredReports();
        Checkpoint::pass("mtcd.received");
        if (m_reportsOnly) {
            // The package held reports alone: nothing in the mailbox is its.
            SessionFiles::deleteFilesInFolder(folderPath("mailcin"), QStringLiteral("*.msg"));
            answerOkWithChangeover();
        } else {
            startWorker(MailWorkerKind::DeleteMail, rmNil);
        }
        break;
    case psMTCD2:
        Checkpoint::pass("mtcd.deleted");
        SessionFiles::deleteFilesInFolder(folderPath("mailcin"), QStringLiteral("*.msg"));
        if (results.bolDeleteMailOk)
            answerOkWithChangeover();
        else
            errorAndDisconnect(9013);
        break;
    case psMLTC1:
        // Never an earlier listing.
        SessionFiles::deleteFileIfExists(workPath(MailListFiles::kMailListFileName));
        SessionFiles::deleteFileIfExists(workPath(MailListFiles::kMailListPackageName));
        startWorker(MailWorkerKind::ListMail, rmNil);
        break;
    case psMLTC2: serverMailList(); break;
    case psMTS2:
        Checkpoint::pass("relay.answering");
        announceWaitingReports();
        if (results.bolSendMailOk) {
            // Settled, all of them: once the caller is heard again it has
            // heard this, and has none of them any more.
            m_settledToRelease = results.settledIds;
            answerOkWithChangeover();
        } else {
            // The caller keeps what is not settled; the lines before said
            // which, and this says why: the fixed text reads "connection
            // error" whatever the internet server answered.
            QByteArray detail;
            if (results.keptMail > 0) {
                detail = QByteArray::number(results.keptMail) + " of " + QByteArray::number(results.relayedMail)
                         + " mail(s) kept for the next call.";
                if (!results.keptWhy.isEmpty())
                    detail += ' ' + results.keptWhy;
            }
            m_answers.AddKdxAnsErr(9014, detail, true);
            m_link.AddKdxDiscAtEnd();
        }
        break;
    case psDiscMsg:
        sendLine("Goodbye from server...");
        m_link.AddKdxDiscAtEnd();
        break;
    default: break; // the server waits for a line, a block or a worker
    }
}

void ProtocolEngine::serverConnectMsg()
{
    const TConData &con = m_hf.con();
    m_keys.AliceMakePublic();
    const qint64 publicValue = m_keys.GetAlicePublic();
    queueConnectHeader(publicValue);
    m_link.OutPrgDbgInfo(QStringLiteral("TX HASH (S>C) readable: ") + QString::fromLatin1(Key64ToHex(quint64(publicValue))));
    makeSessionNumber();
    queueIdentityLine(kServerMarker);
    m_link.AddKdxData(m_link.dataChannel(),
                      "Welcome " + con.strHisCallOnly + " to " + kProductName + " Server!\r");
    const QString welcome = QDir(m_appDir).filePath(QStringLiteral("welcome.txt"));
    if (QFileInfo::exists(welcome))
        m_binary.SendRawFile(welcome);
    // No changeover: the caller holds the link first; this goes out after its turn.
    ChangeStatePro(psConnect);
}

void ProtocolEngine::serverSendMail()
{
    const TConData &con = m_hf.con();
    const MailWorkerResults &results = m_session.results();
    if (m_reportsOnly) {
        // No fetched message goes with the reports: what a fetch of this
        // session left unconfirmed stays in the mailbox.
        SessionFiles::deleteFilesInFolder(folderPath("mailcin"), QStringLiteral("*.msg"));
    } else if (!results.bolReadMailOk && !results.readStoreFailure.isEmpty()) {
        // The caller's mail can't be made here (a full disk), as when its
        // package can't: the same answer, and nothing to confirm or delete.
        m_answers.AddKdxAnsErr(BinaryTransfer::kBlockFileMissing, results.readStoreFailure, true);
        m_link.AddKdxDiscAtEnd();
        return;
    } else if (!results.bolReadMailOk) {
        // The reader's own answer gave the internet server's words: told once.
        errorAndDisconnect(9012);
        return;
    }
    const QString package = workPath(MailPackages::kMailToClientPackage);
    Checkpoint::pass("mtc.fetched");
    addCallerReports();
    QString reason;
    if (!m_packages.CompMailToPackage(folderPath("mailcin"), package, con.bytBinDefMode, &reason,
                                      m_reportsOnly ? QHash<QString, QByteArray>() : results.fetchedIds))
        m_binary.CantSendBinFile(package, reason);
    else if (con.intMsgNewOut < 1)
        answerOkWithChangeover();
    else
        m_binary.SendBinFile(package, con.bytBinDefMode);
    SessionFiles::deleteFileIfExists(package);
    Checkpoint::pass("mtc.sent");
}

void ProtocolEngine::addCallerReports()
{
    m_reportsInPackage.clear();
    const QString callerFolder = DeliveryFiles::callerFolder(m_appDir, m_hf.con().strHisCallOnly);
    for (const QString &report : DeliveryFiles::waitingReports(callerFolder)) {
        QString reason;
        // A copy: mailcin empties with the session, the report stays until it is confirmed.
        if (PrivateFiles::copyFile(report, folderPath("mailcin") + QFileInfo(report).fileName(), &reason))
            m_reportsInPackage.append(report);
        else
            m_link.log().AddLogError(reason);
    }
}

void ProtocolEngine::announceWaitingReports()
{
    const QString callerFolder = DeliveryFiles::callerFolder(m_appDir, m_hf.con().strHisCallOnly);
    sendLine(ProtocolWords::kReportsWaitingPrefix + QByteArray::number(DeliveryFiles::waitingReports(callerFolder).size()));
}

void ProtocolEngine::dropDeliveredReports()
{
    for (const QString &report : std::as_const(m_reportsInPackage)) {
        m_link.log().AddAdvLogOk(QStringLiteral("Report delivered: ") + QFileInfo(report).fileName());
        SessionFiles::deleteFileIfExists(report);
    }
    m_reportsInPackage.clear();
}

void ProtocolEngine::serverMailList()
{
    const QString list = workPath(MailListFiles::kMailListFileName);
    const QString package = workPath(MailListFiles::kMailListPackageName);
    QString reason;
    if (m_session.results().intListMsgCount < 1)
        answerOkWithChangeover();
    else if (QFileInfo::exists(package))
        m_binary.SendBinFile(package, pmCode); // a repeat (answer 9000): the list is in it already
    else if (!QFileInfo::exists(list))
        errorAndDisconnect(9061);
    else if (m_packages.CompFile(list, package, pmCode, &reason))
        m_binary.SendBinFile(package, pmCode);
    else
        m_binary.CantSendBinFile(package, reason);
    // The package stays for a repeat until the next listing or the session's end.
    SessionFiles::deleteFileIfExists(list);
}

void ProtocolEngine::startWorker(MailWorkerKind kind, TReadMailMode mode)
{
    std::unique_ptr<MailWorker> worker = m_mailClient ? m_mailClient->CreateWorker(kind, mode) : nullptr;
    SessionControl &session = m_session;
    if (worker) {
        session.StartWorker(std::move(worker));
        return;
    }
    // Nothing can reach the internet: the step ends as a failed run would.
    m_link.log().AddLogError(QStringLiteral("No internet mail client: the caller's mailbox can't be reached."));
    switch (kind) {
    case MailWorkerKind::ReadMail: session.ReadMailTerminate(); break;
    case MailWorkerKind::ListMail: session.ListMailTerminate(); break;
    case MailWorkerKind::DeleteMail: session.DeleteMailTerminate(); break;
    case MailWorkerKind::SendMail: session.SendMailTerminate(); break;
    }
}

// --- what both roles send at the connect ---

void ProtocolEngine::queueConnectHeader(qint64 publicValue)
{
    const quint8 channel = m_link.dataChannel();
    m_link.AddKdxData(channel, QByteArray(1, char(kHeaderCount)));
    m_link.AddKdxData(channel, QByteArray(1, char(kHeaderVersion)));
    m_link.AddKdxData(channel, bigEndian64(publicValue));
}

void ProtocolEngine::makeSessionNumber()
{
    const qint64 r1 = m_keys.draw(kSessionNumberBound);
    const qint64 r2 = m_keys.draw(kSessionNumberBound);
    qint64 number = (r1 << 16) | r2;
    if (number == 0)
        number = MailFrozenConstants::kSessionNumberFallback;
    m_hf.setSessionKey(number);
}

void ProtocolEngine::queueIdentityLine(const char *marker)
{
    const QByteArray number =
        QByteArray::number(quint32(m_hf.con().int64Hash & 0xFFFFFFFF), 16).toUpper().rightJustified(8, '0');
    sendLine(QByteArray(marker) + kProductName + ' ' + tov::kVersionText + "]---[" + number + "]---");
}

// --- received files ---

void ProtocolEngine::FileReceived(const QString &path)
{
    m_blockTaken = true;
    if (isServerRole()) {
        switch (m_hf.step()) {
        case psLogin: serverLoginReceived(path); break;
        case psMTCL1: serverActionListReceived(path); break;
        case psMTS1: serverMailReceived(path); break;
        default: break; // the file stays
        }
        return;
    }
    switch (m_hf.step()) {
    case psMTC2:
    case psMTCL2: clientMailReceived(path); break;
    case psMLTC2: clientMailListReceived(path); break;
    default: break;
    }
}

bool ProtocolEngine::blockExpected() const
{
    if (m_blockTaken || m_hf.peerRefused())
        return false;
    if (isServerRole()) {
        switch (m_hf.step()) {
        case psLogin: return m_hf.peerIdentified();
        case psMTCL1:
        case psMTS1: return m_hf.loginAccepted();
        default: return false;
        }
    }
    switch (m_hf.step()) {
    case psMTC2:
    case psMTCL2:
    case psMLTC2: return m_hf.peerIdentified();
    default: return false;
    }
}

qint32 ProtocolEngine::blockFailureAnswer() const
{
    if (isServerRole()) {
        switch (m_hf.step()) {
        case psLogin: return 9010;
        case psMTCL1: return 9070;
        case psMTS1: return 9030;
        default: return 0;
        }
    }
    switch (m_hf.step()) {
    case psMTC2:
    case psMTCL2: return 9020;
    case psMLTC2: return 9061;
    default: return 0;
    }
}

void ProtocolEngine::BlockFailed(const QByteArray &reason)
{
    const qint32 code = blockFailureAnswer();
    if (code != 0)
        m_answers.AddKdxAnsErr(code, reason, true);
    else
        m_link.log().AddLogError(QStringLiteral("BIN RX failed: ") + ansi(reason));
    m_link.AddKdxDiscAtEnd();
}

void ProtocolEngine::StepFailed(const QString &reason)
{
    if (!m_hf.linkUp()) {
        m_link.log().AddLogError(reason);
        return;
    }
    // The answer of the block the step takes, else that of a block this
    // station can't send: either way the peer hears why and ends the link too.
    const qint32 code = blockFailureAnswer();
    m_answers.AddKdxAnsErr(code != 0 ? code : BinaryTransfer::kBlockFileMissing, AnsiCodec::fromUnicode(reason), true);
    m_hf.setPeerRefused(); // nothing more of this session is done
    m_link.AddKdxDiscAtEnd();
}

void ProtocolEngine::serverLoginReceived(const QString &path)
{
    const TConData &con = m_hf.con();
    const QString login = workPath(LoginFile::kFileName);
    if (m_mailClient)
        m_mailClient->ResetLoginData();
    m_hf.setLoginAccepted(false);
    m_packages.DecompFile(path, login, pmCode);
    if (QFileInfo::exists(login)) {
        QString reason;
        if (!m_strlLoginData.load(login, &reason))
            m_link.log().AddLogError(reason);
        const std::optional<int> mode = m_strlLoginData.packageMode();
        if (!mode || !isMailPackageMode(*mode)) {
            // A mode no package can have would only fail later, at the first package.
            m_answers.AddKdxAnsErr(9005, true);
            setPeerRefused();
            moveAndPerform(psDiscMsg);
        } else {
            m_hf.setPackageMode(static_cast<quint8>(*mode));
            const QString accessList = QDir(m_appDir).filePath(QLatin1String(AccessList::kAccessUserFileName));
            if (AccessList::CheckUserAccess(accessList, con.strHisCallOnly, m_strlLoginData.GetLoginData("upw:"))) {
                m_hf.setLoginAccepted(true);
                if (m_mailClient)
                    m_mailClient->SetLoginData(m_strlLoginData);
                announceWaitingReports();
                answerOkWithChangeover();
            } else {
                m_strlLoginData.clear();
                m_answers.AddKdxAnsErr(9006, true);
                setPeerRefused();
                moveAndPerform(psDiscMsg);
            }
        }
    } else {
        setPeerRefused();
        errorAndDisconnect(9010);
    }
    // The login holds passwords in clear.
    SessionFiles::deleteFileIfExists(login);
    SessionFiles::deleteFileIfExists(workPath(LoginFile::kPackageName));
    SessionFiles::deleteFileIfExists(path);
}

void ProtocolEngine::serverActionListReceived(const QString &path)
{
    m_packages.DecompFile(path, workPath(MailListFiles::kActionListFileName), pmCode);
    if (QFileInfo::exists(workPath(MailListFiles::kActionListFileName))) {
        m_link.log().AddAdvLogInfo(QStringLiteral("Server Mode - thdReadMail ACTION LIST GO!"));
        startWorker(MailWorkerKind::ReadMail, rmActionList);
    } else {
        errorAndDisconnect(9070);
    }
}

void ProtocolEngine::serverMailReceived(const QString &path)
{
    const bool received = QFileInfo::exists(path);
    QString reason;
    // A message over the limit is never stored or loaded: the sender returns it.
    MailUnpack unpack;
    unpack.maxMessageBytes = TSendMail::relayLimitBytes(m_settings);
    const bool stored = received
                        && m_packages.DecompPackageToMail(path, folderPath("mailcout"),
                                                                 m_hf.con().bytBinDefMode, &reason, &unpack);
    CallerPackage package;
    if (stored) {
        Checkpoint::pass("relay.unpacked");
        // The sender names each message as the unpacking did: equal ones apart.
        for (const MailUnpack::Entry &entry : std::as_const(unpack.stored))
            package.ids.insert(entry.storedName, entry.scan.id);
        for (const MailUnpack::Entry &entry : std::as_const(unpack.oversized)) {
            m_link.log().AddLogError(QStringLiteral("Mail %1 of %2 bytes is over the limit of %3 kB: not stored.")
                                         .arg(entry.entryName)
                                         .arg(entry.scan.size)
                                         .arg(unpack.maxMessageBytes / 1024));
            package.oversized.append({entry.entryName, entry.scan.id, entry.digest, entry.scan.size, entry.scan.head});
        }
    }
    m_session.setCallerPackage(std::move(package));
    SessionFiles::deleteFileIfExists(path);
    SessionFiles::deleteFileIfExists(workPath(MailPackages::kMailToServerPackage));
    if (!received) {
        errorAndDisconnect(9030);
    } else if (!stored) {
        // No relay of a part: the client keeps every message for its next call.
        m_answers.AddKdxAnsErr(9030, AnsiCodec::fromUnicode(reason), true);
        m_link.AddKdxDiscAtEnd();
    } else {
        startWorker(MailWorkerKind::SendMail, rmNil);
    }
}

void ProtocolEngine::clientMailReceived(const QString &path)
{
    const bool received = QFileInfo::exists(path);
    MessageCounts &counts = m_counts;
    const int before = counts.intAllMsgInCnt();
    QString reason;
    // What came before (a package sent again after a cut or a crash) is not
    // stored twice; without that memory nothing is stored.
    ReceivedMessages memory(m_appDir);
    MailUnpack unpack;
    unpack.received = &memory;
    const bool stored = received && memory.open(&reason)
                        && m_packages.DecompPackageToMail(path, folderPath("mailsin"),
                                                                 m_hf.con().bytBinDefMode, &reason, &unpack);
    if (stored && !unpack.known.isEmpty())
        m_link.log().AddLogInfo(QStringLiteral("%1 message(s) stored before, not stored again.").arg(unpack.known.size()));
    m_receivedIds.clear();
    SessionFiles::deleteFileIfExists(path);
    SessionFiles::deleteFileIfExists(workPath(MailPackages::kMailToClientPackage));
    if (!received) {
        errorAndDisconnect(9020);
        return;
    }
    if (!stored) {
        // Nothing of the package is kept, and no "cmd:mtcd" goes out: the
        // server deletes nothing in the internet mailbox.
        m_answers.AddKdxAnsErr(9020, AnsiCodec::fromUnicode(reason), true);
        m_link.AddKdxDiscAtEnd();
        return;
    }
    Checkpoint::pass("mtc.stored");
    for (const QList<MailUnpack::Entry> *entries : {&unpack.stored, &unpack.known}) {
        for (const MailUnpack::Entry &entry : *entries)
            m_receivedIds.append(entry.scan.id);
    }
    m_reportsWaiting = false; // the server's package brings every report that waits
    counts.UpdateMsgInList();
    if (counts.intAllMsgInCnt() > before)
        emit incomingMailWaiting();
    m_actionListSent = false;
    m_answers.AddKdxAnsOk(); // the next command follows in this turn
    NextProStep();
    DoProStep();
}

void ProtocolEngine::clientMailListReceived(const QString &path)
{
    if (!QFileInfo::exists(path))
        return;
    const QString list = workPath(MailListFiles::kMailListFileName);
    m_packages.DecompFile(path, list, pmCode);
    const bool loaded = m_workFiles.LoadMailList(m_mailListRows);
    emit mailListChanged();
    // The listing names the caller's messages: it is not kept either way.
    SessionFiles::deleteFileIfExists(list);
    SessionFiles::deleteFileIfExists(workPath(MailListFiles::kMailListPackageName));
    SessionFiles::deleteFileIfExists(path);
    if (!loaded) {
        errorAndDisconnect(9061);
        return;
    }
    m_hf.setMailListShown(true);
    m_answers.AddKdxAnsOk();
    NextProStep();
    DoProStep();
    m_hf.setSendSelectEnabled(true);
}

// --- chat ---

void ProtocolEngine::StartChatMode()
{
    DataReceiveProcessor &processor = m_processor;
    processor.stopChatAnswerTimer();
    m_hf.setChatActive(true);
    m_link.AddKdxData(HostChannel::kDataPlaceholder, kChatOn);
    processor.startChatAnswerTimer();
}

void ProtocolEngine::mimMainNewTextInput(const QByteArray &line)
{
    m_link.AddKdxConnectedData(line);
}

// --- the buttons ---

bool ProtocolEngine::call(const QByteArray &hisCall)
{
    // A connect command on a closed link would wait in the queue for the
    // next RUN and call out of the blue then.
    if (m_hf.step() != psIdle || isServerRole() || !m_link.hostModeRuns())
        return false;
    const TConData &con = m_hf.con();
    m_session.ResetConnection();
    const QByteArray text = hisCall.trimmed();
    if (text.isEmpty()) {
        m_notices.ShowInfoBox(QStringLiteral("Please enter a callsign first!"));
        return false;
    }
    {
        // The windows see the peer with the step that calls it.
        const HfSession::OneChange calling(m_hf);
        const qsizetype blank = text.indexOf(' ');
        m_hf.setPeer(text, blank < 0 ? text : text.left(blank));
        if (m_link.kind().ownCallAfterLink)
            m_link.SetSnlMyCall(con.strMyCall);
        ChangeStatePro(psCalling);
    }
    DoProStep();
    QByteArray frequency = QrgSuffix(m_link.extQrgLastSet());
    if (frequency.startsWith(" on "))
        frequency.remove(0, 4);
    m_notices.ShowSmartConMsg(QStringLiteral("calling..."), ansi(con.strHisCallPath), ansi(frequency));
    return true;
}

void ProtocolEngine::disconnectPressed()
{
    const TConData &con = m_hf.con();
    if (m_hf.countDisconnectPress() < kHardDisconnectPress) {
        m_link.AddKdxDiscNow();
        return;
    }
    m_link.log().AddLogOk(QStringLiteral("Hard disconnet carried out!"));
    m_link.AddKdxDiscHard();
    m_link.AddKdxTerminalText(QStringLiteral("\r(%1) DISCONNECTED fm %2\r")
                                  .arg(m_link.dataChannel())
                                  .arg(ansi(con.strHisCallPath)),
                              LineKind::LinkReport);
    m_session.HfDisconnected();
}

void ProtocolEngine::setMailAction(int row, const QString &action)
{
    if (row >= 0 && row < m_mailListRows.size())
        m_mailListRows[row].action = action;
}

void ProtocolEngine::sendSelection()
{
    if (m_hf.step() == psMLTC3)
        moveAndPerform(psMLTC4);
    m_hf.setSendSelectEnabled(false);
}

void ProtocolEngine::setConTest(bool down)
{
    m_hf.setConRequests(down, down ? false : m_hf.conChat());
}

void ProtocolEngine::setConChat(bool down)
{
    m_hf.setConRequests(down ? false : m_hf.conTest(), down);
}
