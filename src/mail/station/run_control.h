#pragma once

#include "run_types.h"
#include "task.h"
#include "task_runner.h"

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <functional>

class HandOverFlags;
class LocalMailServers;
class MessageCounts;
class ModemLink;
class ProtocolEngine;
class Settings;
class UserNotices;

// What RUN/STOP shows, as one value: whether the link is shown running
// (SetRunState) and what goes with it.
struct RunStatus
{
    bool running = false;
    // The status picture's hint while running: model, port and baud, or the
    // LAN host and port. Empty when stopped: the hint stays as it was.
    QString statusHint;
    bool linkOpen = false;        // the client/server indicator glows only then
    bool serverRole = false;      // light blue for a server, light green for a client
    bool qrgPanelVisible = false; // the frequency panel: only while radio control can work
    bool setupEnabled = true;     // not while the RUN or STOP handler works
    bool scanOffered = false;     // the scanner: a running server station with radio control
    // What a press of RUN/STOP leads to: STOP from RUN's first press (a start
    // may be stopped) until the link is stopped again.
    bool stopOffered = false;

    bool operator==(const RunStatus &) const = default;
};
Q_DECLARE_METATYPE(RunStatus)

// RUN and STOP of the whole radio link (the main window's RUN/STOP button).
// RUN brings the modem up in terminal mode and identifies it (with one retry
// from KISS mode), starts the local mail servers of a client, radio control
// and host mode, then applies what the command line asked for. STOP only asks
// the poll machine to de-initialise; it carries that out at its next steps.
//
// The run state decides what a press does: stopped, RUN; starting, running or
// stopping, STOP. So a second link never starts beside one that still runs.
// A STOP while RUN still sets the modem up in terminal mode ends RUN there,
// with the modem de-initialised; from radio control on, it is the poll
// machine's stop request, carried out once host mode is up. Either way the
// log says that the stop came during the start, and the button offers STOP
// from RUN's first press.
class RunControl : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *kKissRetryText = "Retry initialisation from KISS mode...";
    static constexpr const char *kStopWhileStartingText = "STOP pressed while starting: the start ends and the link stops.";
    static constexpr const char *kConnectedQuestion =
        "You are allready connected now.\n\rAre sure to switch the RUN mode off?";
    static constexpr int kKissPauseMs = 1000;
    // How long the command line's call waits for the modem to be ready (host
    // mode initialised, no link left from before); then it calls anyway. A
    // link from before that the modem shows is waited for to its end.
    static constexpr int kCmdLineCallWaitMs = 120000;

    // Radio control, when the program has it: InitTrx starts it, running
    // tells whether it runs, SetTrxQrgStr tunes the radio from frequency
    // texts, comTrxOpen tells whether the radio's own serial port is open.
    // Without InitTrx radio control counts as not built: RUN goes on as with
    // radio access OFF.
    struct RadioControlHooks
    {
        std::function<Task<>(StopToken)> InitTrx;
        std::function<bool()> running;
        std::function<void(const QByteArray &rxQrg, const QByteArray &txQrg)> SetTrxQrgStr;
        std::function<bool()> comTrxOpen;
        // Ends a radio control that started when host mode then fails.
        std::function<Task<>(StopToken)> DeinitTrx;
    };

    // Everything given outlives this object.
    RunControl(ModemLink &link, Settings &settings, LocalMailServers &mailServers, ProtocolEngine &engine,
               UserNotices &notices, MessageCounts &counts, HandOverFlags &flags, QObject *parent = nullptr);
    ~RunControl() override;

    void setRadioControl(RadioControlHooks hooks) { m_radio = std::move(hooks); }

    // The RUN/STOP button (mbtnConKdx).
    void mbtnConKdxClick();
    // The close sequence: no question, STOP when the link starts or runs.
    // True when the link is already stopped.
    bool stopForShutdown();

    RunState runState() const { return m_state; }
    bool isStopped() const { return m_state == RunState::Stopped; }

    // The running or stopped display; stopped also forgets the command line.
    void SetRunState(bool running);
    // What RUN/STOP shows now.
    const RunStatus &status() const { return m_status; }

    // What the command line asks of the next RUN that gets that far (filled
    // by the start-up timer); forgotten whenever the link is shown stopped.
    void setCmdLineData(const TCmdLineData &data) { m_cmdLineData = data; }
    const TCmdLineData &cmdLineData() const { return m_cmdLineData; }
    // Set while the program closes: STOP then asks nothing.
    bool bolShutDown() const { return m_bolShutDown; }
    void setShutDown(bool shuttingDown) { m_bolShutDown = shuttingDown; }

signals:
    void runStateChanged(RunState state);
    // A part of the status changed.
    void statusChanged(const RunStatus &status);
    // RUN has brought a server station up with the scanner offered, and no
    // STOP waits: the station decides whether the scanner starts now.
    void scannerOfferedAtRun();
    // The station's call (aedtHisCall) becomes the command line's station.
    void hisCallSet(const QByteArray &call);

private:
    enum class Phase { Idle, Terminal, HostMode };

    void startRun();
    void startStop();
    void runEnded(std::exception_ptr error);
    void stopEnded();
    Task<> runSequence(StopToken stop);
    Task<bool> startTerminal(StopToken stop);
    Task<bool> retryFromKiss(StopToken stop);
    Task<bool> openForKissRetry(StopToken stop);
    Task<bool> sendKissExit(StopToken stop);
    Task<bool> startRadioControl();
    Task<> abandon();
    Task<> stopSequence(StopToken stop);
    void applyCommandLineAndRole(bool stopPending);
    void applyCommandLineFrequency();
    void applyCommandLineCall();
    Task<> callWhenModemReady(QByteArray call, StopToken stop);
    bool cmdLineCallStops() const;
    void requestDeinit();
    void withdrawDeinit();
    void onSessionRunStateShown(bool running);
    void setState(RunState state);
    void updateSetupEnabled();
    void publish(RunStatus status);
    bool radioControlBuilt() const { return bool(m_radio.InitTrx); }
    bool radioControlRuns() const { return m_radio.running && m_radio.running(); }
    int trxAccess() const;
    bool serverRole() const;
    QString statusHint() const;
    bool qrgPanelVisible(bool modemLinkOpen) const;

    ModemLink &m_link;
    Settings &m_settings;
    LocalMailServers &m_mailServers;
    ProtocolEngine &m_engine;
    UserNotices &m_notices;
    MessageCounts &m_counts;
    HandOverFlags &m_flags;
    RadioControlHooks m_radio;
    TCmdLineData m_cmdLineData;
    RunState m_state = RunState::Stopped;
    bool m_bolShutDown = false;
    Phase m_phase = Phase::Idle;
    bool m_hostModeStarted = false;
    RunStatus m_status;
    bool m_runBusy = false;  // the RUN handler works
    bool m_stopBusy = false; // the STOP handler works (its question is open)
    // Last: their sequences use everything above.
    TaskRunner m_stopQuestion;
    TaskRunner m_run;
    TaskRunner m_cmdLineCall;
};
