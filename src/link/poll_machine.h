#pragma once

#include "poll_link.h"
#include "task.h"
#include "task_runner.h"

#include <QObject>
#include <QElapsedTimer>
#include <QTimer>

#include <functional>

// The host-mode poll machine: one step at each tick decides what the PC
// writes next (queued commands, data as far as the modem has room, the
// general poll, the polls of the channels it named, the link status), and
// waits for the answer. A single-shot timer on the main thread ticks every
// 200 ms, every 10 ms while the modem reports news, while the PC has
// something queued that the modem can take, or for a moment after a frame
// went either way, and is re-armed after each step. The watchdog repeats the
// last frame when an answer does not come and declares the modem lost after
// ten repeats in a row.
//
// The states are the numbers of bytPollActState: 1 de-initialise, 2 stop,
// 3 next command, 4 next data, 5 repeat, 6 general poll, 7 channel poll,
// 9 link status, 10 end of round, 11 wait for the answer.
class PollMachine : public QObject
{
    Q_OBJECT

public:
    static constexpr int kSlowTickMs = 200;
    static constexpr int kFastTickMs = 10;
    // The fast tick goes on so long after the last frame written or news of
    // the modem: a reply that follows at once is not read a slow round late.
    static constexpr int kFastAfterFrameMs = 2000;
    static constexpr int kWatchdogTicks = 4;       // 250 ms each, since the last received bytes
    static constexpr int kAnswerDeadlineTicks = 16; // since the frame, however many bytes came
    static constexpr int kLostAfter = 10;           // watchdog events in a row
    static constexpr int kIdleLinkStatusPolls = 10;
    // A stop ends the HF link first: so long for the modem's own disconnect,
    // then so long after the hard one, before host mode is left anyway.
    static constexpr int kLinkEndWaitMs = 5000;
    static constexpr int kLinkEndHardWaitMs = 2000;

    enum State : quint8 {
        psDeinit = 1,
        psStop = 2,
        psNextCommand = 3,
        psNextData = 4,
        psRepeat = 5,
        psGeneralPoll = 6,
        psChannelPoll = 7,
        psLinkStatus = 9,
        psEndOfRound = 10,
        psWaitAnswer = 11,
    };

    explicit PollMachine(PollLink &link, QObject *parent = nullptr);
    ~PollMachine() override;

    // Enters host mode on a modem set up in terminal mode, queues the kind's
    // initialisation commands and starts polling. A failing reopen of the
    // serial port abandons it through the terminal de-initialisation. False
    // when host mode did not start (or stop was requested meanwhile). A STOP
    // (bolForceDeini) set while it runs is kept and carried out by the poll
    // machine once host mode is up.
    Task<bool> InitialKdxHostmode(StopToken stop);

    // One step; the tick runs it.
    void hmDoPollHostmode();
    // The watchdog's tick (250 ms).
    void timWatchdogTimer();

    bool isPolling() const { return m_polling; }
    // A step is under way; a tick meanwhile does nothing.
    bool stepRunning() const { return m_stepRunning; }
    void stopPolling();
    // The tick's pace: fast while the modem reports news, while something
    // queued can be written (a command; data while the modem has room or has
    // not yet said how much), or for kFastAfterFrameMs after a command or
    // data frame was written or the modem had news, unless the watchdog
    // slowed it down until the next general poll. Neither what the station
    // has to send nor what the peer answers waits on a slow round, and a
    // session that only waits costs five steps a second, not a hundred.
    bool FastPoll() const;
    // Something was queued for the modem: a slow tick under way is cut short.
    void sendingQueued();

    // The tick's two paces; tests run the machine faster than the modem needs.
    void setTickIntervals(int slowMs, int fastMs)
    {
        m_slowTickMs = slowMs;
        m_fastTickMs = fastMs;
    }

    // The designer panel's POLL switch (mbtnPoll): up, no step runs.
    void setPollSwitch(bool down) { m_pollSwitch = down; }
    bool pollSwitch() const { return m_pollSwitch; }

    // --- the machine's state ---
    quint8 bytPollActState() const { return m_actState; }
    quint8 bytPollNextState() const { return m_nextState; }
    // The modem asked for the last frame again, or it came back damaged.
    void repeatNext() { m_actState = psRepeat; }
    // Watchdog events in a row.
    int intWd() const { return m_intWd; }
    // Link-status polls still due while no session runs.
    int intHfIdleSta() const { return m_idleStatusPolls; }
    void setIdleStatusPolls(int polls) { m_idleStatusPolls = polls; }
    // The modem is lost: the next step stops host mode.
    bool bolKdxConLost() const { return m_kdxConLost; }
    void setModemLost(bool lost) { m_kdxConLost = lost; }
    // STOP asked for the de-initialisation; the de-initialisation commands are queued.
    bool bolForceDeini() const { return m_forceDeini; }
    void setForceDeini(bool force) { m_forceDeini = force; }
    bool bolDeiniRun() const { return m_deiniRun; }
    void setDeiniRun(bool running) { m_deiniRun = running; }
    // The watchdog counts from the frame just written, or from bytes just received.
    void watchdogRestarted()
    {
        m_wdKdxRx = 0;
        m_wdAnswer = 0;
    }
    void bytesReceived() { m_wdKdxRx = 0; }

    // Whether no session runs (the mail layer knows); idle without a check.
    void setSessionIdleCheck(std::function<bool()> check) { m_sessionIdle = std::move(check); }

signals:
    // A step ran the state it names.
    void stepExecuted(quint8 state);
    // What the rest of the program does at these points (connect directly).
    void deinitialisationStarted(); // the stop of host mode has begun
    void scanAndAudioSwitchedOff(); // the scan and audio-sample switches are released
    void linkIdle();               // host mode started: no session runs on the link

private:
    void startPolling();
    void onTick();
    void step();
    void deinitialise();
    void stopHostMode();
    void nextCommand();
    void nextData();
    void generalPoll();
    void channelPoll();
    void linkStatus();
    void waitAnswer();
    void proceed(bool frameWritten, quint8 next);
    // The stop waits for the end of the HF link it asked for.
    bool linkEndPending();
    bool sessionIdle() const { return !m_sessionIdle || m_sessionIdle(); }
    bool somethingToWrite() const;
    bool frameJustCarried() const;
    QByteArray hostModeEntry() const;
    void queueInitialisation();
    void queueKdxInitialisation(const QByteArray &call);
    void queuePacketRadioInitialisation(const QByteArray &call);
    void logInfo(const QString &text);

    PollLink &m_link;
    quint8 m_actState = 0;
    quint8 m_nextState = 0;
    int m_intWd = 0;
    int m_idleStatusPolls = 0;
    int m_wdKdxRx = 0;
    int m_wdAnswer = 0; // watchdog ticks since the last frame was written
    bool m_kdxConLost = false;
    bool m_forceDeini = false;
    bool m_deiniRun = false;
    enum class LinkEnd : quint8 { None, Asked, Hard, Done };
    LinkEnd m_linkEnd = LinkEnd::None; // the stop's end of the HF link
    QElapsedTimer m_linkEndTime;
    QTimer m_pollTimer;
    bool m_polling = false;
    bool m_stepRunning = false;
    bool m_pollSwitch = true;
    bool m_fastPollSuspended = false;
    // The free packets were set to 0 for an empty data queue, not by the
    // modem: only the next link status tells its room.
    bool m_roomUnknown = true;
    bool m_linkStatusAsked = false;
    int m_slowTickMs = kSlowTickMs;
    int m_fastTickMs = kFastTickMs;
    QElapsedTimer m_lastFrame; // a command or data frame written, or news
    std::function<bool()> m_sessionIdle;
    // Last: it runs the de-initialisation that the stop state starts.
    TaskRunner m_stopSequence;
};
