#pragma once

#include "com_port.h"
#include "host_mode_data.h"
#include "host_mode_framer.h"
#include "kdx_status.h"
#include "link_status.h"
#include "link_transport.h"
#include "link_types.h"
#include "modem_kinds.h"
#include "receive_dispatcher.h"
#include "receive_link.h"
#include "level_test_port.h"
#include "modem_radio_port.h"
#include "poll_link.h"
#include "scan_link.h"
#include "send_queue_link.h"
#include "send_queues.h"
#include "session_link.h"
#include "telnet_client.h"
#include "terminal_answers.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

class Clock;
class LinkReceiver;
class ModemSession;
class PollMachine;
class RadioControl;
class Scanner;
class ProgramLog;
class Settings;
class SettingsSnapshot;
class UserNotices;

// The modem link: owns the link records, the modem port comKdx and the LAN
// client telKdx, the host-mode framing and the watchdog, the modem session,
// the poll machine, the send queues and the receive dispatcher, and writes to
// whichever transport the link has (serial or LAN). Every received chunk
// enters at ProcessKdxRx. Lives on the main thread; everything here runs there.
//
// Its face is narrow: start and stop, call, send, changeover and disconnect,
// the settings it needs, one LinkStatus value out (statusChanged) and the
// audio block. Its parts stay inside: they see the link through their own
// interfaces, whose methods are private here, and the tests look inside
// through ModemLinkProbe (tests/support).
class ModemLink : public QObject,
                  public ScanLink,
                  public ModemRadioPort,
                  public LevelTestPort,
                  private SendQueueLink,
                  private PollLink,
                  private ReceiveLink,
                  private SessionLink
{
    Q_OBJECT

public:
    // Without settings the link reads the defaults; without notices it
    // keeps its own, which no window hears.
    explicit ModemLink(ProgramLog &log, QObject *parent = nullptr);
    ModemLink(ProgramLog &log, Settings &settings, QObject *parent = nullptr);
    ModemLink(ProgramLog &log, Settings &settings, UserNotices &notices, QObject *parent = nullptr);
    ~ModemLink() override;

    // --- what the link was given: the program's log, the clock, the settings ---
    ProgramLog &log() override { return m_log; }
    const Clock &clock() const override { return *m_clock; }
    // The configuration as it stands now.
    std::shared_ptr<const SettingsSnapshot> settings() const override;

    // --- the settings it needs ---
    // The modem kind, data channel, CRC framing, link kind and scan timing of the settings.
    void applyLinkSettings(const SettingsSnapshot &values);
    void setComLan(TComLan link) { m_device.ComLan = link; }
    // Read the modem's audio samples; program notes into the terminal pane.
    void setReadAdw(bool on) { m_readAdw = on; }
    void setPrgAnsOn(bool on) { m_prgAnsOn = on; }
    // The protocol above the link; null for none.
    void setReceiver(LinkReceiver *receiver) { m_dispatcher.setReceiver(receiver); }
    // Whether no session runs (the mail layer knows); idle without a check.
    void setSessionIdleCheck(std::function<bool()> check);
    // Diagnostic switches of the designer panel; each change of the error
    // switches is told (the repeat they caused releases them).
    void setErrToKdx(bool down);   // mbtnErrToKdx
    bool errToKdx() const { return m_errToKdx; }
    void setErrFromKdx(bool down); // mbtnErrFromKdx
    bool errFromKdx() const { return m_framer.simulateRxCrcError(); }
    void setPollSwitch(bool down);   // mbtnPoll: up, no poll step runs
    void setSimScanStop(bool down); // mbtnSimScanStop: the scan stop is simulated

    // --- start and stop ---
    // The modem set up in terminal mode and identified; the model code, 0
    // when it failed. Stopped midway it yields 0 and leaves the link as it is.
    Task<quint8> InitialKdxTerminal(StopToken stop) override;
    // The last terminal set-up could not open the link (and logged why).
    bool terminalOpenFailed() const;
    // Leaves the modem in terminal mode, shows the link stopped and closes it.
    Task<> DeinitialKdxTerminal(StopToken stop) override;
    // Enters host mode on a modem set up in terminal mode and starts polling;
    // false when host mode did not start.
    Task<bool> InitialKdxHostmode(StopToken stop);
    // One terminal line to the modem, with its pause; false when stopped.
    Task<bool> SendInTerm(QByteArray text, StopToken stop) override;
    // Opens the configured link again, the serial port as the last open set
    // it up; whether it is open.
    Task<bool> reopenComLan(StopToken stop);
    void CloseComLan() override;
    bool ComLanOpen() const;
    // STOP of a running host mode: asked for, the poll machine carries it out
    // at its next steps. Both are refused (false) once the de-initialisation
    // runs.
    bool requestStop();
    bool withdrawStop();
    // A stop is asked for; the de-initialisation runs.
    bool stopRequested() const;
    bool stopUnderWay() const;
    void stopPolling() override;
    // Host mode is initialised and the modem holds no link from before the
    // start (a killed run's): a call placed now is the modem's only link.
    bool readyForCalls() const
    {
        return !m_queues.hostInitialisationRunning() && m_dispatcher.linkFromBeforeSettled();
    }
    // The modem was found holding a link from before the start, and its end
    // (whoever ends it) is awaited.
    bool endingLinkFromBefore() const { return m_dispatcher.endingLinkFromBefore(); }

    // --- call, send, changeover, disconnect (the queues do the work) ---
    // Calls the peer (call and path) with the connect command of the modem kind.
    void Call(const QByteArray &peerPath)
    {
        m_dispatcher.callPlaced(true);
        AddKdxCmd(dataChannel(), kind().connectCommand + peerPath, false, false);
    }
    void AddKdxCmd(quint8 channel, const QByteArray &command, bool echo, bool showAnswer) override
    {
        m_queues.AddKdxCmd(channel, command, echo, showAnswer);
    }
    void AddKdxData(quint8 channel, const QByteArray &data) { m_queues.AddKdxData(channel, data); }
    void AddKdxStr(const QByteArray &text) { m_queues.AddKdxStr(text); }
    void AddKdxConnectedData(const QByteArray &data) { m_queues.AddKdxConnectedData(data); }
    // Safe from any thread: a call from another thread is handed to the link's
    // thread, and each thread's lines keep their order.
    void AddKdxConnectedStr(const QByteArray &text);
    void AddKdxChov() { m_queues.AddKdxChov(); }
    void AddKdxDiscAtEnd() { m_queues.AddKdxDiscAtEnd(); }
    void AddKdxDiscNow() { m_queues.AddKdxDiscNow(); }
    void AddKdxDiscHard()
    {
        m_dispatcher.linkEndedHere(); // the session ends here, whatever the modem reports
        m_queues.AddKdxDiscHard();
    }
    bool KdxHfConnected() const { return m_queues.KdxHfConnected(); }
    // Packet-radio kinds set the own call anew around each link.
    void SetSnlMyCall(const QByteArray &call) override { m_queues.SetSnlMyCall(call); }
    // What received bytes are (dmMain): none, terminal text, host-mode frames,
    // or host-mode frames during a binary block either way. A change is a
    // change of the link's status.
    TDataMode dataMode() const override { return m_dataMode; }
    void setDataMode(TDataMode mode) override;
    // The packet-radio echo simulation starts over for each link: nothing
    // written is waiting for its echo, and the last echoed number is 7.
    void ResetSimEcho()
    {
        m_dispatcher.resetSimEcho();
        m_queues.dropUnechoedData();
    }
    // What an ended session left for the link goes: a changeover waiting, a
    // binary block on its way (a closed link stays closed), the data not yet
    // written.
    void dropSessionTraffic();
    // Link-status polls still due while no session runs.
    void setIdleStatusPolls(int polls);
    // The modem's refusal of a frequency change is forgotten.
    void clearScanStop() { setScanStop(false); }

    // --- what the link is now ---
    // The link's state as the status display shows it.
    LinkStatus status() const;
    // The row of the modem kind in use.
    const ModemKind &kind() const override { return ModemKindOf(m_device.ModemTyp); }
    // The data channel of the modem kind (bytDatChn).
    quint8 dataChannel() const override { return m_device.bytDatChn; }
    // Host mode runs: the modem takes frames, a call can go out and a caller
    // come in. From the host-mode start until the link closes.
    bool hostModeRuns() const { return m_dataMode == dmNormal || m_dataMode == dmBinTx || m_dataMode == dmBinRx; }
    // The radio's last set frequency in MHz (TrxSettings.extQrgLastSet), 0 for none.
    double extQrgLastSet() const { return m_lastQrgSet ? m_lastQrgSet() : 0.0; }
    // The queue viewers' lines of the commands and data not yet written.
    QList<QByteArray> commandLines() const { return m_queues.commandLines(); }
    QList<QByteArray> dataLines() const { return m_queues.dataLines(); }

    // --- what the windows show; each leaves as a signal ---
    void UpdateStatus() override { emit statusChanged(status()); }
    void AddKdxTerminalText(const QString &text, LineKind kind) override { emit kdxTerminalText(text, kind); }
    void OutPrgDbgInfo(const QString &text) override { m_queues.OutPrgDbgInfo(text); }

    // --- the audio block: the modem's audio samples ---
    void AddAdwReadCmd() { m_queues.AddAdwReadCmd(); }
    void AddAdwAutoOnCmd() { m_queues.AddAdwAutoOnCmd(); }
    void AddAdwAutoOffCmd() { m_queues.AddAdwAutoOffCmd(); }
    // Sample bytes gathered towards the next block are dropped, so the next
    // block is a fresh one.
    void dropPendingAudio() { m_dispatcher.dropPendingAudio(); }
    // The modem's audio samples: it sends them by itself from now on, the
    // first block starting afresh; or it stops sending them.
    void startAudioSamples()
    {
        dropPendingAudio();
        AddAdwAutoOnCmd();
    }
    void stopAudioSamples() { AddAdwAutoOffCmd(); }

signals:
    // An answer was accepted; the payload is the framer's answer() (an
    // acknowledgement: its own bytes).
    void hostAnswerAccepted(quint8 channel, quint8 code, const QByteArray &payload);
    // The answer to a command marked for the modem-answer window.
    void commandAnswer(const QByteArray &text);
    // Something the status display shows has changed.
    void statusChanged(const LinkStatus &status);
    // A line for the modem terminal pane, and what kind of line it is.
    void kdxTerminalText(const QString &text, LineKind kind);
    // Bytes written to the modem's radio port, for the radio data monitor.
    void debugTrxTxData(const QByteArray &bytes);
    // The error-simulation switches went down or up (released by the repeat they caused).
    void errToKdxChanged(bool down);
    void errFromKdxChanged(bool down);

    // What the rest of the program does at these points (connect directly).
    void terminalStarting();  // the terminal initialisation starts: a new link begins
    void linkIdle();          // no session runs on the link any more
    void deinitialised();     // the modem is left in terminal mode: the link's run ends
    void deinitialisationStarted(); // the stop of host mode has begun
    // The link is shown running or stopped (RUN/STOP shows it).
    void runStateShown(bool running);
    // Host mode started: no session runs on the link yet.
    void hostModeStarted();
    // The check for a link from before the start found one (its end is
    // awaited), or settled: the modem holds no such link (any more).
    void startLinkChecked();
    // The de-initialisation released the scan and audio-sample switches.
    void scanAndAudioSwitchedOff();

    // What the modem reported, as the windows show it.
    // A monitored frame for the monitor pane: received, sent, or of no known direction.
    void monitorText(const QString &text, LineKind kind);
    // A new link-status line; complete when every number was read.
    void linkStatusShown(const QByteArray &line, bool complete, const TLinkStatusNumbers &numbers);
    // A new modem status, decoded into the link's status.
    void modemStatusShown(const QByteArray &status);
    // The audio block: how long the block took to arrive, the block, and
    // how long those that took it spent on it (both in ms).
    void audioBenchRx(qint64 ms);
    void audioBlockReady(const TAudioData &block);
    void audioBlockHandled(qint64 ms);

private:
    // The tests' look inside, and the wiring of the scanner and radio
    // control to the parts' signals.
    friend class ModemLinkProbe;
    friend void ConnectScannerToLink(Scanner &scanner, ModemLink &link);
    friend void ConnectRadioControlToLink(RadioControl &radio, ModemLink &link);

    ModemLink(ProgramLog &log, Settings *settings, UserNotices *notices, QObject *parent);
    void forwardPartSignals();
    // The modem still held a link at the host-mode start: it is ended.
    void endStaleLink();

    // Where the link's errors for the user go.
    UserNotices &notices() override { return *m_notices; }
    // The layer above; a receiver that takes nothing while none is set.
    LinkReceiver &receiver() const override { return m_dispatcher.receiver(); }
    // The receive callbacks of comKdx and telKdx: each passes the chunk to
    // ProcessKdxRx while its own kind of link is the configured one.
    void comKdxReceiveCallBack(const QByteArray &data);
    void telKdxDataAvailable(const QByteArray &data);
    // A received chunk, by the data mode: to the protocol whole (terminal
    // mode), dropped (dmNone), or assembled into answers that are dispatched.
    // Nothing raised while it is processed leaves here.
    void ProcessKdxRx(const QByteArray &chunk) { m_dispatcher.ProcessKdxRx(chunk); }
    void RestartWatchdog();
    bool IsLevel4Modem() const override;

    // --- the link's records, read and changed through the parts' interfaces ---
    // The modem and link facts (DeviceData).
    const TDeviceData &deviceData() const override { return m_device; }
    void setDeviceData(const TDeviceData &device) { m_device = device; }
    // The host-mode state (HmData).
    const TCrcExtHostmode &hostMode() const override { return m_hm; }
    // The modem's last status (KdxStatus).
    const TKdxStatusInfo &kdxStatus() const override { return m_kdxStatus; }
    void setKdxStatus(const TKdxStatusInfo &status) override { m_kdxStatus = status; }
    // The answer to the command just written goes to the modem-answer window.
    bool bolWinCmdAns() const { return m_winCmdAns; }
    void setWinCmdAns(bool wanted) override { m_winCmdAns = wanted; }
    bool bolReadAdw() const override { return m_readAdw; }
    bool bolPrgAnsOn() const override { return m_prgAnsOn; }
    void setLastQrgSource(std::function<double()> source) override { m_lastQrgSet = std::move(source); }
    void OutDebugTrxTxData(const QByteArray &bytes) override { emit debugTrxTxData(bytes); }

    // --- writing frames ---
    // Writes raw bytes to the transport of DeviceData.ComLan, when it is open.
    void SendComLan(const QByteArray &bytes) override;
    // Builds one host-mode frame, writes it and keeps it for a repeat.
    // Returns false when the data were refused (empty, or over 256 bytes).
    bool SendHostmodeFrame(quint8 channel, bool isCommand, const QByteArray &data) override;
    // Writes the last frame again, unchanged.
    void RepeatLastFrame() override;
    // A received chunk in host mode: assembles the answer; an accepted one is
    // dispatched and reported.
    void ProcessHostModeChunk(const QByteArray &chunk) override;
    // Channel-poll bookkeeping on HmData.
    void UpdateChnGpollRetry(quint8 channel, bool reset) override;
    quint8 GetNextGpollChn() const override;
    void StopWatchdog() override;
    const QTimer &watchdogTimer() const override { return m_timWatchdog; }

    // --- what the level test needs besides (LevelTestPort) ---
    void flushWritten() override;

    // --- what radio control needs besides (ModemRadioPort) ---
    quint8 modemModel() const override { return m_device.bytKdxTyp; }
    QByteArray modemModelName() const override { return m_device.astrKdxTyp; }
    bool modemOpen() const override;
    void sendToRadioPort(const QByteArray &bytes) override { AddKdxData(HostChannel::kRadioPort, bytes); }

    // --- what the scanner needs besides (ScanLink) ---
    qint32 scanDwellTicks() const override { return m_device.intScanDWell; }
    qint32 scanReleaseExtraMs() const override { return m_device.intScanART; }
    SessionFacts sessionFacts() const override { return receiver().sessionFacts(); }
    int radioPortItemsQueued() const override { return m_queues.radioPortItems(); }
    // The scanner's marks: the modem refused a frequency change; a change
    // waits for the radio port's acknowledgement.
    bool scanStop() const override { return m_hm.bolScanStop; }
    void setScanStop(bool stop) override { m_hm.bolScanStop = stop; }
    void setScanSetFinish(bool waiting) override { m_hm.bolDoScanSetFinish = waiting; }

    // --- what the send queues need (SendQueueLink) ---
    bool thisStationSends() const override { return m_kdxStatus.Dir == sdISS; }
    bool audioSamplesOn() const override { return m_readAdw && IsLevel4Modem(); }
    bool writeQueuedFrame(quint8 channel, bool isCommand, const QByteArray &data, bool fromPlaceholder) override;
    void queuedForModem() override;

    // --- what the poll machine needs besides (PollLink) ---
    SendQueues &queues() override { return m_queues; }
    bool answerComplete() const override { return m_framer.answerOk(); }
    quint8 answerChannel() const override { return m_hm.bytAnsChn; }
    void dropPartialAnswer() override;
    void expectLinkStatus() override { m_dispatcher.expectLinkStatus(); }
    bool modemHasNews() const override { return m_hm.bolPollFast; }
    void forgetModemNews() override { m_hm.bolPollFast = false; }
    quint8 freeDataPackets() const override;
    void setFreeDataPackets(quint8 packets) override;
    void startHostModeProtocol() override
    {
        m_framer.startProtocol();
        m_dispatcher.checkForStaleLink();
    }
    void closeSerialPort() override { m_comKdx.Close(); }
    bool reopenSerialPortForHostMode() override;

    // --- what the receive dispatcher needs besides (ReceiveLink) ---
    void readTerminalAnswers(const QByteArray &chunk) override { m_terminalAnswers.ProcessTerminalRx(chunk); }
    bool flagGpollChannel(quint8 channel) override;
    void setModemHasNews(bool news) override { m_hm.bolPollFast = news; }
    QByteArray takeUnechoedData(qsizetype length) override;

    // --- what the modem session needs besides (SessionLink) ---
    TComPort &comKdx() override { return m_comKdx; }
    TelnetClient &telKdx() override { return m_telKdx; }
    TerminalAnswers &terminalAnswers() override { return m_terminalAnswers; }
    void setLanAddress(const QByteArray &host, int port) override;
    void setModemKindName(const QByteArray &name) override { m_device.astrModemTyp = name; }
    void setMyCall(const QByteArray &call) override { m_device.astrMyCall = call; }
    void setModemIdentification(const KdxIdentification &id) override;
    // Also back to standby: the panels must not go on showing the traffic
    // of a link that went with the modem.
    void clearModemStatus() override
    {
        ClearStatusInfo(m_kdxStatus);
        m_kdxStatus.Mode = smStandby;
        m_kdxStatus.Dir = sdIRS;
    }
    void setCommandEchoHidden(bool hidden) override { m_queues.setCommandEchoHidden(hidden); }
    void forgetLastFrame() override { m_framer.clearLastTx(); }
    void clearPollStopRequest() override;
    void clearModemLost() override;
    void endPollDeinitialisation() override;

    void logFrameSent(quint8 channel, bool isCommand, const QByteArray &data);
    void logStuffingError(const HostModeFramer::StuffingError &error, const QByteArray &chunk);
    void onRepeatRequested();
    void onCrcError();
    void onAnswerAccepted();

    ProgramLog &m_log;
    Settings *const m_settings;
    std::unique_ptr<UserNotices> m_ownNotices;
    UserNotices *m_notices;
    TDeviceData m_device;
    TCrcExtHostmode m_hm;
    TKdxStatusInfo m_kdxStatus;
    TDataMode m_dataMode = dmNone;
    bool m_winCmdAns = false;
    bool m_readAdw = false;
    bool m_prgAnsOn = false;
    const Clock *m_clock;
    SendQueues m_queues{*this};
    std::function<double()> m_lastQrgSet;
    HostModeFramer m_framer{m_hm};
    TComPort m_comKdx;
    TelnetClient m_telKdx;
    // Tests put a recording transport in place of comKdx or telKdx.
    LinkTransport *m_serial = &m_comKdx;
    LinkTransport *m_lan = &m_telKdx;
    TerminalAnswers m_terminalAnswers{[this] { return m_queues.commandEchoHidden(); },
                                      [this](const QString &text, LineKind kind) { AddKdxTerminalText(text, kind); }};
    QTimer m_timWatchdog;
    bool m_errToKdx = false;
    ReceiveDispatcher m_dispatcher{*this};
    // Last: their sequences use everything above.
    std::unique_ptr<ModemSession> m_session;
    std::unique_ptr<PollMachine> m_pollMachine;
};
