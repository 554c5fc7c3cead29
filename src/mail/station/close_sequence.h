#pragma once

#include "task.h"
#include "task_runner.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class UserNotices;

// How the station ends: the close button's questions, the wait for the
// modem to be left in terminal mode (at most ten ticks of timClose), and the
// end of the desktop session. It only decides and tells its decisions as
// facts; the station's controller and the main window act on them. Main thread.
class CloseSequence : public QObject
{
    Q_OBJECT

public:
    static constexpr int kCloseTickMs = 1000;
    static constexpr int kCloseTicks = 10;
    static constexpr const char *kConnectedQuestion = "You are allready connected now.\n\rAre sure to exit the program?";
    static constexpr const char *kSyncInQuestion
        = "Not exchanged messages for your email program found.\n\rWant to syncronize with the extern email program before?";
    static constexpr const char *kSyncOutQuestion
        = "Not exchanged messages for TOVmail server found.\n\rWant to syncronize with an TOVmail server before?";

    // What the sequence reads at the moment of use.
    struct Probes
    {
        std::function<bool()> ComLanOpen;     // the modem port or LAN connection is open
        std::function<bool()> deiniRunning;   // bolDeiniRun or bolForceDeini
        std::function<bool()> KdxHfConnected; // an HF link is up
        std::function<bool()> miniOnClose;    // [PRG] MiniOnly
        std::function<QString()> modemKind;   // astrModemTyp
        std::function<bool()> serversRunning; // the local POP3/SMTP servers run
        std::function<int()> msgInCount;      // intAllMsgInCnt
        std::function<int()> msgOutCount;     // intAllMsgOutCnt
    };

    CloseSequence(UserNotices &notices, Probes probes, QObject *parent = nullptr);
    ~CloseSequence() override;

    // The owner of RUN/STOP may answer these two itself: whether the link runs
    // (so closing must stop it first) and whether its stop is still under way.
    void setLinkProbes(std::function<bool()> linkRuns, std::function<bool()> stopRunning);

    // The close button: sync questions, minimise-on-close, the connected question.
    void mbtnCloseClick();
    // The main menu's Exit: only the sync questions.
    void exitClick();
    // True when the user wants to synchronise before closing.
    Task<bool> WantSyncBeforeClose(StopToken stop);
    // A question of the close button or Exit is open.
    bool isAsking() const { return m_questions.isRunning(); }

    // The station is asked to close (every way of closing ends here): true
    // when it may close now; otherwise the link is being stopped and
    // mayCloseNow follows.
    bool FormClose();
    // The desktop session ends: close without questions.
    void endSession();
    void timCloseTimer();
    QTimer &timClose() { return m_timClose; }

    // The user confirmed the exit, or the session ends.
    bool bolShutDown() const { return m_bolShutDown; }
    // The close may complete; never cleared again.
    bool bolMainCanClose() const { return m_bolMainCanClose; }
    // Ticks of timClose so far.
    int intCanClose() const { return m_intCanClose; }

signals:
    void keptRunningOnClose();              // the close button left the station running, out of sight (MiniOnly)
    void closeRequested();                  // the station is closed (FormClose)
    void runStopPressed();                  // RUN/STOP is clicked once, to stop the link
    void saveExitValues();                  // SaveSetupExit
    void mayCloseNow();                     // bolMainCanClose was set by the wait

private:
    Task<> closeButtonSequence(StopToken stop);
    Task<> exitSequence(StopToken stop);
    Task<int> ask(const char *text, StopToken stop);
    void startQuestions(const TaskRunner::Body &body);

    UserNotices &m_notices;
    Probes m_probes;
    QTimer m_timClose;
    bool m_bolShutDown = false;
    bool m_bolMainCanClose = false;
    int m_intCanClose = 0;
    bool m_exitValuesSaved = false;
    TaskRunner m_questions; // last: its sequences use everything above
};
