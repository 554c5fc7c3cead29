#pragma once

#include "caller_session.h"
#include "mail_worker.h"
#include "hf_session.h"
#include "session_status.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class ModemLink;
class ProgramLog;
class ProtocolAnswers;
class SessionSteps;
class UserNotices;
struct PeerCall;

// Session control: owns the session record (HfSession) and resets it for each
// link, starts a session when the link reports a connect, ends it when the
// link goes down, builds the separator line after a large block, and
// runs the internet mail workers of the server role: starts them, tags each
// with its session, aborts them at the reset and applies their ends.
//
// A session runs from one per-link reset to the next. A worker's lines, errors
// and end count only while its session runs and it is the current worker of
// its kind; anything later is logged and dropped, never applied to another
// session. The reset also ends what the session had pending: its time-outs,
// a waiting changeover, a block on its way and the files it received.
//
// What the windows show of the session leaves as one value (SessionStatus);
// the notices go through UserNotices. The reset and the end leave as facts:
// each part that keeps state of one session (the receive buffers and
// time-outs, the block on its way, the caller's admission and login data, the
// scanner) decides itself what they mean for it. Main thread.
class SessionControl : public QObject, public CallerSession
{
    Q_OBJECT

public:
    SessionControl(ModemLink &link, UserNotices &notices, const QString &appDir, QObject *parent = nullptr);
    ~SessionControl() override;

    // The steps (the engine) and the answers read this record, so they are
    // built after session control; their owner binds them once they are
    // built, before the first link.
    void bindProtocol(SessionSteps &steps, ProtocolAnswers &answers);

    HfSession &hf() { return m_hf; }
    const HfSession &hf() const { return m_hf; }

    // What the windows show of the session as it stands now.
    SessionStatus status() const;
    // Sends the status when it differs from the last one sent. The record
    // calls it after each change; the role (after a settings load) and the
    // link are read at the moment of use, so their owners' changes call it too.
    void publishStatus();

    // Runs one entry into the session: what the link reports or hands over,
    // a worker's end. A module it needs that can't serve ends the session at
    // once (SessionSteps::StepFailed): the peer is told why, and what the
    // step had begun is dropped with the session's files.
    void enter(const std::function<void()> &entry);

    void ResetConnection();
    // The link reported a connect: the role decides whose call it is (the
    // server takes the peer from the report, the client called it), and the
    // session starts at psConnectMsg.
    void linkConnected(const PeerCall &peer);
    void HfDisconnected();
    QByteArray MakeSeparatorLine() const;

    // The termination handlers: what the end of each worker does to the
    // server's protocol step.
    void ReadMailTerminate();
    void ListMailTerminate();
    void DeleteMailTerminate();
    void SendMailTerminate();

    // Starts a worker for the running session and keeps it as the current one
    // of its kind; a worker of that kind still running is aborted first.
    void StartWorker(std::unique_ptr<MailWorker> worker);
    // The running current worker of a kind, or null.
    MailWorker *worker(MailWorkerKind kind) const;
    quint64 sessionId() const { return m_sessionId; }
    QByteArray callerCall() const override { return m_hf.con().strHisCallOnly; }
    // What the workers of the running session handed over; only their ends
    // and the two operations below change it.
    const MailWorkerResults &results() const override { return m_results; }
    // The caller's package came: what the sender needs of it.
    void setCallerPackage(CallerPackage package) { m_results.callerPackage = std::move(package); }
    // A sender starts: the last send's success is forgotten, and the
    // caller's package goes to it.
    CallerPackage startSendMail() override
    {
        m_results.bolSendMailOk = false;
        m_results.settledIds.clear();
        return std::exchange(m_results.callerPackage, {});
    }

    static constexpr int kSeparatorWidth = 60;

signals:
    void statusChanged(const SessionStatus &status);
    // The per-link reset has run: the record holds nothing of the ended
    // session, its workers are aborted, and nothing it had pending may act
    // on the next one.
    void sessionReset();
    // The link to the peer ended (before the reset).
    void linkEnded();
    // The link is down, whether it was connected or only called, and the
    // session is reset and idle.
    void disconnected();
    void workerFailed(const QString &name, const QString &message); // the error display

private:
    friend struct SessionControlProbe; // tests stand in for a worker's end

    // The connect up to its first step: direction, peer, notices, step.
    void enterConnect(const PeerCall &peer);
    void abortRunningWorkers();
    bool isCurrent(const MailWorker *worker) const;
    void onWorkerLine(MailWorker *worker, const QByteArray &text);
    void onWorkerError(MailWorker *worker, qint32 code, const QByteArray &text);
    void onWorkerFinished(MailWorker *worker);
    void runTerminationHandler(MailWorkerKind kind);
    void logWrongStep();
    void moveAndPerform(TProStep step);
    QByteArray frequencyText() const;
    QString linkDuration() const;

    ModemLink &m_link;
    HfSession m_hf;
    SessionSteps *m_steps = nullptr;
    ProtocolAnswers *m_answers = nullptr;
    UserNotices &m_notices;
    ProgramLog &m_log;
    const QString m_appDir;
    quint64 m_sessionId = 1;
    MailWorkerResults m_results;
    std::array<MailWorker *, 4> m_current{}; // the current worker of each kind
    std::vector<MailWorker *> m_live;        // every started worker that has not ended (children of this)
    SessionStatus m_shown;                   // the status last sent
};
