#pragma once

#include "audio_data.h"
#include "host_mode_data.h"
#include "modem_reports.h"
#include "receive_link.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <array>

class LinkReceiver;
class ProgramLog;

// Everything the modem sends arrives here. In terminal mode the bytes go to
// the protocol whole; in host mode the link assembles them into answers and
// each accepted answer is dispatched by its channel, its code and the command
// it answers: acknowledgements, the monitor (and, for the packet-radio kinds,
// the transmit echo derived from it), the data channel's reports, data and
// echo, the audio samples, the radio port, the modem status and the general
// poll.
//
// What happened on the link goes to the LinkReceiver; what the windows, the audio tool,
// the radio and the scanner do with an answer leaves as signals. Main thread.
class ReceiveDispatcher : public QObject
{
    Q_OBJECT

public:
    explicit ReceiveDispatcher(ReceiveLink &link, QObject *parent = nullptr);
    ~ReceiveDispatcher() override;

    // Null: the received data go nowhere.
    void setReceiver(LinkReceiver *receiver);
    LinkReceiver &receiver() const { return *m_receiver; }

    // One received chunk. Whatever is raised while it is processed is caught
    // and logged, the rest of the chunk is dropped, and the next chunk is
    // processed as usual.
    void ProcessKdxRx(const QByteArray &chunk);

    // The link accepted an answer (HmData holds its channel and code).
    void DispatchAnswer(const QByteArray &payload);

    // Packet-radio kinds: hands on the bytes of this station's frames that
    // the peer has acknowledged since the last echo.
    void OutSimEcho();

    // The echo simulation starts over: the last echoed number is 7.
    void resetSimEcho() { m_simPktEcho = 7; }
    quint8 bytSimPktEcho() const { return m_simPktEcho; }
    void setSimPktEcho(quint8 number) { m_simPktEcho = number; }
    // The poll machine asked for the link status: the data channel's next
    // code-1 answer is it (ansTyp).
    void expectLinkStatus() { m_ansTyp = atLinkStatus; }
    TAnsTyp ansTyp() const { return m_ansTyp; }

    // This station placed a call: the next connect is outgoing. Forgotten at
    // the connect, at the link's end, and when the call is given up.
    void callPlaced(bool placed)
    {
        m_calledOut = placed;
        if (placed)
            m_linkEndedHere = false;
    }
    // The session was ended here, at once (the hard disconnect), and has shown
    // its end: the modem's own report of that end, when it comes, is not
    // shown or told again. A connect or a new call forgets it.
    void linkEndedHere()
    {
        m_calledOut = false;
        m_linkEndedHere = true;
    }

    // Designer-panel switch mbtnSimScanStop: the scan stop is simulated.
    void setSimScanStop(bool down) { m_simScanStop = down; }

    // A data answer of the audio channel: the modem's sample bytes gather
    // until a whole block leaves as audioBlockReady.
    void audioAnswer(const QByteArray &payload);
    // Sample bytes gathered towards the next block; the audio display drops
    // them when it starts, so its first block is a fresh one.
    const QByteArray &pendingAudio() const { return m_audioBytes; }
    void dropPendingAudio() { m_audioBytes.clear(); }

    // Host mode starts: whatever the modem holds from before this run's own
    // call or answer belongs to a run that ended without ending its link.
    // Until the check is settled, the data channel's data and echo are
    // dropped (logged), never handed to the session. A link the modem shows
    // with no link report waiting, or whose connect no call of this run
    // asked for and no server takes, is such a link: staleLinkFound then says
    // so (the owner ends it). The check is settled by this run's own connect,
    // by a link's end, or once the modem shows no link and holds nothing
    // more: startLinkSettled then says so, however the old link ended.
    void checkForStaleLink();
    bool linkFromBeforeSettled() const { return m_staleLinkCheck == StaleLinkCheck::Off; }
    // A link from before was found and its end is awaited.
    bool endingLinkFromBefore() const { return m_staleLinkCheck == StaleLinkCheck::Ending; }
    // The numbers of the link-status line that give the link reports not yet
    // fetched, the other received frames not yet fetched, and the link's
    // state (0: no link).
    static constexpr std::size_t kReportsWaitingSlot = 0;
    static constexpr std::size_t kReceivedWaitingSlot = 1;
    static constexpr std::size_t kLinkStateSlot = 5;

    // The numbers and the text of the last link-status line.
    const TLinkStatusNumbers &linkStatusNumbers() const { return bytLS; }
    const QByteArray &lastLinkStatusLine() const { return astrSavLS; }

signals:
    // A monitored frame for the monitor pane: received, sent, or of no known direction.
    void monitorText(const QString &text, LineKind kind);
    // ShowLinkStatus: a new link-status line; complete when every number was read.
    void linkStatusShown(const QByteArray &line, bool complete, const TLinkStatusNumbers &numbers);
    // ShowModemStatus: a new modem status, decoded into the link's KdxStatus.
    void modemStatusShown(const QByteArray &status);
    // The modem's audio samples: how long the block took to arrive, the
    // block, and how long those that took it spent on it (both in ms).
    void audioBenchRx(qint64 ms);
    void audioBlockReady(const TAudioData &block);
    void audioBlockHandled(qint64 ms);
    // The modem's radio port: OutDebugTrxRxData and ReadTrxCivAnswer.
    void debugTrxRxData(const QByteArray &bytes);
    void trxCivAnswer(const QByteArray &bytes);
    // What the scanner goes by: the modem lets calls in again ("%W1" was
    // acknowledged); it answered whether the frequency may change now (the
    // link's scan-stop mark holds the answer); the radio port acknowledged the
    // last waiting CAT bytes of a scan change.
    void callAcceptanceReleased();
    void scanStopAnswered();
    void scanTuningAcknowledged();
    // HmData.bolPollFast changed: the poll machine ticks fast while news wait.
    void pollFastChanged(bool fast);
    // The modem reported a link at the host-mode start that no session of
    // this station placed or took.
    void staleLinkFound();
    // The modem holds no link from before the start (any more).
    void startLinkSettled();

private:
    enum class StaleLinkCheck : quint8 { Off, Pending, Ending };

    void checkStaleLink(const QByteArray &payload);
    void staleLink();
    void settleStartCheck();
    bool droppedFromBefore(const QByteArray &payload);
    bool reportFromBefore(bool connect, bool end);

    void processChunk(const QByteArray &chunk);
    void logAnswer(quint8 channel, quint8 code, const QByteArray &answer);
    void acknowledge(quint8 channel);
    void scanStopAnswer(const QByteArray &payload);
    void monitorAnswer(quint8 code, const QByteArray &payload);
    void simulateEchoFromMonitor(quint8 code, const QByteArray &payload);
    void monitorLine(quint8 code, const QByteArray &payload);
    void dataChannelAnswer(quint8 code, const QByteArray &payload);
    void linkStatusAnswer(const QByteArray &payload);
    void ShowLinkStatus(const QByteArray &line);
    void linkReport(const QByteArray &payload);
    QByteArray connectReport(const QByteArray &report);
    void radioPortAnswer(quint8 code, const QByteArray &payload);
    void ShowModemStatus(const QByteArray &status);
    void generalPollAnswer(const QByteArray &payload);
    void hostModeNote(const QString &text);
    void programNote(const QString &text);
    qint64 msSinceBench() const;
    bool lastFrameWasCommand(const char *command) const;

    ReceiveLink &m_link;
    ProgramLog &m_log;
    LinkReceiver *m_receiver;
    bool m_simScanStop = false;
    bool m_calledOut = false;
    StaleLinkCheck m_staleLinkCheck = StaleLinkCheck::Off;
    qint64 m_droppedFromBefore = 0; // bytes the check has dropped
    bool m_linkEndedHere = false;
    quint8 m_simPktEcho = 7;   // sequence number of the last simulated echo
    TAnsTyp m_ansTyp = atNormal;

    QByteArray m_audioBytes;   // astrAdwNewData: sample bytes gathered from the audio channel
    QDateTime timBench;        // start of the current audio timing
    TSimEchoDir simEchoDir = sedUNKNOWN;
    std::array<int, kSequenceNumbers> arySimEchoTxCnt{}; // per send number: length - 1 of this station's frame
    quint8 bytSimPktOut = 0;   // send number of this station's last monitored I-frame
    quint8 bytSimPktAck = 0;   // receive number the peer's last frame acknowledged
    bool bolSimEchoInDataChn = false; // the echo follows the data of the frame just monitored
    TLinkStatusNumbers bytLS{};       // numbers of the last link-status line
    QByteArray astrSavLS;             // the last link-status line
    QByteArray astrSavS;              // the last modem status
};
