#pragma once

#include "close_sequence.h"
#include "run_types.h"
#include "station_parts.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

class StationStatusPublisher;
struct SetupLoadResult;

// What the station decides by itself, with or without windows:
// - the start: 5000 ms after it the start-up timer reads the command line and
//   presses RUN when asked (or when the run-at-start setting is on);
// - the main timer: every 1000 ms what other threads handed over (new
//   outgoing mail, new incoming mail, changed counts) becomes a notice, the
//   automatic call on new outgoing mail and a status refresh; it ticks while
//   something is handed over or the mail folders changed, and rests while
//   nothing is;
// - the peer's call and CONNECT HF-SERVER;
// - the close: its questions, the stop of a running link and the bounded wait
//   for it, the exit values.
// The windows show its state and hand it the user's clicks; a station without
// windows runs on it alone. Main thread.
class StationController : public QObject
{
    Q_OBJECT

public:
    static constexpr int kStartupDelayMs = 5000;
    static constexpr int kMainTimerMs = 1000;
    static constexpr const char *kHostModeLogText = "Host-mode log switched on from the command line.";

    // What only the station itself does at the start: its folders made and
    // cleaned; the first settings load (with the number of arguments).
    struct StartSteps
    {
        std::function<void()> prepareFolders;
        std::function<void(int argumentCount)> loadSetupAtStart;
    };

    // Everything given outlives this object.
    StationController(const StationParts &parts, StationStatusPublisher &status, StartSteps steps,
                      QObject *parent = nullptr);
    ~StationController() override;

    // --- the start ---
    // The start's first step, before anything uses the folders: the program
    // folders made and what an ended process left half-done removed.
    void prepareFolders();
    // The program's arguments (without the program name), as 8-bit texts.
    void setArguments(const QList<QByteArray> &arguments) { m_arguments = arguments; }
    const QList<QByteArray> &arguments() const { return m_arguments; }
    // The main timer ticks from now on (until nothing is left for it).
    void startMainTimer();
    // The start-up timer is armed; the main timer ticks; the stored mail is
    // counted behind the window.
    void start();
    // A station without windows comes up as the program does: its folders,
    // the stale files of an ended process removed, the first settings load
    // (which notes the arguments), then start(). From then on the controller
    // also carries out the close itself and reports its end by ended().
    void startWithoutWindows(const QList<QByteArray> &arguments);
    // The command line holds arguments and the start-up timer has not run
    // yet: RUN and Setup wait for it.
    bool startupPending() const { return m_startupPending; }
    // The first load found command-line arguments: hold RUN and Setup.
    void holdForCommandLine();
    // The start-up timer fired: the command line is read and handed to RUN,
    // and RUN is pressed when asked.
    void timStartupTimer();
    // What the command line asked for, as the start-up timer read it. RUN
    // keeps its own copy, which it uses up and forgets when the link stops.
    const TCmdLineData &cmdLineData() const { return m_cmdLineData; }
    // One tick of the main timer.
    void timMainTimer();
    QTimer &startupTimer() { return m_timStartup; }
    QTimer &mainTimer() { return m_timMain; }

    // --- RUN/STOP and the call ---
    // The RUN/STOP button; while the program closes, STOP asks nothing.
    void runStop();
    // The peer's call (aedtHisCall): the station to call, possibly with its path.
    const QByteArray &hisCall() const { return m_hisCall; }
    void setHisCall(const QByteArray &call);
    // CONNECT HF-SERVER: the call, trimmed, is called. False when the engine
    // refuses (not idle, server role, no call).
    bool call();

    // --- the close ---
    // The close button: the sync questions, minimise-on-close, the connected question.
    void closeButtonClick() { m_close.mbtnCloseClick(); }
    // The main menu's Exit: only the sync questions.
    void exitClick() { m_close.exitClick(); }
    // The desktop session ends (or the process is asked to end): close without questions.
    void endSession() { m_close.endSession(); }
    // Every way of closing ends here: shows the de-initialisation notice and
    // stops a running link once, saves the exit values once (the window's
    // position when a window closes, the call). True when the station may end
    // now; otherwise the close sequence's mayCloseNow follows.
    bool FormClose(std::optional<QPoint> windowPosition = std::nullopt);
    CloseSequence &closeSequence() { return m_close; }

signals:
    void startupPendingChanged(bool pending);
    void hisCallChanged(const QByteArray &call);
    // Without windows: the close has completed (the link stopped or the wait
    // ran out, the exit values saved); the owner may end the process.
    void ended();

private:
    CloseSequence::Probes closeProbes();
    void wireCloseSequence();
    void showLoadedCall(const SetupLoadResult &result);
    void saveExitValues();
    void closeWithoutWindows();
    void endWithoutWindows();

    StationParts m_parts;
    StationStatusPublisher &m_status;
    StartSteps m_steps;
    QList<QByteArray> m_arguments;
    TCmdLineData m_cmdLineData;
    QByteArray m_hisCall;
    bool m_startupPending = false;
    bool m_withoutWindows = false;
    bool m_ended = false;
    std::optional<QPoint> m_windowPosition;
    QTimer m_timStartup;
    QTimer m_timMain;
    CloseSequence m_close; // last: its questions use everything above
};
