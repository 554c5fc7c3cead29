/*
 * Sends and receives files as binary blocks in the modem link's data channel. SendBinFile reads a
 * whole file, then queues a header line, the bytes in pieces, an end line and a changeover. For
 * incoming blocks the receive processor calls BinRxStart, BinRxByte, BinRxFlush and BinRxEnd in
 * stream order. Bytes are counted against the header's size, collected per receive call and
 * written to a capture file; at the size, the file's CRC-16 decides between handing it on and
 * asking again. A single-shot stall timer, restarted at each flush, gives up a block that stops,
 * and reset clears the per-link state and deletes what the session received.
 */
#include "binary_transfer.h"

#include "ansi_codec.h"
#include "crc16.h"
#include "hex_forms.h"
#include "modem_link.h"
#include "program_log.h"
#include "private_files.h"
#include "protocol_answers.h"
#include "session_control.h"
#include "session_files.h"
#include "user_notices.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The hex monitor's row width: after 16 bytes a CR ends the row and the column starts again at 0.
constexpr int kHexRowBytes = 16;

QString ansi(const QByteArray &text)
{
    return AnsiCodec::toUnicode(text);
}

// A missing piece and one that toLongLong can't read (such as "12a" or an empty piece) both give
// nullopt, so callers can't tell them apart.
std::optional<qint64> wholeNumber(const QByteArray &text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// Only the last path component, converted back with the ANSI codec, goes into answers, so the peer
// never sees local directories.
QByteArray leafNameOf(const QString &fileName)
{
    return AnsiCodec::fromUnicode(QFileInfo(fileName).fileName());
}

} // namespace

BinaryTransfer::BinaryTransfer(ModemLink &link, ProtocolAnswers &answers, SessionControl &session,
                               UserNotices &notices, const QString &appDir, QObject *parent)
    : QObject(parent)
    , m_link(link)
    , m_answers(answers)
    , m_session(session)
    , m_notices(notices)
    , m_log(link.log())
    , m_appDir(appDir)
{
    // Registering the type lets TransferStatus travel through queued signal connections.
    qRegisterMetaType<TransferStatus>();
    // Single-shot: each start() sets one deadline, and the restarts in BinRxFlush keep pushing it
    // out while bytes still come.
    m_rxStall.setSingleShot(true);
    m_rxStall.setInterval(kRxStallLimitMs);
    connect(&m_rxStall, &QTimer::timeout, this, [this] { rxStalled(); });
}

BinaryTransfer::~BinaryTransfer()
{
    // Closes the capture file only if it is open; CloseCaptureFile does nothing otherwise.
    CloseCaptureFile();
}

// --- header lines ---

BinaryTransfer::BinHeader BinaryTransfer::ParseBinHeader(const QByteArray &line)
{
    // The marker is cut off by its length without being checked; the shown callers pass only lines
    // that start with it. For example, "##bin##1|0|300|4660|a.txt" gives the pieces "1", "0",
    // "300", "4660" and "a.txt". A name that itself holds a "|" keeps only the part before it.
    const QList<QByteArray> pieces = line.trimmed().mid(int(qstrlen(kBinStart))).split('|');
    BinHeader header;
    if (pieces.size() > 0)
        header.field1 = wholeNumber(pieces[0]);
    if (pieces.size() > 1)
        header.mode = wholeNumber(pieces[1]);
    if (pieces.size() > 2)
        header.size = wholeNumber(pieces[2]);
    if (pieces.size() > 3)
        header.crc = wholeNumber(pieces[3]);
    if (pieces.size() > 4)
        header.name = pieces[4];
    return header;
}

// Each separator is cut at its last occurrence in turn, so "C:\mail\x.pkg" becomes "x.pkg" and
// "a:b/c" becomes "c". The whole name is rejected, not cleaned, if it holds any control byte or
// DEL, or if what is left is "." or "..".
QByteArray BinaryTransfer::safeBlockName(const QByteArray &name)
{
    QByteArray leaf = name;
    for (const char separator : {'/', '\\', ':'}) {
        const qsizetype at = leaf.lastIndexOf(separator);
        if (at >= 0)
            leaf = leaf.mid(at + 1);
    }
    leaf = leaf.trimmed();
    for (const char c : leaf) {
        if (static_cast<quint8>(c) < 0x20 || c == 0x7F)
            return QByteArray();
    }
    if (leaf == "." || leaf == "..")
        return QByteArray();
    return leaf;
}

QByteArray BinaryTransfer::binHeaderLine(quint8 mode, qint64 size, quint16 crc, const QByteArray &name)
{
    // The first field is always "1". Mode 0, size 300, CRC 4660 and name "a.txt" give
    // "##bin##1|0|300|4660|a.txt" plus CR, which ParseBinHeader reads back field for field.
    return QByteArray(kBinStart) + "1|" + QByteArray::number(mode) + '|' + QByteArray::number(size) + '|'
           + QByteArray::number(crc) + '|' + name + '\r';
}

// --- sending ---

std::optional<QByteArray> BinaryTransfer::readToSend(const QString &fileName, QString *reason)
{
    // Read whole before anything is queued: a file that fails half-way must
    // not leave a block the peer can never complete.
    QFile file(fileName);
    // On failure the reason is the system's error text, which the callers pass to the peer.
    if (!file.open(QIODevice::ReadOnly)) {
        *reason = file.errorString();
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    // readAll returns whatever it got even when reading fails part-way, so the error is checked
    // after it rather than relying on its result.
    if (file.error() != QFileDevice::NoError) {
        *reason = file.errorString();
        return std::nullopt;
    }
    return bytes;
}

void BinaryTransfer::CantSendBinFile(const QString &fileName, const QString &reason)
{
    m_log.AddLogError(QStringLiteral("BIN TX: %1 can't be sent: %2").arg(fileName, reason));
    // The answer carries only the leaf name and the reason in ANSI; the full path goes to the log
    // alone.
    m_answers.AddKdxAnsErr(kBlockFileMissing, leafNameOf(fileName) + ": " + AnsiCodec::fromUnicode(reason), true);
    // The peer waits for the block: without the close it would wait for good.
    m_link.AddKdxDiscAtEnd();
}

bool BinaryTransfer::SendBinFile(const QString &fileName, quint8 mode)
{
    if (fileName.isEmpty())
        return false;
    QString reason;
    const std::optional<QByteArray> content = readToSend(fileName, &reason);
    if (!content) {
        CantSendBinFile(fileName, reason);
        return false;
    }
    const QByteArray &bytes = *content;
    const quint8 channel = m_link.dataChannel();
    // Size and CRC are taken from the same bytes that are queued, so the header always matches the
    // data sent.
    m_link.AddKdxData(channel, binHeaderLine(mode, bytes.size(), Crc16OfBytes(bytes), leafNameOf(fileName)));
    // 255-byte entries: a 600-byte file goes out as 255, 255 and 90 bytes. An empty file queues
    // only the header and the end line.
    for (qsizetype at = 0; at < bytes.size(); at += kBlockEntryBytes)
        m_link.AddKdxData(channel, bytes.mid(at, kBlockEntryBytes));
    // The CR right after the data is the one takeHiddenRxCr keeps off the receiver's display; it
    // also makes the end line start a line of its own.
    m_link.AddKdxData(channel, QByteArray("\r") + kBinEnd + '\r');
    // Only blocks strictly above 1024 bytes get the separator; one of exactly 1024 bytes does not.
    if (bytes.size() > kSeparatorAbove)
        m_link.AddKdxData(channel, m_session.MakeSeparatorLine());
    // The changeover hands the turn to the peer once the whole block is queued.
    m_link.AddKdxChov();
    return true;
}

void BinaryTransfer::SendRawFile(const QString &fileName)
{
    if (fileName.isEmpty())
        return;
    QString reason;
    const std::optional<QByteArray> bytes = readToSend(fileName, &reason);
    if (!bytes) {
        // The welcome text is a courtesy: the session goes on without it.
        m_log.AddLogError(QStringLiteral("%1 can't be sent: %2").arg(fileName, reason));
        m_answers.AddKdxAnsErr(kRawFileMissing, leafNameOf(fileName) + ": " + AnsiCodec::fromUnicode(reason), true);
        return;
    }
    // Plain data entries only: no header, end line or changeover, so the receiver reads these
    // bytes as ordinary text.
    const quint8 channel = m_link.dataChannel();
    for (qsizetype at = 0; at < bytes->size(); at += kBlockEntryBytes)
        m_link.AddKdxData(channel, bytes->mid(at, kBlockEntryBytes));
}

// --- the capture file ---

bool BinaryTransfer::OpenCaptureFile(const QString &fileName, bool create)
{
    // Any earlier capture is closed first. The error text is cleared so a new block can be written
    // after an earlier one failed.
    CloseCaptureFile();
    m_captureOn = true;
    m_captureError.clear();
    m_fbytBin.setFileName(fileName);
    bool opened = false;
    // Unbuffered: a full disk fails the write that meets it, with the system's reason.
    if (create) {
        // A link or an older file at that name is removed, never followed.
        SessionFiles::deleteFileIfExists(fileName);
        // NewOnly makes the open fail if anything appears at the name between the delete and the
        // open; only the owner can read or write the file.
        opened = m_fbytBin.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered,
                                QFile::ReadOwner | QFile::WriteOwner);
    } else {
        // The existing file is opened as it is, without truncation.
        opened = m_fbytBin.open(QIODevice::ReadWrite | QIODevice::Unbuffered);
    }
    if (!opened) {
        // A recorded error means WriteCaptureFile writes nothing more, and completeRxBlock or
        // rxStalled then answers 9041 instead of asking again.
        m_captureError = m_fbytBin.errorString();
        m_log.AddLogError(QString::fromLatin1(kCaptureFailedText) + QStringLiteral(" ") + fileName + QStringLiteral(": ")
                          + m_fbytBin.errorString());
        m_notices.ShowErrorBox(QString::fromLatin1(kCaptureFailedText));
        m_captureOn = false;
    }
    return opened;
}

void BinaryTransfer::WriteCaptureFile(const QByteArray &bytes)
{
    // Once one write has failed, no later write of the same block is tried; the bytes are still
    // counted by the caller.
    if (!m_captureOn || bytes.isEmpty() || !m_captureError.isEmpty())
        return;
    // writeThrough returns an empty string on success and the reason otherwise.
    m_captureError = PrivateFiles::writeThrough(m_fbytBin, bytes);
    if (!m_captureError.isEmpty()) {
        // The rest of the block is counted, not kept; its end answers for it.
        m_log.AddLogError(QStringLiteral("Capture file %1 can't be written: %2").arg(m_fbytBin.fileName(), m_captureError));
    }
}

void BinaryTransfer::CloseCaptureFile()
{
    // The flag, not the QFile, decides, so a second call (for example from the destructor) does
    // nothing.
    if (!m_captureOn)
        return;
    m_fbytBin.close();
    m_captureOn = false;
}

// --- receiving ---

void BinaryTransfer::BinRxStart(const QByteArray &line)
{
    // Remembers whether the monitor was on at the block's start; completeRxBlock hides the CR
    // after the data only if it was off both then and at the end.
    bolHideNextRxCrOutputGo = m_mbtnBin;
    m_log.AddAdvLogInfo(QStringLiteral("BIN RX GO..."));
    // Counters are cleared before the header is judged, so a refused header leaves nothing of an
    // earlier block behind.
    m_rxCollected.clear();
    m_rxSkip = false;
    intBinRxMax = 0;
    intBinRxIst = 0;
    bytBinRxChrCnt = 0;

    // Without a check set, every block counts as expected.
    const bool expected = !m_blockExpected || m_blockExpected();
    const BinHeader header = ParseBinHeader(line);
    QString refusal;
    QByteArray name;
    // Checked in order: fields present, size in range, name usable. A size of -1, or above
    // kMaxBlockBytes (64 MiB), is refused before the name is looked at.
    if (!header.size || !header.crc || !header.name) {
        refusal = QStringLiteral("header without size, CRC or name");
    } else if (*header.size < 0 || *header.size > kMaxBlockBytes) {
        refusal = QStringLiteral("size %1 out of range").arg(*header.size);
    } else {
        name = safeBlockName(*header.name);
        if (name.isEmpty())
            refusal = QStringLiteral("no usable file name");
    }
    if (!refusal.isEmpty()) {
        // An expected block that can't be used is answered (9000, or the session ends); an
        // unexpected one is only logged, and its bytes are dropped up to the end line.
        if (expected) {
            refuseRxBlock(refusal);
        } else {
            m_rxDiscard = true;
            m_rxStall.start();
            m_log.AddLogError(QStringLiteral("BIN RX refused: no block expected now, ") + refusal);
        }
        return;
    }
    if (!expected) {
        // Counted past, so that the stream stays in step, but nothing is kept.
        m_log.AddLogError(QStringLiteral("BIN RX refused: no block expected now (%1, %2 bytes)")
                              .arg(EscapeNonPrintable(ansi(name), false))
                              .arg(*header.size));
        // The size is trusted only to count bytes: the mode turns to dmBinRx so the bytes don't
        // reach the line reader, but no file is opened.
        m_rxSkip = true;
        m_link.setDataMode(dmBinRx);
        intBinRxMax = *header.size;
        m_rxStall.start();
        // With size 0 no byte will come to reach the size, so the skip ends here.
        if (intBinRxMax == 0)
            completeRxBlock();
        return;
    }
    if (name != *header.name)
        m_log.AddLogAdvice(QStringLiteral("BIN RX file name %1 taken as %2.")
                               .arg(EscapeNonPrintable(ansi(*header.name), false), ansi(name)));

    m_link.setDataMode(dmBinRx);
    // A missing mode becomes 0. The CRC is cut to 16 bits, so a header CRC of 70000 is compared as
    // 4464.
    bytBinMode = static_cast<quint8>(header.mode.value_or(0));
    intBinRxMax = *header.size;
    worBinRxCrc = static_cast<quint16>(*header.crc);
    // The file always lands in "<appDir>/work". It is listed once, so reset deletes it even after
    // it was handed on.
    astrBinRxFileName = QDir(m_appDir).filePath(QStringLiteral("work/") + ansi(name));
    if (!m_receivedFiles.contains(astrBinRxFileName))
        m_receivedFiles.append(astrBinRxFileName);
    // The open's result isn't checked here: a failure leaves m_captureError set, and the block is
    // still counted, then answered with 9041.
    OpenCaptureFile(astrBinRxFileName, true);
    publishTransfer({true, false, intBinRxMax});
    m_rxStall.start();
    if (intBinRxMax == 0)
        completeRxBlock(); // no byte will come to complete it
}

void BinaryTransfer::refuseRxBlock(const QString &reason)
{
    // The bytes that follow are the block's: nothing in them is read as a line.
    m_rxDiscard = true;
    m_rxStall.start();
    m_log.AddLogError(QStringLiteral("BIN RX refused: ") + reason);
    // A refused header counts toward the failures in a row like a bad CRC.
    failRxBlock("header error");
}

void BinaryTransfer::failRxBlock(const QByteArray &detail)
{
    // The count is reset only by a good CRC and by reset. From the fourth failure in a row on
    // (above kMaxBlockRepeats, which is 3), the handler runs instead of the answer; without a
    // handler, 9000 is always sent.
    if (++m_rxFailures > kMaxBlockRepeats && m_blockFailed) {
        m_blockFailed(detail);
        return;
    }
    m_answers.AddKdxAnsErr(kCrcError, detail, true);
    // After asking for the block again, the turn goes back to the peer so it can resend.
    m_link.AddKdxChov();
}

void BinaryTransfer::stopRxBlock()
{
    // Collected bytes are dropped without being written, and the mode goes back only if this block
    // still holds dmBinRx.
    m_rxStall.stop();
    CloseCaptureFile();
    m_rxCollected.clear();
    m_rxSkip = false;
    m_rxDiscard = false;
    intBinRxMax = 0;
    intBinRxIst = 0;
    bytBinRxChrCnt = 0;
    bolHideNextRxCrOutputGo = false;
    bolHideNextRxCrOutputEnd = false;
    if (m_link.dataMode() == dmBinRx)
        m_link.setDataMode(dmNormal);
}

void BinaryTransfer::rxStalled()
{
    // Outside dmBinRx, only a discard can be waiting; it is simply ended, so lines are read again.
    if (m_link.dataMode() != dmBinRx) {
        if (m_rxDiscard)
            m_log.AddLogError(QStringLiteral("BIN RX: the refused block's end never came; lines are read again."));
        m_rxDiscard = false;
        return;
    }
    const bool skipping = m_rxSkip;
    m_log.AddLogError(QStringLiteral("BIN RX stopped short: %1 of %2 bytes, then nothing for %3 s.")
                          .arg(intBinRxIst)
                          .arg(intBinRxMax)
                          .arg(m_rxStall.interval() / 1000.0));
    // The name and total are taken before stopRxBlock clears the counts.
    const QString partial = skipping ? QString() : astrBinRxFileName;
    const qint64 total = intBinRxMax;
    stopRxBlock();
    if (!skipping)
        publishTransfer({false, false, total});
    // A skipped block was never answered, so a stop needs no answer either.
    if (skipping)
        return;
    // A failed write means a resend can't help: 9041 and close, rather than 9000.
    if (!m_captureError.isEmpty()) {
        rxNotStored();
        return;
    }
    // The partial file is deleted before the block is asked for again.
    SessionFiles::deleteFileIfExists(partial);
    failRxBlock("block stopped short");
}

void BinaryTransfer::hexMonitor(quint8 byte, qint64 offset, quint8 &column, QByteArray &display)
{
    // Each row starts with the offset in base 16; each byte then adds its base-16 form and a
    // space.
    if (column == 0)
        display += "0x" + IntToBaseStr(quint32(offset), 16, 6) + ": ";
    display += IntToBaseStr(byte, 16, 2) + ' ';
    if (++column == kHexRowBytes) {
        display += '\r';
        column = 0;
    }
}

void BinaryTransfer::blockByte(char byte, qint64 &count, qint64 size, quint8 &column, QByteArray &display,
                               void (BinaryTransfer::*complete)())
{
    // The offset is the count before this byte: with size 3, the bytes sit at offsets 0, 1 and 2,
    // and the third one brings the count to 3 and completes the block.
    const qint64 offset = count++;
    // Completion runs before the byte's hex is added, so the last byte is still shown; the rest of
    // the same receive call is then read in dmNormal.
    if (count == size)
        (this->*complete)();
    // The column is counted with the monitor off too, so switching it on keeps the rows.
    QByteArray hex;
    hexMonitor(static_cast<quint8>(byte), offset, column, hex);
    if (m_mbtnBin)
        display += hex;
}

void BinaryTransfer::BinRxByte(char byte, QByteArray &display)
{
    // A skipped block's bytes are counted but not collected, so nothing reaches the file.
    if (!m_rxSkip)
        m_rxCollected.append(byte);
    blockByte(byte, intBinRxIst, intBinRxMax, bytBinRxChrCnt, display, &BinaryTransfer::completeRxBlock);
}

void BinaryTransfer::BinRxFlush()
{
    // Called once after each receive call, so the file is written in chunks of a call's bytes, not
    // byte by byte.
    WriteCaptureFile(m_rxCollected);
    m_rxCollected.clear();
    // The peer still sends: the block's time runs from here.
    if (m_link.dataMode() == dmBinRx || m_rxDiscard)
        m_rxStall.start();
    // Progress is signalled only for blocks that are kept, not for skipped or discarded ones.
    if (m_link.dataMode() == dmBinRx && !m_rxSkip)
        emit blockProgress();
}

void BinaryTransfer::completeRxBlock()
{
    // The timer is stopped first, so no stall can fire after the block is complete.
    m_rxStall.stop();
    // The CR after the data is hidden only when the monitor is off now and was off at the start
    // (the start flag is false then).
    bolHideNextRxCrOutputEnd = !m_mbtnBin && !bolHideNextRxCrOutputGo;
    if (m_rxSkip) {
        m_rxSkip = false;
        m_link.setDataMode(dmNormal);
        m_log.AddAdvLogInfo(QStringLiteral("BIN RX skipped: %1 bytes").arg(intBinRxIst));
        return;
    }
    // The bytes of the current call, including the last one, are written and the file closed
    // before its CRC is read from disk.
    BinRxFlush();
    CloseCaptureFile();
    // The speed display closes the transfer by its mode: leave it until then.
    publishTransfer({false, false, intBinRxMax});
    m_link.setDataMode(dmNormal);
    if (!m_captureError.isEmpty()) {
        rxNotStored();
        return;
    }

    quint16 crc = 0;
    quint16 openResult = 0;
    // The CRC is taken over the file as stored, so a bad write also shows as a mismatch; a
    // non-zero open result fails the check even when the CRCs agree.
    Crc16OfFile(astrBinRxFileName, crc, openResult);
    if (m_mbtnErrBinRx) {
        // The test button forces a mismatch one below the header's CRC, once, then releases
        // itself.
        crc = static_cast<quint16>(worBinRxCrc - 1);
        m_mbtnErrBinRx = false;
        emit errBinRxChanged(false);
    }
    // The header's CRC first, then the computed one, for example "4660/4659".
    const QString crcs = QStringLiteral("%1/%2").arg(worBinRxCrc).arg(crc);
    if (crc == worBinRxCrc && openResult == 0) {
        // Only a good block resets the failures in a row.
        m_rxFailures = 0;
        m_log.AddAdvLogOk(QStringLiteral("CRC Ok! ") + crcs);
        if (m_fileReceived)
            m_fileReceived(astrBinRxFileName);
    } else {
        failRxBlock(crcs.toLatin1());
    }
}

void BinaryTransfer::rxNotStored()
{
    // Not the peer's fault, and no resend can mend it: asking again would
    // only send the block over the air once more.
    SessionFiles::deleteFileIfExists(astrBinRxFileName);
    m_answers.AddKdxAnsErr(kBlockNotStored,
                           leafNameOf(astrBinRxFileName) + ": " + AnsiCodec::fromUnicode(m_captureError), true);
    // The close is queued after the answer, so the answer still goes out.
    m_link.AddKdxDiscAtEnd();
}

void BinaryTransfer::BinRxEnd()
{
    m_log.AddAdvLogInfo(QStringLiteral("BIN RX END (header)"));
    // A discard's stall deadline is no longer needed once its end line came.
    if (m_rxDiscard)
        m_rxStall.stop();
    bolHideNextRxCrOutputGo = false;
    bolHideNextRxCrOutputEnd = false;
    m_rxDiscard = false;
    // An end line always returns the link to line reading, whatever block state came before.
    m_link.setDataMode(dmNormal);
}

// --- the echo of an own block ---

void BinaryTransfer::BinTxStart(const QByteArray &line)
{
    // The echo's monitor state is kept separately from the receive side's, in its own flags.
    bolHideNextTxCrOutputGo = m_mbtnBin;
    m_log.AddAdvLogInfo(QStringLiteral("BIN TX GO..."));
    intBinTxIst = 0;
    bytBinTxChrCnt = 0;
    const BinHeader header = ParseBinHeader(line);
    // A missing or negative size becomes 0 and completes at once, since no echo byte will count
    // toward it.
    intBinTxMax = qMax<qint64>(header.size.value_or(0), 0);
    m_link.setDataMode(dmBinTx);
    publishTransfer({true, true, intBinTxMax});
    if (intBinTxMax == 0)
        completeTxBlock();
}

void BinaryTransfer::BinTxByte(char byte, QByteArray &display)
{
    // The echo is only counted and shown; nothing is stored or checked.
    blockByte(byte, intBinTxIst, intBinTxMax, bytBinTxChrCnt, display, &BinaryTransfer::completeTxBlock);
}

void BinaryTransfer::completeTxBlock()
{
    // As on the receive side, the CR is hidden only when the monitor is off at both the start and
    // the end.
    bolHideNextTxCrOutputEnd = !m_mbtnBin && !bolHideNextTxCrOutputGo;
    publishTransfer({false, true, intBinTxMax});
    m_link.setDataMode(dmNormal);
}

void BinaryTransfer::BinTxEnd()
{
    bolHideNextTxCrOutputGo = false;
    bolHideNextTxCrOutputEnd = false;
    m_log.AddAdvLogInfo(QStringLiteral("BIN TX END (header)"));
    m_link.setDataMode(dmNormal);
}

void BinaryTransfer::publishTransfer(const TransferStatus &status)
{
    // Only a real change is emitted, so repeated calls with the same status don't repaint the
    // displays.
    if (status == m_transfer)
        return;
    m_transfer = status;
    emit transferChanged(m_transfer);
}

void BinaryTransfer::linkEnded()
{
    // Only the running flag drops; the direction and size stay for the displays until the reset.
    if (m_transfer.running)
        publishTransfer({false, m_transfer.sending, m_transfer.total});
}

void BinaryTransfer::reset()
{
    // Before the counts go: the displays close a block still on its way with them.
    linkEnded();
    // A block cut short by the link's end is logged with its counts before they are cleared.
    if (intBinRxIst < intBinRxMax)
        m_log.AddLogError(QStringLiteral("BIN RX ended with the link: %1 of %2 bytes.").arg(intBinRxIst).arg(intBinRxMax));
    m_rxStall.stop();
    CloseCaptureFile();
    // Nothing a peer sent stays behind its session.
    for (const QString &file : std::as_const(m_receivedFiles))
        SessionFiles::deleteFileIfExists(file);
    m_receivedFiles.clear();
    m_rxFailures = 0;
    m_captureError.clear();
    m_rxSkip = false;
    m_rxCollected.clear();
    m_rxDiscard = false;
    intBinRxMax = 0;
    intBinRxIst = 0;
    intBinTxMax = 0;
    intBinTxIst = 0;
    bytBinRxChrCnt = 0;
    bytBinTxChrCnt = 0;
    bolHideNextRxCrOutputGo = false;
    bolHideNextRxCrOutputEnd = false;
    bolHideNextTxCrOutputGo = false;
    bolHideNextTxCrOutputEnd = false;
    // An empty status: not running, not sending, total 0.
    publishTransfer({});
}
