/*
 * Simulates one modem behind a transport. Bytes from the PC arrive in onReceived and go, one by
 * one and by the current mode, to a KISS exit detector, a terminal line reader or a host frame
 * reader. Terminal lines are recorded and can switch into host mode. Host frames are recorded,
 * checked for repeats in CRC mode, and executed into a HostAnswer that is cached and written
 * through the pacer. The ether and its AirLink drive the shared link state (m_link, m_calling,
 * m_sendBuffer) through linkUp, linkDown, callFailed, takeAirFrame and the deliver methods, which
 * fill AnswerQueues that the PC drains with "G" polls.
 */
#include "modem_simulator.h"

#include "air_link.h"
#include "ether.h"
#include "pty_transport.h"
#include "sim_options.h"
#include "tcp_transport.h"

#include <QElapsedTimer>
#include <QTimer>

#include <cmath>

namespace {

// The answer code of a link report ("CONNECTED to …", "DISCONNECTED fm …").
constexpr quint8 kLinkReportCode = 3;

// Milliseconds since the first call in the process; the function-local static starts the timer
// once, on first use, so all stamps share one origin.
qint64 nowMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

// The cast picks one QByteArray::number overload for qsizetype, giving decimal ASCII text.
QByteArray number(qsizetype n)
{
    return QByteArray::number(qlonglong(n));
}

} // namespace

qint64 ModemSimulator::clockMs()
{
    return nowMs();
}

// Case-insensitive: "h" or "i" count too. This picks bytes 1 and 2 of statusBytes (4 and 9 rather
// than 3 and 5).
bool SimIdentity::isLevel4() const
{
    const QByteArray letter = modelLetter.toUpper();
    return letter == "H" || letter == "I";
}

ModemSimulator::ModemSimulator(const SimIdentity &identity, Ether *ether, QObject *parent)
    : QObject(parent)
    , m_identity(identity)
    , m_ether(ether)
{
    // m_ether is a QPointer, so a destroyed Ether leaves it null and the destructor skips the
    // detach.
    if (m_ether)
        m_ether->attach(this);
    // Only setAutoSamples starts this timer; each timeout may queue one sample block.
    m_autoSamples.setInterval(kAutoSampleMs);
    connect(&m_autoSamples, &QTimer::timeout, this, &ModemSimulator::queueAutoSamples);
}

ModemSimulator::~ModemSimulator()
{
    // The link is told before this object goes away; as a QPointer, m_link is already null if the
    // link was destroyed first.
    if (m_link)
        m_link->stationGone(this);
    if (m_ether)
        m_ether->detach(this);
}

QString ModemSimulator::openPty()
{
    // On failure nothing changes and the current transport stays. setTransport runs before the
    // previous owned transport is replaced, so it is disconnected before it is destroyed.
    auto pty = std::make_unique<PtyTransport>();
    if (!pty->open())
        return {};
    const QString path = pty->slavePath();
    setTransport(pty.get());
    m_ownTransport = std::move(pty);
    return path;
}

quint16 ModemSimulator::listenTcp(quint16 port)
{
    auto tcp = std::make_unique<TcpTransport>();
    if (!tcp->listen(port))
        return 0;
    // Returns what the transport reports after listening rather than the argument.
    const quint16 bound = tcp->port();
    setTransport(tcp.get());
    m_ownTransport = std::move(tcp);
    return bound;
}

void ModemSimulator::setTransport(SimTransport *transport)
{
    // Drops every connection from the old transport to this object, so it can no longer reach
    // onReceived.
    if (m_transport)
        m_transport->disconnect(this);
    m_transport = transport;
    m_pacer.setTransport(transport);
    if (transport)
        connect(transport, &SimTransport::received, this, &ModemSimulator::onReceived);
    // Every transport change powers the modem on again, even when the transport is null.
    powerOn();
}

QString ModemSimulator::address() const
{
    return m_transport ? m_transport->address() : QString();
}

bool ModemSimulator::applyOption(const QString &name, const QString &value, QString *error)
{
    // The three actions are matched first and ignore value, except "raw", which takes it as hex
    // text: "0d0a" sends the bytes 0x0D 0x0A.
    if (name == QLatin1String("reboot")) {
        reboot();
        return true;
    }
    if (name == QLatin1String("cut")) {
        cutLink();
        return true;
    }
    if (name == QLatin1String("raw")) {
        sendRaw(QByteArray::fromHex(value.toLatin1()));
        return true;
    }
    const bool wasKiss = m_knobs.startInKiss;
    if (!ApplySimSetting(m_identity, m_knobs, name, value, error))
        return false;
    // Mode is reset only if startInKiss flipped and no line or frame has been recorded yet;
    // otherwise the new start mode waits for the next reboot or transport.
    if (m_knobs.startInKiss != wasKiss && m_terminalLines.isEmpty() && m_frames.isEmpty())
        powerOn(); // nothing happened yet: the modem starts as now configured
    return true;
}

void ModemSimulator::reboot()
{
    // The link fails before the queues are cleared, so the simulator restarts with nothing queued
    // and no unsent frames.
    if (m_link)
        m_link->fail();
    m_pacer.clear();
    m_queues.clear();
    m_sendBuffer.clear();
    m_calling = false;
    m_autoSamples.stop();
    m_autoChangeover = false;
    powerOn();
}

void ModemSimulator::cutLink()
{
    if (m_link)
        m_link->fail();
}

void ModemSimulator::sendRaw(const QByteArray &bytes)
{
    if (m_transport)
        m_transport->write(bytes);
}

void ModemSimulator::setMode(SimMode mode)
{
    // Host modes go through enterHostMode, which resets the repeat state but leaves the KISS and
    // terminal readers alone. The other modes reset both readers so half-read input is not carried
    // over.
    if (mode == SimMode::HostPlain || mode == SimMode::HostCrc) {
        enterHostMode(mode);
        return;
    }
    m_mode = mode;
    m_kiss.reset();
    m_terminal.reset();
    emit modeChanged(mode);
}

void ModemSimulator::powerOn()
{
    setMode(m_knobs.startInKiss ? SimMode::Kiss : SimMode::Terminal);
}

bool ModemSimulator::isLinked() const
{
    return m_link != nullptr;
}

bool ModemSimulator::isSendingSide() const
{
    return m_link && m_link->isSending(this);
}

void ModemSimulator::clearRecords()
{
    // Only the records are cleared; once terminalLines and frames are empty, a startInKiss change
    // in applyOption powers the modem on again.
    m_terminalLines.clear();
    m_frames.clear();
    m_badCrcFrames = 0;
    m_kissExits = 0;
    m_airSent.clear();
    m_airReceived.clear();
}

// --- receiving ---------------------------------------------------------------

void ModemSimulator::onReceived(const QByteArray &bytes)
{
    for (char c : bytes) {
        const quint8 b = quint8(c);
        // The mode is checked for each byte, so after "JHOST1\r" the rest of the same chunk
        // already goes to the host reader.
        switch (m_mode) {
        case SimMode::Kiss:
            feedKiss(b);
            break;
        case SimMode::Terminal:
            feedTerminal(b);
            break;
        case SimMode::HostPlain:
        case SimMode::HostCrc:
            feedHost(b);
            break;
        }
    }
}

void ModemSimulator::feedKiss(quint8 byte)
{
    // Each exit sequence is counted and leads back to terminal mode.
    if (!m_kiss.feed(byte))
        return;
    ++m_kissExits;
    setMode(SimMode::Terminal);
    emit kissExited();
}

void ModemSimulator::feedTerminal(quint8 byte)
{
    // The stamp is taken when the line completes, not when its first byte arrived.
    if (const auto line = m_terminal.feed(byte))
        runTerminalLine(TerminalLine{nowMs(), line->escaped, line->text});
}

void ModemSimulator::feedHost(quint8 byte)
{
    switch (m_hostReader.feed(byte)) {
    case HostFrameReader::Result::None:
        break;
    case HostFrameReader::Result::Frame:
        runHostFrame(m_hostReader.frame());
        break;
    case HostFrameReader::Result::BadCrc:
        ++m_badCrcFrames;
        // The repeat request goes through writeOut, not writeAnswer, so the drop, corrupt and
        // garbage knobs neither apply to it nor get used up.
        if (!m_knobs.silence)
            writeOut(RepeatRequestBytes());
        break;
    }
}

// --- terminal mode -----------------------------------------------------------

void ModemSimulator::runTerminalLine(const TerminalLine &line)
{
    // The line is recorded and signalled before it is read as a command, even when silentTerminal
    // is set.
    m_terminalLines.append(line);
    emit terminalLineReceived(line.text);

    const QByteArray command = line.text.trimmed().toUpper();
    if (command == "JHOST1") {
        enterHostMode(SimMode::HostPlain);
        return;
    }
    if (command == "JHOST4" || command == "JHOST5") {
        enterHostMode(SimMode::HostCrc);
        return;
    }
    // "CMSG 1" turns the connect message on and any other value turns it off. CTE keeps the
    // original case: "cte Hello World" stores "Hello World". Both settings take effect even with
    // silentTerminal set.
    if (command.startsWith("CMSG "))
        m_connectMessage = command.mid(5).trimmed() == "1";
    else if (command.startsWith("CTE "))
        m_connectText = line.text.trimmed().mid(4).trimmed();
    if (!m_knobs.silentTerminal)
        answerTerminal(command);
}

void ModemSimulator::answerTerminal(const QByteArray &command)
{
    // A TNC answers only "%V". A KDX modem answers "VER #" and, when a serial number is set, "SYS
    // SERN". Any other line gets no output.
    if (m_identity.kind == SimKind::Tnc) {
        if (command == "%V")
            writeOut("* KORTEX Firmware " + m_identity.tncFirmware + ", simulated TNC\r\n");
        return;
    }
    if (command == "VER #")
        writeOut(versionLine() + "\r\n");
    else if (command == "SYS SERN" && m_identity.serialNumber)
        writeOut("Serial number: " + *m_identity.serialNumber + "\r\n");
}

QByteArray ModemSimulator::versionLine() const
{
    // With letter L, firmware F, bios B and attributes A this gives "cmd: #0:L#1:F#2:B#3:A". A
    // truncateVerAnswer of 5 cuts it to "cmd: ", and a negative one leaves it whole.
    QByteArray line = "cmd: #0:" + m_identity.modelLetter + "#1:" + m_identity.firmware + "#2:" + m_identity.bios
                      + "#3:" + m_identity.attributes;
    if (m_knobs.truncateVerAnswer >= 0)
        line.truncate(m_knobs.truncateVerAnswer);
    return line;
}

// --- host mode ---------------------------------------------------------------

void ModemSimulator::enterHostMode(SimMode mode)
{
    // With m_reportedStatus emptied, statusNews is true for a KDX HF modem until the first "G" on
    // channel 254.
    m_mode = mode;
    m_hostReader.setCrc(mode == SimMode::HostCrc);
    m_haveLastFrame = false;
    m_lastAnswer = {};
    m_reportedStatus.clear();
    emit modeChanged(mode);
}

bool ModemSimulator::isRepeat(const HostFrameReader::Frame &frame) const
{
    // A frame counts as a repeat only in CRC host mode and only after a frame has been answered.
    // m_lastFrame changes only on new, answered frames.
    if (m_mode != SimMode::HostCrc || !m_haveLastFrame)
        return false;
    // A first frame is new unless it is the same first frame again; any other
    // frame is a repeat when its toggle did not change.
    if (frame.firstFrame())
        return m_lastFrame.firstFrame() && m_lastFrame.body == frame.body;
    return frame.toggle() == m_lastFrame.toggle();
}

void ModemSimulator::runHostFrame(const HostFrameReader::Frame &frame)
{
    // Each frame is recorded and signalled, even under silence.
    const bool repeat = isRepeat(frame);
    m_frames.append(ReceivedFrame{nowMs(), frame.channel, frame.isCommand(), frame.firstFrame(), frame.toggle(),
                                  repeat, frame.data});
    emit hostFrameReceived(frame.channel, frame.isCommand(), frame.data);
    if (m_knobs.silence)
        return;
    if (repeat) {
        // A repeat gets the cached answer again without running the command a second time, so a
        // connect or data frame takes effect once.
        writeAnswer(m_lastAnswer);
        return;
    }

    m_lastFrame = frame;
    m_haveLastFrame = true;
    const bool leaveHostMode = frame.isCommand() && frame.data.trimmed().toUpper() == "JHOST0";
    // The OK for JHOST0 is written before the mode switch, because writeAnswer chooses the CRC
    // framing from m_mode.
    m_lastAnswer = leaveHostMode ? HostAnswer::ok(frame.channel) : execute(frame);
    writeAnswer(m_lastAnswer);
    if (leaveHostMode)
        setMode(SimMode::Terminal);
}

HostAnswer ModemSimulator::execute(const HostFrameReader::Frame &frame)
{
    return frame.isCommand() ? executeCommand(frame.channel, frame.data) : executeData(frame.channel, frame.data);
}

HostAnswer ModemSimulator::executeCommand(quint8 channel, const QByteArray &command)
{
    const QByteArray upper = command.trimmed().toUpper();
    // Order matters: every command on channels 255 and 254 is handled here, so "L" there just gets
    // OK. "G" reads the general poll on 255, the status on 254, and the queued answer on any other
    // channel.
    if (channel == 255)
        return upper.startsWith('G') ? generalPoll() : HostAnswer::ok(channel);
    if (channel == 254)
        return upper.startsWith('G') ? statusAnswer(channel) : HostAnswer::ok(channel);
    if (upper.startsWith('G'))
        return m_queues.take(channel);
    if (upper == "L")
        return HostAnswer::text(channel, channel == m_identity.dataChannel() ? linkStatusLine() : "0 0 0 0 0 0");
    if (upper.startsWith('I')) {
        const QByteArray newCall = command.trimmed().mid(1).trimmed().toUpper();
        if (newCall.isEmpty())
            return HostAnswer::text(channel, m_identity.call);
        m_identity.call = newCall;
        return HostAnswer::ok(channel);
    }
    if (upper == "%W0")
        return HostAnswer::text(channel, m_knobs.scanStop ? "0" : "1");
    // "@S" on channel 251 queues one block of samples. "@S1" and "@S0" turn automatic blocks on
    // and off.
    if (channel == 251 && upper == "@S") {
        queueSamples(kSamplePeriod);
        return HostAnswer::ok(channel);
    }
    if (channel == 251 && (upper == "@S1" || upper == "@S0")) {
        setAutoSamples(upper == "@S1");
        return HostAnswer::ok(channel);
    }
    // Link commands work only on the data channel; anything else not matched above gets OK.
    if (channel == m_identity.dataChannel())
        return executeLinkCommand(channel, upper);
    return HostAnswer::ok(channel);
}

HostAnswer ModemSimulator::executeLinkCommand(quint8 channel, const QByteArray &upper)
{
    // Any command on the data channel that starts with 'C' is a connect attempt or query.
    if (upper.startsWith('C'))
        return connectCommand(channel, upper);
    if (upper == "D") {
        // With lostDisconnect set, "D" is answered OK but nothing happens. While only calling, "D"
        // gets OK and the call goes on. With neither a link nor a call it gets error code 2.
        if (m_link) {
            if (!m_knobs.lostDisconnect)
                m_link->requestDisconnect(this);
        } else if (!m_calling) {
            return HostAnswer{channel, 2, "CHANNEL NOT CONNECTED"};
        }
        return HostAnswer::ok(channel);
    }
    if (upper == "%O") {
        if (m_link)
            m_link->requestChangeover(this);
        return HostAnswer::ok(channel);
    }
    if (upper == "%C") {
        m_sendBuffer.clear();
        return HostAnswer::ok(channel);
    }
    if (upper == "#DD") {
        m_sendBuffer.clear();
        if (m_link)
            m_link->disconnectNow(this);
        return HostAnswer::ok(channel);
    }
    if (upper.startsWith("#PD")) {
        // "#PD 1" turns automatic changeover on and any other value turns it off. The link is told
        // so a waiting turn can be passed at once.
        m_autoChangeover = upper.mid(3).trimmed() == "1";
        if (m_link)
            m_link->framesQueued(); // a turn waiting for it may pass now
        return HostAnswer::ok(channel);
    }
    return HostAnswer::ok(channel);
}

HostAnswer ModemSimulator::connectCommand(quint8 channel, const QByteArray &upper)
{
    // "C CALL", "c %CALL" (KDX HF) or "cCALL" (packet radio); a path may follow.
    QByteArray target = upper.mid(1).trimmed();
    // Example: "C %ABC VIA X" gives "%ABC VIA X", then "ABC VIA X", then "ABC" after the cut at
    // the first blank.
    if (target.startsWith('%'))
        target = target.mid(1).trimmed();
    const qsizetype blank = target.indexOf(' ');
    if (blank >= 0)
        target.truncate(blank);

    // A bare "C" is a query, not a call.
    if (target.isEmpty())
        return HostAnswer::text(channel, m_link ? "CONNECTED to " + m_peerCall : QByteArray("CHANNEL NOT CONNECTED"));
    if (m_link || m_calling)
        return HostAnswer{channel, 2, "CHANNEL ALREADY CONNECTED"};

    m_calling = true;
    if (m_ether) {
        m_ether->placeCall(this, target, m_knobs.connectDelayMs);
    } else {
        // Without an ether the call fails after the delay, unless m_calling was cleared first (by
        // reboot, for one). With this object as context, the timer is dropped if the simulator is
        // destroyed.
        QTimer::singleShot(m_knobs.connectDelayMs, this, [this, target] {
            if (m_calling)
                callFailed("LINK FAILURE with", target);
        });
    }
    return HostAnswer::ok(channel);
}

HostAnswer ModemSimulator::executeData(quint8 channel, const QByteArray &data)
{
    // Data is kept only on the data channel while linked or calling; otherwise it is dropped but
    // still answered OK. Each data frame becomes one air frame.
    if (channel == m_identity.dataChannel() && (m_link || m_calling)) {
        m_sendBuffer.append(data);
        if (m_ether)
            m_ether->trace().record(AirTrace::Kind::Queued, m_identity.call, data.size());
        if (m_link)
            m_link->framesQueued();
    }
    return HostAnswer::ok(channel);
}

HostAnswer ModemSimulator::generalPoll()
{
    QByteArray news = m_queues.newsBytes();
    // Byte 255 is added to the channel list when the status changed since it was last fetched.
    if (statusNews())
        news.append(char(255));
    return HostAnswer::text(255, news);
}

HostAnswer ModemSimulator::statusAnswer(quint8 channel)
{
    // Remembering what was fetched makes statusNews false until the status changes.
    m_reportedStatus = statusBytes();
    return HostAnswer{channel, 7, m_reportedStatus};
}

bool ModemSimulator::statusNews() const
{
    return m_identity.kind == SimKind::KdxHf && statusBytes() != m_reportedStatus;
}

QByteArray ModemSimulator::statusBytes() const
{
    // Mode 2 is VARNIK ARQ, 0 standby; states: 1 request, 2 traffic, 3 idle.
    int mode = 0, direction = 0, state = 3;
    if (m_link) {
        mode = 2;
        direction = isSendingSide() ? 1 : 0;
        state = 2;
    } else if (m_calling) {
        mode = 2;
        direction = 1;
        state = 1;
    }
    // Each knob overrides its field, masked to 3, 1 and 3 bits. Linked and sending gives
    // 0x80|0x20|0x08|0x02 = 0xAA; idle gives 0x83.
    mode = m_knobs.statusMode.value_or(mode) & 7;
    direction = m_knobs.statusDirection.value_or(direction) & 1;
    state = m_knobs.statusState.value_or(state) & 7;

    QByteArray bytes(4, '\0');
    bytes[0] = char(0x80 | (mode << 4) | (direction << 3) | state);
    bytes[1] = char(m_identity.isLevel4() ? 4 : 3);
    bytes[2] = char(m_identity.isLevel4() ? 9 : 5);
    // The offset knob is cut to a signed byte.
    bytes[3] = char(qint8(m_knobs.frequencyOffset));
    return bytes;
}

QByteArray ModemSimulator::linkStatusLine() const
{
    const int limit = m_identity.frameLimit();
    // With a frame limit of 8 and freeFrames 3, unsent is 5. A negative freeFrames uses the real
    // buffer size, capped at the limit.
    const int unsent = m_knobs.freeFrames >= 0 ? qMax(0, limit - m_knobs.freeFrames)
                                               : qMin(int(m_sendBuffer.size()), limit);
    const int linkState = m_link ? 4 : (m_calling ? 1 : 0);
    const auto channel = quint8(m_identity.dataChannel());
    // Link reports not yet fetched come first, the rest of what waits second,
    // as a host-mode modem counts them.
    const int reports = m_queues.pendingOfCode(channel, kLinkReportCode);
    // With 1 report among 3 pending answers, 2 unsent frames, repeats 0 and a link, the line reads
    // "1 2 2 0 0 4".
    return number(reports) + ' ' + number(m_queues.pending(channel) - reports) + ' ' + number(unsent) + " 0 "
           + number(m_knobs.repeats) + ' ' + number(linkState);
}

void ModemSimulator::queueSamples(double period)
{
    // 1024 samples of a tone, 16-bit signed, low byte first.
    QByteArray samples;
    samples.reserve(2048);
    for (int i = 0; i < 1024; ++i) {
        // Amplitude 8000: with period 32, sample 8 is 8000 (0x1F40), stored as 0x40 0x1F.
        const auto value = qint16(std::lround(8000.0 * std::sin(2.0 * M_PI * i / period)));
        samples.append(char(value & 0xFF));
        samples.append(char((value >> 8) & 0xFF));
    }
    // Code 7 on channel 251, split into answers no longer than maxData allows in the current
    // framing.
    m_queues.appendData(251, 7, samples, HostAnswer::maxData(m_mode == SimMode::HostCrc));
}

// "@S1": a block of samples whenever the last one was fetched, its tone
// sweeping from block to block so a display moves; "@S0" ends it.
void ModemSimulator::setAutoSamples(bool on)
{
    if (!on) {
        m_autoSamples.stop();
        return;
    }
    // A second "@S1" while running does not restart the sweep. The first block is queued at once,
    // then every timeout checks again.
    if (m_autoSamples.isActive())
        return;
    m_autoSampleBlock = 0;
    m_autoSamples.start();
    queueAutoSamples();
}

void ModemSimulator::queueAutoSamples()
{
    // The timer stops itself once the modem leaves host mode.
    if (m_mode != SimMode::HostPlain && m_mode != SimMode::HostCrc) {
        m_autoSamples.stop();
        return;
    }
    // A new block is queued only after the previous one was fetched completely.
    if (m_queues.pending(251) > 0)
        return;
    constexpr int kSweepSteps = 16;
    // Step runs 0..31 and position goes 0..15, then 16 down to 1, so the period sweeps up and down
    // between 16 and 48 samples.
    const int step = m_autoSampleBlock++ % (2 * kSweepSteps);
    const int position = step < kSweepSteps ? step : 2 * kSweepSteps - step;
    queueSamples(kSamplePeriod / 2 + position * kSamplePeriod / kSweepSteps);
}

void ModemSimulator::writeAnswer(const HostAnswer &answer)
{
    // Each knob is used once. A dropped answer is still cached, so the next repeat frame gets it;
    // corrupt and garbage stay set for the following answer.
    if (m_knobs.dropNextAnswer) {
        m_knobs.dropNextAnswer = false;
        return;
    }
    const bool crc = m_mode == SimMode::HostCrc;
    QByteArray bytes = EncodeHostAnswer(answer, crc, crc && m_knobs.corruptNextCrc);
    // The flag is cleared even in plain mode, where it had no effect.
    m_knobs.corruptNextCrc = false;
    if (!m_knobs.garbageBeforeNextAnswer.isEmpty()) {
        bytes.prepend(m_knobs.garbageBeforeNextAnswer);
        m_knobs.garbageBeforeNextAnswer.clear();
    }
    writeOut(bytes);
}

void ModemSimulator::writeOut(const QByteArray &bytes)
{
    // The pacer is reseeded only on the first write or when the seed knob changes, so its chunk
    // sequence continues across writes; chunking settings are applied to every write.
    if (!m_seedApplied || m_appliedSeed != m_knobs.chunkSeed) {
        m_appliedSeed = m_knobs.chunkSeed;
        m_seedApplied = true;
        m_pacer.reseed(m_knobs.chunkSeed);
    }
    m_pacer.setChunking(m_knobs.chunking, m_knobs.chunkGapMs);
    m_pacer.write(bytes);
}

// --- the ether ---------------------------------------------------------------

bool ModemSimulator::acceptsCalls() const
{
    // Calls are accepted only in host mode with no link and no call in progress.
    return (m_mode == SimMode::HostPlain || m_mode == SimMode::HostCrc) && !m_link && !m_calling;
}

QByteArray ModemSimulator::connectTextForCallers() const
{
    const bool terminal = m_mode == SimMode::Terminal || m_mode == SimMode::Kiss;
    // Empty unless a KDX HF modem is in terminal or KISS mode with "CMSG 1"; then it returns the
    // stored CTE text, which may itself be empty.
    return terminal && m_identity.kind == SimKind::KdxHf && m_connectMessage ? m_connectText : QByteArray();
}

void ModemSimulator::connectTextCall(const QByteArray &calledCall, const QByteArray &text)
{
    // The caller gets a whole short call queued at once (connected report, own call echo on KDX
    // HF, the text, disconnected report) without m_link ever being set.
    m_calling = false;
    m_sendBuffer.clear();
    queueLinkReport("CONNECTED to " + calledCall);
    if (m_identity.kind == SimKind::KdxHf)
        deliverEcho(m_identity.call + '\r');
    deliverData(text + '\r');
    queueLinkReport("DISCONNECTED fm " + calledCall);
}

void ModemSimulator::linkUp(AirLink *link, const QByteArray &peerCall, bool caller)
{
    m_link = link;
    m_peerCall = peerCall;
    m_calling = false;
    // The report is queued before linkChanged, so a slot reacting to the signal already finds it
    // pending.
    queueLinkReport("CONNECTED to " + peerCall);
    // The KDX modem in HF mode starts an outgoing link by sending its own call
    // line, which the caller sees only in the echo.
    if (caller && m_identity.kind == SimKind::KdxHf)
        deliverEcho(m_identity.call + '\r');
    emit linkChanged(true);
}

void ModemSimulator::linkDown(const QByteArray &reportWord)
{
    m_link = nullptr;
    m_sendBuffer.clear();
    // The peer call is used before it is cleared: "DISCONNECTED fm" and "ABC" give "DISCONNECTED
    // fm ABC".
    queueLinkReport(reportWord + ' ' + m_peerCall);
    m_peerCall.clear();
    emit linkChanged(false);
}

void ModemSimulator::callFailed(const QByteArray &reportWord, const QByteArray &calledCall)
{
    m_calling = false;
    m_sendBuffer.clear();
    queueLinkReport(reportWord + ' ' + calledCall);
}

void ModemSimulator::queueLinkReport(const QByteArray &text)
{
    const int channel = m_identity.dataChannel();
    // On data channel 4 this queues "(4) CONNECTED to ABC" under code 3, which linkStatusLine
    // counts as a link report.
    m_queues.append(quint8(channel), kLinkReportCode, '(' + number(channel) + ") " + text);
}

QByteArray ModemSimulator::takeAirFrame()
{
    // Frames leave first in, first out; an empty result means none is waiting. m_airSent joins
    // them with no separator.
    if (m_sendBuffer.isEmpty())
        return {};
    const QByteArray frame = m_sendBuffer.takeFirst();
    m_airSent.append(frame);
    return frame;
}

void ModemSimulator::deliverData(const QByteArray &data)
{
    m_airReceived.append(data);
    // Arriving data is queued under code 7 and echo lines under code 8, both split by the current
    // framing's maxData.
    m_queues.appendData(quint8(m_identity.dataChannel()), 7, data, HostAnswer::maxData(m_mode == SimMode::HostCrc));
}

void ModemSimulator::deliverEcho(const QByteArray &data)
{
    m_queues.appendData(quint8(m_identity.dataChannel()), 8, data, HostAnswer::maxData(m_mode == SimMode::HostCrc));
}

void ModemSimulator::deliverMonitor(const QByteArray &header, const QByteArray &data)
{
    // Monitor output goes to channel 0: a header alone under code 4, or a header under code 5
    // followed by its data under code 6.
    if (data.isEmpty()) {
        m_queues.append(0, 4, header);
        return;
    }
    m_queues.append(0, 5, header);
    m_queues.append(0, 6, data);
}
