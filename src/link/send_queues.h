#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

class SendQueueLink;

// Sets bit `bit` (0..7) of `value`; builds a command's flag byte.
void SetBitInByte(quint8 &value, int bit);

// A queued modem command.
struct TxCommandItem
{
    static constexpr int kEchoBit = 0;       // echo the command into the terminal pane
    static constexpr int kShowAnswerBit = 1; // show the modem's answer in the answer window

    quint8 flags = 0;
    quint8 channel = 0;
    QByteArray command;

    bool echo() const { return flags & (1u << kEchoBit); }
    bool showAnswer() const { return flags & (1u << kShowAnswerBit); }
    bool operator==(const TxCommandItem &) const = default;
};

// A queued data item; on the placeholder channel 14 its bytes are a command
// that must follow the data queued before it.
struct TxDataItem
{
    quint8 channel = 0;
    QByteArray data;

    bool operator==(const TxDataItem &) const = default;
};

// The host-mode command and data queues and every sender that appends to
// them. The rest of the program only appends; the poll machine takes one item
// per step with SendNextCommand / SendNextData. Main thread only: the link
// hands calls from other threads over to it.
class SendQueues
{
public:
    explicit SendQueues(SendQueueLink &link);

    // --- appending ---
    void AddKdxCmd(quint8 channel, const QByteArray &command, bool echo, bool showAnswer);
    // Data-channel items longer than a frame are queued in pieces; an
    // over-long item for any other channel is refused and logged.
    void AddKdxData(quint8 channel, const QByteArray &data);
    void AddKdxStr(const QByteArray &text);
    void AddKdxConnectedData(const QByteArray &data);
    void AddKdxConnectedStr(const QByteArray &text);
    // Changeover behind the queued data, once the status shows this station sending.
    void AddKdxChov();
    void AddKdxDiscAtEnd();
    void AddKdxDiscNow();
    void AddKdxDiscHard();
    void AddAdwReadCmd();
    void AddAdwAutoOnCmd();
    void AddAdwAutoOffCmd();
    void SetSnlMyCall(const QByteArray &call);
    void OutPrgDbgInfo(const QString &text);
    bool KdxHfConnected() const;

    // --- taking (poll machine) ---
    // Each takes at most one item and tells whether a frame was written. When
    // none was (empty queue, a channel-14 item moved to the command queue, a
    // refused item) no answer is coming: the poll machine goes on at once and
    // spends no free packet.
    bool SendNextCommand();
    bool SendNextData();

    // --- the queues ---
    const QList<TxCommandItem> &commands() const { return m_strlTxCmd; }
    const QList<TxDataItem> &data() const { return m_strlTxData; }
    qsizetype commandCount() const { return m_strlTxCmd.size(); }
    qsizetype dataCount() const { return m_strlTxData.size(); }
    void ClearCommands() { m_strlTxCmd.clear(); }
    // Empties the data queue and with it the radio-port item count.
    void ClearData();

    // The viewers' line forms: flags, channel, command ("0100MN") and channel,
    // data in hex ("040D"), hex digits upper case.
    static QByteArray commandLine(const TxCommandItem &item);
    static QByteArray dataLine(const TxDataItem &item);
    QList<QByteArray> commandLines() const;
    QList<QByteArray> dataLines() const;

    // Radio-port (channel 253) items in the data queue; the poll machine
    // forgets them when the modem has taken the data queue.
    int radioPortItems() const { return intCntTrxChnDat; }
    void forgetRadioPortItems() { intCntTrxChnDat = 0; }

    // The host-mode initialisation: under way from its start until the last
    // of the commands queued for it is written (or it is given up).
    void startHostInitialisation() { bolIniHost = true; }
    void giveUpHostInitialisation() { bolIniHost = false; }
    // The commands queued now are the initialisation's: it ends with the last.
    void countHostInitialisationCommands() { intCntIniCmd = static_cast<int>(commandCount()); }
    bool hostInitialisationRunning() const { return bolIniHost; }
    int hostInitialisationCommandsLeft() const { return intCntIniCmd; }

    // A changeover waits for this station to be the sending side.
    bool changeoverWaiting() const { return bolSavKdxChov; }
    void dropWaitingChangeover() { bolSavKdxChov = false; }

    // No command echo into the terminal pane.
    bool commandEchoHidden() const { return bolHideKdxAns; }
    void setCommandEchoHidden(bool hidden) { bolHideKdxAns = hidden; }

    // Packet-radio kinds: data-channel bytes written, not yet echoed; the
    // echo derived from the monitor hands them on.
    const QByteArray &unechoedData() const { return astrSimEchoData; }
    void keepForEcho(const QByteArray &written) { astrSimEchoData += written; }
    QByteArray takeUnechoedData(qsizetype length);
    void dropUnechoedData() { astrSimEchoData.clear(); }

private:
    bool fitsOneFrame(quint8 channel, const QByteArray &bytes);
    void queueDisconnect(const QList<QByteArray> &commands);
    void countInitialisationCommand();
    quint8 dataChannel() const;

    SendQueueLink &m_link;
    QList<TxCommandItem> m_strlTxCmd;
    QList<TxDataItem> m_strlTxData;
    int intCntTrxChnDat = 0;  // radio-port (channel 253) items in the data queue
    int intCntIniCmd = 0;     // host-mode initialisation commands still to write
    bool bolIniHost = false;  // host-mode initialisation under way
    bool bolSavKdxChov = false;
    bool bolHideKdxAns = false;
    QByteArray astrSimEchoData;
};
