#pragma once

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QMetaType>
#include <QtGlobal>

#include <functional>
#include <optional>

class ModemLink;
class ProgramLog;
class ProtocolAnswers;
class SessionControl;
class UserNotices;

// Files as binary blocks in the data channel's text stream:
//   "##bin##1|<mode>|<size>|<crc>|<name>" CR, the file's bytes, CR "##end##" CR,
// a separator line after a block above 1024 bytes, then a changeover.
// The sender queues a whole file at once; the receiver counts the bytes into a
// capture file in "work", checks the CRC-16 once the size is reached and hands
// the file on, or asks for the block again with error 9000. The echo of the
// sender's own block drives its progress.
//
// A file that can't be sent (missing, unreadable, or not made for want of
// room) ends the sender's step: 9040 with the file's name and the system's
// words, and the link closes after it. A block the receiver can't store (a
// full disk) is no CRC error: a resend would fail the same way, so it
// answers 9041 with the system's words and closes the link.
//
// The block's name and size come from the peer: the name is reduced to a leaf
// name in "work" and the size is bounded; a header that can't be used is
// refused like a bad CRC and its bytes are skipped up to the end line. A block
// is taken only in a protocol step that waits for one; any other block is
// counted past and nothing of it is stored. A block that stops short (no byte
// for kRxStallLimitMs) is given up like a bad CRC; after kMaxBlockRepeats
// failed blocks in a row the engine ends the session. What the session
// received in "work" is deleted at its end.
// Main thread only; only one block is sent or received at a time.
// The counts of a block on its way: bytes done and in all, each way.
struct BinaryProgress
{
    qint64 rxDone = 0;
    qint64 rxTotal = 0;
    qint64 txDone = 0;
    qint64 txTotal = 0;
    bool operator==(const BinaryProgress &) const = default;
};

// What the displays show of the blocks: one on its way (or the last one of
// the session) with its direction and size; all empty after the session's reset.
struct TransferStatus
{
    bool running = false;
    bool sending = false;
    qint64 total = 0;
    bool operator==(const TransferStatus &) const = default;
};
Q_DECLARE_METATYPE(TransferStatus)

class BinaryTransfer : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *kBinStart = "##bin##";
    static constexpr const char *kBinEnd = "##end##";
    static constexpr int kBlockEntryBytes = 255;
    static constexpr qint64 kSeparatorAbove = 1024;
    // The largest block taken from a peer; mail packages stay far below.
    static constexpr qint64 kMaxBlockBytes = 64LL * 1024 * 1024;
    static constexpr qint32 kCrcError = 9000;
    static constexpr qint32 kBlockFileMissing = 9040;
    static constexpr qint32 kBlockNotStored = 9041;
    static constexpr qint32 kRawFileMissing = 9050;
    static constexpr const char *kCaptureFailedText = "Capture File konnte nicht erstellt werden.";
    // A block without a byte for this long has stopped short; the peer's
    // modem retries a bad stretch well within it.
    static constexpr int kRxStallLimitMs = 120000;

    // The fields of a header line; a field that is missing or no whole number
    // stays empty.
    struct BinHeader
    {
        std::optional<qint64> field1;
        std::optional<qint64> mode;
        std::optional<qint64> size;
        std::optional<qint64> crc;
        std::optional<QByteArray> name;
    };

    BinaryTransfer(ModemLink &link, ProtocolAnswers &answers, SessionControl &session, UserNotices &notices,
                   const QString &appDir, QObject *parent = nullptr);
    ~BinaryTransfer() override;

    // Runs when a block has arrived with a good CRC: the received file.
    void setFileReceivedHandler(std::function<void(const QString &path)> handler)
    {
        m_fileReceived = std::move(handler);
    }
    // Asked at each block's start: does the protocol take one now?
    void setBlockExpectedCheck(std::function<bool()> check) { m_blockExpected = std::move(check); }
    // Runs instead of a further 9000 once blocks have failed too often in a row.
    void setBlockFailedHandler(std::function<void(const QByteArray &reason)> handler)
    {
        m_blockFailed = std::move(handler);
    }
    void setRxStallLimitMs(int ms) { m_rxStall.setInterval(ms); }
    // How often in a row a block is asked for again (here) or sent again (by
    // the engine) before the session ends.
    static constexpr int kMaxBlockRepeats = 3;

    // --- sending ---
    // Queues the file as a block; mode is the pack mode written into the
    // header. false when it can't (the step has then ended, see CantSendBinFile).
    bool SendBinFile(const QString &fileName, quint8 mode);
    // The block of fileName can't be made or read: 9040 with its name and the
    // system's words to the peer, and the link closes after it.
    void CantSendBinFile(const QString &fileName, const QString &reason);
    // Queues the file's bytes only (the server's welcome text).
    void SendRawFile(const QString &fileName);

    // Splits a header line: trimmed, "##bin##" removed, cut at each "|";
    // further pieces are ignored.
    static BinHeader ParseBinHeader(const QByteArray &line);
    // A peer's block name as a plain leaf name; empty when nothing usable is left.
    static QByteArray safeBlockName(const QByteArray &name);
    // The header line of a file (CR included).
    static QByteArray binHeaderLine(quint8 mode, qint64 size, quint16 crc, const QByteArray &name);

    // --- the capture file ---
    bool OpenCaptureFile(const QString &fileName, bool create);
    void WriteCaptureFile(const QByteArray &bytes);
    void CloseCaptureFile();
    bool bolBinCaptureOn() const { return m_captureOn; }

    // --- receiving, called by the receive processor ---
    // A received "##bin##" line.
    void BinRxStart(const QByteArray &line);
    // One byte of the block (data mode dmBinRx); the hex monitor's text, if
    // any, is appended to display.
    void BinRxByte(char byte, QByteArray &display);
    // The end of one receive call: the bytes collected in it go to the file.
    void BinRxFlush();
    // A received "##end##" line.
    void BinRxEnd();
    // The bytes after a refused header are skipped until the end line.
    bool rxDiscarding() const { return m_rxDiscard; }
    // A block no step waits for: its bytes are counted, not kept.
    bool rxSkipping() const { return m_rxSkip; }

    // --- the echo of an own block ---
    void BinTxStart(const QByteArray &line);
    void BinTxByte(char byte, QByteArray &display);
    void BinTxEnd();

    // The per-link reset: a block on its way is given up, the files the
    // session received are deleted, counters and switches cleared.
    void reset();
    // The link ended: a block on its way is over for the displays (its
    // counts stay until the reset).
    void linkEnded();

    TransferStatus transferStatus() const { return m_transfer; }

    // Switches of the windows: binary monitor "B" and the test button
    // "ERR BIN-RX" (one forced CRC error, then released).
    bool mbtnBin() const { return m_mbtnBin; }
    void setBinMonitor(bool down) { m_mbtnBin = down; }
    bool mbtnErrBinRx() const { return m_mbtnErrBinRx; }
    void setErrBinRx(bool down) { m_mbtnErrBinRx = down; }

    // How far the block on its way has come, each way.
    BinaryProgress progress() const { return {intBinRxIst, intBinRxMax, intBinTxIst, intBinTxMax}; }
    // The displays' tests put a transfer's counts in place without one.
    void setProgress(const BinaryProgress &p)
    {
        intBinRxIst = p.rxDone;
        intBinRxMax = p.rxTotal;
        intBinTxIst = p.txDone;
        intBinTxMax = p.txTotal;
    }

    // The CR after a block's data is not shown while the binary monitor is
    // off: true (and the mark gone) when this CR is that one.
    bool takeHiddenRxCr() { return takeHiddenCr(bolHideNextRxCrOutputGo, bolHideNextRxCrOutputEnd); }
    bool takeHiddenTxCr() { return takeHiddenCr(bolHideNextTxCrOutputGo, bolHideNextTxCrOutputEnd); }

signals:
    void transferChanged(const TransferStatus &status);
    // "ERR BIN-RX" went up by itself after its one forced error.
    void errBinRxChanged(bool down);
    // Bytes of a block this station keeps have arrived.
    void blockProgress();

private:
    static bool takeHiddenCr(bool &go, bool &end)
    {
        if (!end)
            return false;
        go = false;
        end = false;
        return true;
    }

    void publishTransfer(const TransferStatus &status);

    TransferStatus m_transfer;
    bool m_mbtnBin = false;
    bool m_mbtnErrBinRx = false;
    // Receiver state.
    qint64 intBinRxMax = 0;
    qint64 intBinRxIst = 0;
    quint16 worBinRxCrc = 0;
    quint8 bytBinMode = 0;
    QString astrBinRxFileName;
    quint8 bytBinRxChrCnt = 0;
    // Sender state.
    qint64 intBinTxMax = 0;
    qint64 intBinTxIst = 0;
    quint8 bytBinTxChrCnt = 0;
    // Hide the CR that follows a block's data when the binary monitor is off.
    bool bolHideNextRxCrOutputGo = false;
    bool bolHideNextRxCrOutputEnd = false;
    bool bolHideNextTxCrOutputGo = false;
    bool bolHideNextTxCrOutputEnd = false;
    // The file's bytes, or nullopt with the system's reason.
    std::optional<QByteArray> readToSend(const QString &fileName, QString *reason);
    // A block that arrived but could not be stored: answered, the link closes.
    void rxNotStored();
    void refuseRxBlock(const QString &reason);
    // A block that could not be taken: asked for again, or, after too many in
    // a row, the engine ends the session.
    void failRxBlock(const QByteArray &detail);
    void rxStalled();
    void stopRxBlock();
    void completeRxBlock();
    void completeTxBlock();
    // One byte of a block: counted, the block completed at its size, shown in
    // hex while the binary monitor is on.
    void blockByte(char byte, qint64 &count, qint64 size, quint8 &column, QByteArray &display,
                   void (BinaryTransfer::*complete)());
    static void hexMonitor(quint8 byte, qint64 offset, quint8 &column, QByteArray &display);

    ModemLink &m_link;
    ProtocolAnswers &m_answers;
    SessionControl &m_session;
    UserNotices &m_notices;
    ProgramLog &m_log;
    const QString m_appDir;
    std::function<void(const QString &)> m_fileReceived;
    std::function<bool()> m_blockExpected;
    std::function<void(const QByteArray &)> m_blockFailed;
    QTimer m_rxStall;
    int m_rxFailures = 0;          // failed blocks in a row
    bool m_rxSkip = false;
    QStringList m_receivedFiles;   // capture files of this session
    QFile m_fbytBin;
    bool m_captureOn = false;
    QString m_captureError; // why the capture file can't take the block, empty while it can
    QByteArray m_rxCollected;
    bool m_rxDiscard = false;
};
