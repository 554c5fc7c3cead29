#pragma once

#include "host_mode_data.h"

#include <QByteArray>
#include <QList>

// Builds host-mode frames (plain, or CRC with $AA stuffing) and assembles the
// modem's answers from chunks as they arrive. Pure state: the link writes the
// frames, runs the watchdog and logs what the outcomes report.
class HostModeFramer
{
public:
    static constexpr int kMaxFrameData = 256;

    struct StuffingError
    {
        bool headerSearch = false; // the phase when it happened
        int position = 0;          // of the byte in its chunk, from 1
        quint8 lastRead = 0;
        quint8 received = 0;
    };

    struct RxOutcome
    {
        enum Kind {
            Incomplete,      // nothing finished in this chunk
            Accepted,        // an answer is complete and sound: answer() holds its payload
            RepeatRequested, // the modem asked for the last frame again
            CrcError,        // a complete answer failed its CRC
        };
        Kind kind = Incomplete;
        QList<StuffingError> stuffingErrors;
        int discardedBytes = 0; // bytes after a finished answer, dropped
    };

    explicit HostModeFramer(TCrcExtHostmode &hmData);

    void setCrcMode(bool on) { m_crcMode = on; }
    bool crcMode() const { return m_crcMode; }

    // Host mode (re)entered: the next CRC frame carries the first-frame bit.
    void startProtocol() { m_protocolGo = true; }
    bool protocolGo() const { return m_protocolGo; }

    // Builds one frame, keeps it as the last frame and resets the answer state.
    // Empty data or data over 256 bytes are refused with an empty result and
    // change nothing.
    QByteArray buildFrame(quint8 channel, bool isCommand, const QByteArray &data);
    const QByteArray &lastTx() const { return m_lastTx; }
    void clearLastTx() { m_lastTx.clear(); }
    // The last frame again, byte for byte (toggle unchanged: the modem resends
    // its answer); a fresh answer is awaited.
    QByteArray repeatFrame();

    // Feeds one received chunk.
    RxOutcome receive(const QByteArray &chunk);

    // The answer: while assembling, the unstuffed bytes; once accepted, its
    // payload (an acknowledgement keeps its channel, code and CRC bytes).
    const QByteArray &answer() const { return m_ans; }
    bool answerCodeValid() const { return m_ansCodeValid; }
    bool answerComplete() const { return m_ansComplete; }
    bool answerOk() const { return m_ansOk; }

    void ResetHostAnswer();
    void ResetPollState();

    int repeatRequestsFromModem() const { return m_reqKdx; } // intReqKdx
    int repeatRequestsFromPc() const { return m_reqPc; }     // intReqPc
    void resetCounters() { m_reqKdx = m_reqPc = 0; }

    // Diagnostic switch: every received CRC check fails (mbtnErrFromKdx).
    void setSimulateRxCrcError(bool on) { m_simulateRxCrcError = on; }
    bool simulateRxCrcError() const { return m_simulateRxCrcError; }

    static bool CheckCrcHostAnswer(const QByteArray &answer);

private:
    void appendStuffed(quint8 byte, quint16 &crc);
    void receiveCrcByte(quint8 r, int position, RxOutcome &outcome, bool &chunkEnds);
    void receivePlainByte(quint8 r);
    void noteAnswerBytes();
    bool isComplete() const;
    void finishAnswer(RxOutcome &outcome);
    void StripHostAnswer();

    TCrcExtHostmode &m_hm;
    bool m_crcMode = true;
    QByteArray m_lastTx;       // astrLastTx
    bool m_protocolGo = false; // bolProtocolGo
    bool m_paketState = false; // bolPaketState
    bool m_headerSearch = true;
    quint8 m_lastRead = 0;
    QByteArray m_ans;          // astrAns
    QByteArray m_rawAns;       // astrRawAns
    bool m_ansCodeValid = false;
    bool m_ansComplete = false;
    bool m_ansOk = false;
    bool m_answerFinished = false; // accepted or rejected: further bytes are stray
    int m_reqKdx = 0;
    int m_reqPc = 0;
    bool m_simulateRxCrcError = false;
};
