#pragma once

#include "hf_session.h"
#include "protocol_answers.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTimer>

class BinaryTransfer;
class HfSession;
class KeyAgreement;
class ModemLink;
class ProgramLog;
class ProtocolAnswers;
class Settings;

// Reads what the peer sends on the data channel and what the modem echoes of
// what this station sent: separates the connect header from the text,
// assembles lines (CR ends one, LF is ignored, the first 80 characters are
// kept; of the peer's error lines more, so that their detail reaches the log
// with the peer's answer), recognises identity, answer, command and block lines and hands each
// on: blocks to the binary transfer, the peer's public value to the key
// agreement, answers and commands as signals to whoever decides the steps
// (the engine). Shows the text
// in the modem pane or the chat panes. Also the two protocol time-outs: the
// server's chat answer and the client's mail selection.
//
// Peer input never raises here: an answer value that is no number counts as
// code 1, a malformed identity line gets its error answer. Main thread only.
class DataReceiveProcessor : public QObject
{
    Q_OBJECT

public:
    static constexpr qsizetype kMaxLine = 80;
    // A peer's error line is read whole up to this length: its detail (the
    // internet server's reply, the system's words) rarely fits in 80.
    static constexpr qsizetype kMaxErrorLine = ProtocolAnswers::kMaxErrorLineRead;
    // What one error answer of the peer gathers of its error lines.
    static constexpr qsizetype kMaxPeerErrorDetail = 1000;
    static constexpr int kWaitClientTimeOutSeconds = 60;
    static constexpr int kWaitClientTickMs = 1000;
    static constexpr int kChatAnswerTimeOutMs = 90000;

    DataReceiveProcessor(ModemLink &link, HfSession &hf, const Settings &settings, ProtocolAnswers &answers, KeyAgreement &keys,
                         BinaryTransfer &binary, QObject *parent = nullptr);
    ~DataReceiveProcessor() override;

    // Every data-channel byte received (in terminal mode every byte).
    void ProcessDataRx(const QByteArray &data);
    // Every byte the modem reports as sent.
    void ProcessDataTxEcho(const QByteArray &data);

    // The per-link reset: both line buffers.
    void resetLineBuffers();

    // --- time-outs ---
    // Client, psMLTC3: the selection time-out starts over at 60 s (also on a
    // mouse move over the list).
    void armClientTimeOut();
    void restartClientTimeOut() { bolWaitClientTimeOutReset = true; }
    void stopClientTimeOut();
    void startChatAnswerTimer();
    void stopChatAnswerTimer();
    bool chatAnswerTimerActive() const { return m_timChatModeServerAnsTimeOut.isActive(); }
    bool clientTimeOutActive() const { return m_timWaitClientTimeOut.isActive(); }
    // The seconds of the selection time-out left, as last counted (of
    // kWaitClientTimeOutSeconds).
    int selectionTimeLeft() const { return m_selectionTimeLeft; }
    // The timers' events; tests call them in place of waiting.
    void timWaitClientTimeOutTimer();
    void timChatModeServerAnsTimeOutTimer();

    // The code of an answer line: trimmed, lower case, "ans:" off, read as a
    // whole number; 1 when it is none.
    static qint32 answerCode(const QByteArray &line);
    // The public value in a received connect header: bytes 3 to 10, most
    // significant first; empty when the header holds fewer than 7 bytes.
    static std::optional<qint64> headerPublicValue(const QByteArray &header);

    // The received line still waiting for its CR.
    const QByteArray &pendingRxLine() const { return astrSavRxLine; }

signals:
    // What the peer sent that moves the session (the engine decides): an
    // answer line (logged, and an error answered, already), a command line of
    // the caller (server) with the step it asks for, and this station's own
    // ok answer echoed as sent.
    void answerReceived(qint32 code);
    void commandReceived(TProStep step, const QByteArray &word);
    // Client: the server's word on one message of the package it relays
    // ("mts:sent", "mts:ret" or "mts:kept", its id, the reply).
    void relayResultReceived(const QByteArray &line);
    // Client: the server keeps this many reports about returned mail for it
    // (and can send them on "cmd:mtr").
    void reportsWaitingReceived(int count);
    void okAnswerSent();
    // Bytes this station sent went out on the air (the modem echoed them).
    void ownDataEchoed();
    // The peer sent something while the chat runs.
    void chatDataReceived();
    // The chat's answer time-out has given its answer 8100 and ends the link.
    void chatTimedOut();
    // The chat panes: received and echoed text while the chat runs.
    void chatRxText(const QString &text);
    void chatTxText(const QString &text);
    // The seconds of the selection time-out left have changed.
    void selectionTimeLeftChanged(int secondsLeft);

private:
    QByteArray astrSavRxLine;
    QByteArray astrSavTxLine;
    // The received line as far as kMaxErrorLine, and the details of the
    // peer's error lines since its last answer line, with their code.
    QByteArray m_wholeRxLine;
    QList<QPair<qint32, QByteArray>> m_peerErrorDetails;
    void notePeerErrorLine(const QByteArray &line);
    QByteArray peerErrorDetail(qint32 code) const;
    // Selection time-out state.
    bool bolWaitClientTimeOutReset = false;
    int intWaitClientTimeOut = 0;
    int m_selectionTimeLeft = 0;
    void setSelectionTimeLeft(int seconds);
    void processRxLine(const QByteArray &line);
    // Whether a line "mtr:" + count is the server's word on waiting reports in this step.
    bool reportsToldInStep(TProStep step) const;
    void processTxLine(const QByteArray &line);
    void serverIdentityLine(const QByteArray &line);
    void clientIdentityLine(const QByteArray &line);
    void serverOffline();
    void answerLine(const QByteArray &line);
    void commandLine(const QByteArray &line);
    // The peer's public value from the received header into the key; false
    // when the header is too short (9003 sent).
    bool agreeKey(bool asClient);
    // The version text after the product word; false when "]---[" is missing (9002 sent).
    bool readVersion(const QByteArray &rest);
    void refusePeer(qint32 code, const QByteArray &detail = QByteArray());
    void appendLine(QByteArray &buffer, char byte);
    QString peerCall() const;

    ModemLink &m_link;
    HfSession &m_hf;
    const Settings &m_settings;
    ProtocolAnswers &m_answers;
    KeyAgreement &m_keys;
    BinaryTransfer &m_binary;
    ProgramLog &m_log;
    QTimer m_timWaitClientTimeOut;
    QTimer m_timChatModeServerAnsTimeOut;
};
