/*
 * Keeps the host-mode command and data queues that the rest of the program appends to, and hands
 * one item at a time to the link's frame writer when the poll machine asks. Appenders check each
 * item against one frame, then tell the link something was queued and refresh the status. A data
 * item on the placeholder channel is moved, when taken, to the end of the command queue, so a
 * changeover or disconnect goes out only after the data queued before it. Side state tracks queued
 * radio-port items, initialisation commands still to write, a waiting changeover and written bytes
 * kept for a monitor-derived echo.
 */
#include "send_queues.h"

#include "ansi_codec.h"
#include "hex_forms.h"
#include "host_mode_framer.h"
#include "link_receiver.h"
#include "clock.h"
#include "host_mode_data.h"
#include "kdx_status.h"
#include "modem_kinds.h"
#include "send_queue_link.h"
#include "program_log.h"

namespace {

// The largest payload one frame carries; every queued item stays within it, so each item is
// written as exactly one frame.
constexpr int kMaxItem = HostModeFramer::kMaxFrameData;

QByteArray hexByte(quint8 value)
{
    // One byte through the same hex form as the data, giving its two hex digits.
    return AnsiToHexStr(QByteArray(1, static_cast<char>(value)));
}

// Maps each queued item to its viewer line, keeping queue order.
template <typename Item>
QList<QByteArray> linesOf(const QList<Item> &items, QByteArray (*format)(const Item &))
{
    QList<QByteArray> lines;
    lines.reserve(items.size());
    for (const Item &item : items)
        lines.append(format(item));
    return lines;
}

} // namespace

void SetBitInByte(quint8 &value, int bit)
{
    // Only ORs the bit in and never clears one: setting bit 0 and then bit 1 on a zero byte gives
    // 0x03.
    value = static_cast<quint8>(value | (1u << bit));
}

SendQueues::SendQueues(SendQueueLink &link)
    : m_link(link)
{
}

quint8 SendQueues::dataChannel() const
{
    return m_link.dataChannel();
}

bool SendQueues::KdxHfConnected() const
{
    return m_link.receiver().sessionFacts().linkUp;
}

// True up to kMaxItem bytes; a longer item is logged with its size and channel and nothing is
// queued for it.
bool SendQueues::fitsOneFrame(quint8 channel, const QByteArray &bytes)
{
    if (bytes.size() <= kMaxItem)
        return true;
    m_link.log().AddLogError(QStringLiteral("Send queue: %1 bytes for channel %2 refused, a frame holds at most %3.")
                                 .arg(bytes.size())
                                 .arg(channel)
                                 .arg(kMaxItem));
    return false;
}

void SendQueues::AddKdxCmd(quint8 channel, const QByteArray &command, bool echo, bool showAnswer)
{
    // An empty command is dropped without a log entry; an over-long one is logged by fitsOneFrame;
    // neither reaches the queue or wakes the writer.
    if (command.isEmpty() || !fitsOneFrame(channel, command))
        return;
    // Flags start at zero and get bit 0 for echo and bit 1 for showing the answer, so both
    // together give 0x03.
    TxCommandItem item{0, channel, command};
    if (echo)
        SetBitInByte(item.flags, TxCommandItem::kEchoBit);
    if (showAnswer)
        SetBitInByte(item.flags, TxCommandItem::kShowAnswerBit);
    m_strlTxCmd.append(std::move(item));
    m_link.queuedForModem();
    m_link.UpdateStatus();
}

void SendQueues::AddKdxData(quint8 channel, const QByteArray &data)
{
    if (data.isEmpty())
        return;
    // A data-channel item of 2*kMaxItem+1 bytes becomes three queue items, the last holding one
    // byte.
    if (channel == dataChannel()) {
        // The peer reads a stream of lines, so frame-sized pieces carry the same bytes.
        for (qsizetype at = 0; at < data.size(); at += kMaxItem)
            m_strlTxData.append(TxDataItem{channel, data.mid(at, kMaxItem)});
    } else {
        if (!fitsOneFrame(channel, data))
            return;
        m_strlTxData.append(TxDataItem{channel, data});
        // Only radio-port items are counted, so radioPortItems matches that channel's share of the
        // data queue until items are taken or cleared.
        if (channel == HostChannel::kRadioPort)
            ++intCntTrxChnDat;
    }
    m_link.queuedForModem();
    m_link.UpdateStatus();
}

void SendQueues::AddKdxStr(const QByteArray &text)
{
    // The CR-ended line goes through AddKdxData, so an over-long line is split like any other
    // data-channel data.
    AddKdxData(dataChannel(), text + '\r');
}

void SendQueues::AddKdxConnectedData(const QByteArray &data)
{
    // While the link is down the data is dropped, not kept for later.
    if (KdxHfConnected())
        AddKdxData(dataChannel(), data);
}

void SendQueues::AddKdxConnectedStr(const QByteArray &text)
{
    if (KdxHfConnected())
        AddKdxStr(text);
}

void SendQueues::AddKdxChov()
{
    // Kinds without changeover ignore the request and leave the waiting mark as it is.
    if (!m_link.kind().changeover)
        return;
    // Only while this station sends is "%O" queued behind the data; otherwise just the waiting
    // mark is set and nothing is queued.
    if (m_link.thisStationSends()) {
        AddKdxData(HostChannel::kDataPlaceholder, "%O");
        bolSavKdxChov = false;
    } else {
        bolSavKdxChov = true;
    }
}

void SendQueues::AddKdxDiscAtEnd()
{
    // The placeholder channel keeps the disconnect behind the data already queued.
    AddKdxData(HostChannel::kDataPlaceholder, "D");
}

// Unsent data and its radio-port count go first; the kind's commands are then appended behind any
// commands already queued, without echo or answer, and the receiver learns the data was dropped.
void SendQueues::queueDisconnect(const QList<QByteArray> &commands)
{
    ClearData();
    for (const QByteArray &command : commands)
        AddKdxCmd(dataChannel(), command, false, false);
    m_link.receiver().unsentDataDropped();
    m_link.UpdateStatus();
}

void SendQueues::AddKdxDiscNow()
{
    queueDisconnect(m_link.kind().disconnectNow);
}

void SendQueues::AddKdxDiscHard()
{
    queueDisconnect(m_link.kind().disconnectHard);
}

void SendQueues::AddAdwReadCmd()
{
    // The audio commands are queued only while the samples are read and the modem can give them;
    // otherwise the call does nothing.
    if (m_link.audioSamplesOn())
        AddKdxCmd(HostChannel::kAudio, "@S", false, false);
}

void SendQueues::AddAdwAutoOnCmd()
{
    if (m_link.audioSamplesOn())
        AddKdxCmd(HostChannel::kAudio, "@S1", false, false);
}

void SendQueues::AddAdwAutoOffCmd()
{
    if (m_link.audioSamplesOn())
        AddKdxCmd(HostChannel::kAudio, "@S0", false, false);
}

void SendQueues::SetSnlMyCall(const QByteArray &call)
{
    // The call is set twice, on the command channel and on the data channel, and both commands are
    // echoed.
    AddKdxCmd(HostChannel::kCommand, "I" + call, true, false);
    AddKdxCmd(dataChannel(), "I" + call, true, false);
}

void SendQueues::OutPrgDbgInfo(const QString &text)
{
    // Nothing is shown unless program answers are on; the stamp carries milliseconds.
    if (!m_link.bolPrgAnsOn())
        return;
    const QString stamp = m_link.clock().now().toString(QStringLiteral("hh:mm:ss:zzz"));
    m_link.AddKdxTerminalText(QStringLiteral("(%1) %2\r").arg(stamp, text), LineKind::ProgramNote);
}

void SendQueues::countInitialisationCommand()
{
    // Counting happens only while an initialisation runs with commands left; at zero it ends, is
    // logged and the status refreshed.
    if (!bolIniHost || intCntIniCmd < 1)
        return;
    if (--intCntIniCmd == 0) {
        bolIniHost = false;
        m_link.log().AddLogInfo(QStringLiteral("Initialization completed."));
        m_link.UpdateStatus();
    }
}

bool SendQueues::SendNextCommand()
{
    if (m_strlTxCmd.isEmpty())
        return false;
    // The item leaves the queue before it is written, so a refused command is dropped, not
    // retried.
    const TxCommandItem item = m_strlTxCmd.takeFirst();
    const bool fromPlaceholder = item.channel == HostChannel::kDataPlaceholder;
    // A placeholder command takes the data channel current at send time, not the one at queue
    // time.
    const quint8 channel = fromPlaceholder ? dataChannel() : item.channel;
    const bool written = m_link.writeQueuedFrame(channel, true, item.command, fromPlaceholder);
    // Counted for each taken command, written or not, so a refused command cannot hold the
    // initialisation open.
    countInitialisationCommand();
    if (written) {
        // The echo needs both the item's echo bit and echoes not being hidden.
        if (item.echo() && !bolHideKdxAns)
            m_link.AddKdxTerminalText(AnsiCodec::toUnicode(item.command + '\r'), LineKind::Normal);
        // Only a written command has an answer to show.
        m_link.setWinCmdAns(item.showAnswer());
    }
    m_link.UpdateStatus();
    return written;
}

bool SendQueues::SendNextData()
{
    if (m_strlTxData.isEmpty())
        return false;
    // Taken before writing, as with commands: a refused item is lost.
    const TxDataItem item = m_strlTxData.takeFirst();
    bool written = false;
    if (item.channel == HostChannel::kDataPlaceholder) {
        // The placeholder's bytes join the end of the command queue, behind commands already
        // waiting; no frame is written here, so the call returns false.
        AddKdxCmd(HostChannel::kDataPlaceholder, item.data, false, false);
    } else {
        written = m_link.writeQueuedFrame(item.channel, false, item.data, false);
        // Only written data-channel bytes are reported to the receiver and, for kinds whose echo
        // comes from the monitor, kept for takeUnechoedData.
        if (written && item.channel == dataChannel()) {
            m_link.receiver().dataWritten(item.data.size());
            if (m_link.kind().echoFromMonitor)
                keepForEcho(item.data);
        }
        if (item.channel == HostChannel::kRadioPort) {
            if (written)
                m_link.OutDebugTrxTxData(item.data);
            // The item has left the queue whether written or not, so the count drops either way;
            // the guard keeps it at zero after a ClearData or forgetRadioPortItems.
            if (intCntTrxChnDat > 0)
                --intCntTrxChnDat;
        }
    }
    m_link.UpdateStatus();
    return written;
}

void SendQueues::ClearData()
{
    m_strlTxData.clear();
    intCntTrxChnDat = 0;
}

QByteArray SendQueues::commandLine(const TxCommandItem &item)
{
    // Flags and channel as hex, then the raw command: flags 0x01, channel 0 and "MN" give
    // "0100MN".
    return hexByte(item.flags) + hexByte(item.channel) + item.command;
}

QByteArray SendQueues::dataLine(const TxDataItem &item)
{
    // Unlike commandLine, the data bytes themselves are also written as hex.
    return hexByte(item.channel) + AnsiToHexStr(item.data);
}

QList<QByteArray> SendQueues::commandLines() const
{
    return linesOf(m_strlTxCmd, &SendQueues::commandLine);
}

QList<QByteArray> SendQueues::dataLines() const
{
    return linesOf(m_strlTxData, &SendQueues::dataLine);
}

QByteArray SendQueues::takeUnechoedData(qsizetype length)
{
    // left() caps at what is kept and only those bytes are removed, so a length past the end
    // empties the buffer without error.
    const QByteArray bytes = astrSimEchoData.left(length);
    astrSimEchoData.remove(0, bytes.size());
    return bytes;
}
