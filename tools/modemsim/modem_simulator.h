#pragma once

#include "answer_queues.h"
#include "host_frame_reader.h"
#include "output_pacer.h"
#include "sim_types.h"
#include "terminal_reader.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>

class AirLink;
class Ether;
class SimTransport;

// One simulated modem: a KDX modem in HF or packet-radio mode, or a Sentrel
// TNC. It reads what the PC writes, in terminal mode or in plain or CRC host
// mode, answers as the modem would, records what it received with time
// stamps, and takes part in links on an Ether. Runs on the thread that owns
// it (the main thread in tests and in the modemsim program).
class ModemSimulator : public QObject
{
    Q_OBJECT

public:
    explicit ModemSimulator(const SimIdentity &identity = {}, Ether *ether = nullptr, QObject *parent = nullptr);
    ~ModemSimulator() override;

    // The wire. Each powers the modem on: terminal mode, or KISS mode when the
    // startInKiss knob is set. openPty returns the slave path (empty on
    // failure), listenTcp the port (0 on failure).
    QString openPty();
    quint16 listenTcp(quint16 port = 0);
    void setTransport(SimTransport *transport); // not owned
    QString address() const;

    SimIdentity &identity() { return m_identity; }
    const SimIdentity &identity() const { return m_identity; }
    SimKnobs &knobs() { return m_knobs; }
    // Sets an identity value, a knob or runs an action by name (see README).
    bool applyOption(const QString &name, const QString &value, QString *error = nullptr);

    // Actions for fault tests.
    void reboot();                         // back to terminal mode, link lost
    void cutLink();                        // " LINK FAILURE " on both sides
    void sendRaw(const QByteArray &bytes); // straight onto the wire, now
    void setMode(SimMode mode);

    // The clock of the atMs stamps of received lines and frames.
    static qint64 clockMs();

    // What the modem is and holds.
    SimMode mode() const { return m_mode; }
    QByteArray call() const { return m_identity.call; }
    bool isLinked() const;
    bool isCalling() const { return m_calling; }
    bool isSendingSide() const;
    QByteArray peerCall() const { return m_peerCall; }
    QByteArray statusBytes() const;       // the four bytes of the "G3" answer
    QByteArray linkStatusLine() const;    // the "L" answer
    int unsentFrames() const { return int(m_sendBuffer.size()); }
    int pendingAnswers(quint8 channel) const { return m_queues.pending(channel); }

    // Records, oldest first.
    const QList<TerminalLine> &terminalLines() const { return m_terminalLines; }
    const QList<ReceivedFrame> &receivedFrames() const { return m_frames; }
    int badCrcFrames() const { return m_badCrcFrames; }
    int kissExits() const { return m_kissExits; }
    QByteArray airSent() const { return m_airSent; }         // this side's data that went over the air
    QByteArray airReceived() const { return m_airReceived; } // the peer's data that arrived
    void clearRecords();

    // Used by the ether and its links.
    bool acceptsCalls() const;
    // A KDX HF modem left in terminal mode with "CMSG 1" and "CTE <text>"
    // answers a call with that text and hangs up; empty when it does not.
    QByteArray connectTextForCallers() const;
    void connectTextCall(const QByteArray &calledCall, const QByteArray &text);
    void setCalling(bool calling) { m_calling = calling; }
    void linkUp(AirLink *link, const QByteArray &peerCall, bool caller);
    void linkDown(const QByteArray &reportWord);       // "DISCONNECTED fm" or "LINK FAILURE with"
    void callFailed(const QByteArray &reportWord, const QByteArray &calledCall);
    bool hasAirFrames() const { return !m_sendBuffer.isEmpty(); }
    // "#PD 1": while this side receives and has data, the turn comes to it
    // as soon as the sending side's buffer is on the air.
    bool autoChangeover() const { return m_autoChangeover; }
    // "@S1" made the modem send its samples by itself.
    bool autoSamples() const { return m_autoSamples.isActive(); }
    QByteArray takeAirFrame();
    void deliverData(const QByteArray &data);
    void deliverEcho(const QByteArray &data);
    void deliverMonitor(const QByteArray &header, const QByteArray &data = {});

signals:
    void terminalLineReceived(const QByteArray &text);
    void hostFrameReceived(quint8 channel, bool command, const QByteArray &data);
    void modeChanged(SimMode mode);
    void linkChanged(bool linked);
    void kissExited();

private:
    void powerOn();
    void onReceived(const QByteArray &bytes);
    void feedKiss(quint8 byte);
    void feedTerminal(quint8 byte);
    void feedHost(quint8 byte);

    void runTerminalLine(const TerminalLine &line);
    void answerTerminal(const QByteArray &line);
    QByteArray versionLine() const;

    void runHostFrame(const HostFrameReader::Frame &frame);
    bool isRepeat(const HostFrameReader::Frame &frame) const;
    HostAnswer execute(const HostFrameReader::Frame &frame);
    HostAnswer executeCommand(quint8 channel, const QByteArray &command);
    HostAnswer executeLinkCommand(quint8 channel, const QByteArray &command);
    HostAnswer executeData(quint8 channel, const QByteArray &data);
    HostAnswer connectCommand(quint8 channel, const QByteArray &command);
    HostAnswer generalPoll();
    HostAnswer statusAnswer(quint8 channel);
    void queueSamples(double period);
    void setAutoSamples(bool on);
    void queueAutoSamples();
    void writeAnswer(const HostAnswer &answer);
    void writeOut(const QByteArray &bytes);

    void enterHostMode(SimMode mode);
    void queueLinkReport(const QByteArray &text);
    bool statusNews() const;

    SimIdentity m_identity;
    SimKnobs m_knobs;
    QPointer<Ether> m_ether;
    std::unique_ptr<SimTransport> m_ownTransport;
    SimTransport *m_transport = nullptr;
    OutputPacer m_pacer;
    quint32 m_appliedSeed = 0;
    bool m_seedApplied = false;

    SimMode m_mode = SimMode::Terminal;
    KissExitDetector m_kiss;
    TerminalReader m_terminal;
    HostFrameReader m_hostReader;

    // Host-mode exchange: what a repeat needs.
    bool m_haveLastFrame = false;
    HostFrameReader::Frame m_lastFrame;
    HostAnswer m_lastAnswer;
    AnswerQueues m_queues;
    QByteArray m_reportedStatus;

    // The ether.
    QPointer<AirLink> m_link;
    QByteArray m_peerCall;
    bool m_calling = false;
    QList<QByteArray> m_sendBuffer;
    bool m_connectMessage = false; // "CMSG 1"
    QByteArray m_connectText;      // "CTE <text>"
    bool m_autoChangeover = false; // "#PD 1"

    // Samples read by themselves ("@S1").
    static constexpr double kSamplePeriod = 32.0; // samples per period of the "@S" tone
    static constexpr int kAutoSampleMs = 200;
    QTimer m_autoSamples;
    int m_autoSampleBlock = 0;

    // Records.
    QList<TerminalLine> m_terminalLines;
    QList<ReceivedFrame> m_frames;
    int m_badCrcFrames = 0;
    int m_kissExits = 0;
    QByteArray m_airSent;
    QByteArray m_airReceived;
};
