#pragma once

#include "login_file.h"
#include "mail_list_files.h"
#include "mail_worker.h"
#include "peer_deadline.h"
#include "protocol_words.h"
#include "server_mail_client.h"
#include "session_steps.h"
#include "hf_session.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class BinaryTransfer;
class DataReceiveProcessor;
class KeyAgreement;
class MailProtocol;
class MailPackages;
class MessageCounts;
class ModemLink;
class ProtocolAnswers;
class SessionControl;
class Settings;
class UserNotices;
class WorkFiles;

// The state machine of one HF mail session. Both roles walk the same steps;
// each step has a client action and a server action, chosen by the role at
// the moment of use. ChangeStatePro sets the step, DoProStep performs it
// (queues lines, blocks, commands, starts the server's internet workers) and
// returns without waiting for the peer, NextProStep picks the client's step
// after a success answer. Received lines, blocks, worker ends, the link's
// reports and the buttons' action methods move it. Main thread only.
//
// The server lets a caller at its mail only after the caller's identity line
// was accepted (key agreed) and its login passed the access check; once the
// caller is refused, nothing more it asks for is done. A caller that holds
// the server's link without going on loses it (PeerDeadline): the step's
// error answer, then the end of the link.
class ProtocolEngine : public QObject, public SessionSteps
{
    Q_OBJECT

public:
    static constexpr const char *kProductName = ProtocolWords::kProductName;
    static constexpr const char *kFactoryCall = ProtocolWords::kFactoryCall;
    static constexpr const char *kClientMarker = ProtocolWords::kClientMarker;
    static constexpr const char *kServerMarker = ProtocolWords::kServerMarker;
    static constexpr const char *kOfflineMarker = ProtocolWords::kOfflineMarker;

    // Works with the session and the protocol's parts (keys, packages, work
    // files, binary blocks, receive processor) and subscribes to what they
    // report: received answers and commands, blocks, the session's reset.
    // Everything given outlives the engine.
    ProtocolEngine(ModemLink &link, SessionControl &session, ProtocolAnswers &answers, MailProtocol &protocol,
                   MessageCounts &counts, const Settings &settings, UserNotices &notices, const QString &appDir,
                   QObject *parent = nullptr);
    ~ProtocolEngine() override;

    TProStep mainProStep() const override { return m_hf.step(); }

    // Sets the step without performing it; the windows follow session control's status.
    void ChangeStatePro(TProStep step) override;
    // Performs the current step's action for the current role.
    void DoProStep() override;
    // Client: the step after a success answer, not performed.
    void NextProStep();
    // The peer answered 9000: the current step is performed again, up to
    // BinaryTransfer::kMaxBlockRepeats times in a row; then the session ends
    // instead of keeping the transmitter on the air.
    void RepeatProStep();
    // A block arrived with a good CRC: the received file, by role and step.
    void FileReceived(const QString &path);
    // Whether the current step takes a block from the peer: one block, in a
    // step that waits for one, from a peer let that far. Any other block is
    // counted past and never stored.
    bool blockExpected() const;
    // The peer's block failed once more than BinaryTransfer::kMaxBlockRepeats
    // in a row (CRC, or it stopped short): the step's error answer with the
    // reason, and the end.
    void BlockFailed(const QByteArray &reason);
    // A module the step needs can't serve (SessionControl::enter): the step's
    // error answer with the reason, nothing more done for the peer, and the end.
    void StepFailed(const QString &reason) override;
    void StartChatMode();
    QByteArray GetProStepName(TProStep step) const;

    // The role is read at the moment of use: the settings' server switch.
    void setServerRoleSource(std::function<bool()> isServer) { m_hf.setServerRoleSource(std::move(isServer)); }
    bool isServerRole() const { return m_hf.isServerRole(); }
    // The account window's mail overview switch.
    bool mailOverviewOn() const;

    // The server's time limits for a caller (tests shorten them and move the
    // link's clock, then call its check()).
    PeerDeadline &peerDeadline() { return m_peerDeadline; }

    // The server's internet mail client; null: none (internet steps fail).
    void setServerMailClient(ServerMailClient *client) { m_mailClient = client; }

    // --- the caller's admission (server) ---
    bool peerIdentified() const { return m_hf.peerIdentified(); }
    bool loginAccepted() const { return m_hf.loginAccepted(); }
    bool peerRefused() const { return m_hf.peerRefused(); }
    void setPeerIdentified() { m_hf.setPeerIdentified(); }
    // Also the client's refusal of its server: nothing more is done for it.
    void setPeerRefused() { m_hf.setPeerRefused(); }
    // The per-link reset forgets all three and the login data.
    void resetSessionGate();

    // --- action methods of the main window ---
    // CONNECT HF-SERVER: calls the station; false when not idle, in the
    // server role, while host mode does not run, or the call is empty.
    bool call(const QByteArray &hisCall);
    // DISCONNECT: presses 1 to 3 ask the modem; the fourth ends the session here.
    void disconnectPressed();
    // SEND SELECTION NOW.
    void sendSelection();
    // T and C: a connection test or a chat on the next connect; one excludes the other.
    void setConTest(bool down);
    void setConChat(bool down);
    bool mbtnConTest() const { return m_hf.conTest(); }
    bool mbtnConChat() const { return m_hf.conChat(); }
    // A line typed in the chat goes to the peer.
    void mimMainNewTextInput(const QByteArray &line);

    // The client's mail selection list (aolMailList): the rows the user marks.
    const QList<MailListItem> &mailListRows() const { return m_mailListRows; }
    void setMailListRows(QList<MailListItem> rows) { m_mailListRows = std::move(rows); }
    // The user marks a row with what is to happen to its message; a row
    // outside the list is ignored.
    void setMailAction(int row, const QString &action);
    // The server's login data of the caller (strlLoginData).
    const LoginData &loginData() const { return m_strlLoginData; }

signals:
    void proStepChanged(TProStep step);
    void proStepPerformed(TProStep step);
    void mailListChanged();              // mailListRows were refilled
    void incomingMailWaiting();          // bolNeedSyncIn

private:
    // What the receive processor reports.
    void answerReceived(qint32 code);
    void commandReceived(TProStep step, const QByteArray &word);
    // Client: the server settled (or kept) one message of the package.
    void relayResultReceived(const QByteArray &line);
    void okAnswerSent();
    // Server: the caller, heard again after the relay's answer, has heard
    // it: what that relay settled is released from the record of relayed
    // mail, and the same bytes coming later are a new message.
    void releaseSettled();
    // Client: the server has deleted what its last package brought from the
    // mailbox: their ids are forgotten, and the same bytes or unique-id
    // coming later are a new message.
    void forgetReceived();
    void refuseServer(qint32 code);
    // The error answer of a block the current step takes; 0 where it takes none.
    qint32 blockFailureAnswer() const;
    void wireParts();
    void wirePeerDeadline();
    // What the server waits for now: nothing (no session, a worker runs),
    // the caller's admission, or a logged-in caller (in the chat: text either way).
    PeerDeadline::Wait peerWait() const;
    void peerDeadlineExpired(qint64 waitedMs);
    // The error answer of a step whose time ran out; 0 when the peer has
    // had its answer already (refused, or the goodbye is out).
    qint32 deadlineAnswer() const;
    void endLinkHard();

    void doClientStep();
    void doServerStep();
    void clientConnectMsg();
    void serverConnectMsg();
    void queueConnectHeader(qint64 publicValue);
    void queueIdentityLine(const char *marker);
    void makeSessionNumber();
    void clientLogin();
    void clientSendActions();
    void clientSendMail();
    void clientDeleteSent();
    // Client: the id and subject of each message just packed, for the server's word on it.
    void noteSentMail();
    // Server: the reports about the caller's returned mail go with its package;
    // they are dropped once the caller has confirmed it.
    void addCallerReports();
    void dropDeliveredReports();
    // Server: tells the caller how many reports wait for it ("mtr:" + count).
    void announceWaitingReports();
    void serverSendMail(); // psMTC2, psMTCL2; with m_reportsOnly the reports alone
    // Client: what follows the last mail step: the goodbye, or first the
    // request for reports that wait (once a session).
    TProStep closingStep();
    void serverMailList();
    void serverLoginReceived(const QString &path);
    void serverActionListReceived(const QString &path);
    void serverMailReceived(const QString &path);
    void clientMailReceived(const QString &path);
    void clientMailListReceived(const QString &path);
    void startWorker(MailWorkerKind kind, TReadMailMode mode);
    void moveAndPerform(TProStep step);
    void answerOkWithChangeover();
    void errorAndDisconnect(qint32 code);
    void sendLine(const QByteArray &text);
    void sendLineWithChangeover(const QByteArray &text);
    QString workPath(const char *name) const;
    QString folderPath(const char *name) const;
    QString callText() const;

    ModemLink &m_link;
    SessionControl &m_session;
    HfSession &m_hf;
    ProtocolAnswers &m_answers;
    MailPackages &m_packages;
    WorkFiles &m_workFiles;
    BinaryTransfer &m_binary;
    KeyAgreement &m_keys;
    MessageCounts &m_counts;
    DataReceiveProcessor &m_processor;
    const Settings &m_settings;
    UserNotices &m_notices;
    const QString m_appDir;
    QList<MailListItem> m_mailListRows;
    LoginData m_strlLoginData;
    ServerMailClient *m_mailClient = nullptr;
    bool m_actionListSent = false; // client: the action list went out, its package has not come
    struct SentMail
    {
        QString name; // in mailsout
        QByteArray id;
        QString subject;
    };
    QList<SentMail> m_sentMail;        // client: the package on its way to the server
    static constexpr qsizetype kMaxPendingReply = 8192;
    QByteArray m_pendingReply;         // client: the pieces of a long reply so far
    bool m_serverSendsReports = false; // client: the server said how many reports wait
    bool m_reportsWaiting = false;     // client: and no mail package brought them since
    bool m_reportsRequested = false;   // client: asked for them in this session
    bool m_reportsOnly = false;        // server: the caller asked for its reports alone
    QStringList m_reportsInPackage;    // server: reports (in the caller's folder) in the package sent
    QList<QByteArray> m_settledToRelease; // server: settled by the relay just answered 100
    QList<QByteArray> m_receivedIds;   // client: the messages of the last package received
    bool m_blockTaken = false;     // a good block of the current step has come
    TProStep m_repeatedStep = psIdle; // the step the peer last asked again for
    int m_repeats = 0;                // how often in a row
    PeerDeadline m_peerDeadline;
};
