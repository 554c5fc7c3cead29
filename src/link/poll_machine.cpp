/*
 * Runs host mode through the PollLink the modem link provides. The single-shot poll timer calls
 * onTick, which runs one step, and step switches on m_actState. Each state writes at most one
 * frame through the link and goes to psWaitAnswer; waitAnswer then moves on to m_nextState once
 * the link reports a whole answer. The link's watchdog timer drives timWatchdogTimer, which either
 * repeats the last frame or marks the modem lost, and the next step then stops. InitialKdxHostmode
 * enters host mode and starts the ticks; psStop hands the terminal de-initialisation to
 * m_stopSequence.
 */
#include "poll_machine.h"

#include "ansi_codec.h"
#include "gpoll_channels.h"
#include "host_mode_data.h"
#include "link_receiver.h"
#include "modem_kinds.h"
#include "send_queues.h"
#include "program_log.h"
#include "settings_snapshot.h"
#include "task_waits.h"

#include <utility>

namespace {

// These are the pauses of InitialKdxHostmode: 1 s between closing and reopening the serial port,
// 250 ms after the reopen and 100 ms before the entry line.
constexpr int kReopenPauseMs = 1000;
constexpr int kAfterReopenMs = 250;
constexpr int kBeforeEntryMs = 100;
// stopHostMode writes this ESC + CR pair twice as raw bytes after JHOST0.
constexpr QByteArrayView kEscCr = "\x1b\r";

// A setting's numeric value as decimal text, ready to append to a command; for example 40 becomes
// "40".
QByteArray number(const SettingsSnapshot &settings, SettingId id)
{
    return QByteArray::number(settings.number(id));
}

// The five setting ids a modem kind uses for its packet-radio commands, copied from ModemKind in
// queuePacketRadioInitialisation.
struct PacketRadioSettings
{
    SettingId mode;
    SettingId txd;
    SettingId levelXA;
    SettingId levelXR;
    SettingId levelXF;
};

// The level command of a packet-radio mode: by the mode's item index.
QByteArray levelCommand(const SettingsSnapshot &settings, const PacketRadioSettings &ids)
{
    // For example, mode index 2 with an XR level of 40 yields "%XR 40". Any index outside 0 to 5
    // yields an empty command.
    switch (settings.number(ids.mode)) {
    case 0:
    case 3:
        return "%XA " + number(settings, ids.levelXA);
    case 1:
    case 2:
        return "%XR " + number(settings, ids.levelXR);
    case 4:
    case 5:
        return "%XF " + number(settings, ids.levelXF);
    default:
        return {};
    }
}

} // namespace

// The poll timer is single-shot so that onTick can re-arm it after each step with the pace
// FastPoll chose.
PollMachine::PollMachine(PollLink &link, QObject *parent)
    : QObject(parent)
    , m_link(link)
{
    m_pollTimer.setSingleShot(true);
    connect(&m_pollTimer, &QTimer::timeout, this, &PollMachine::onTick);
    connect(&m_link.watchdogTimer(), &QTimer::timeout, this, [this] {
        // A watchdog failure is logged here and goes no further into the event loop.
        try {
            timWatchdogTimer();
        } catch (...) {
            m_link.log().AddLogError(QStringLiteral("Host-mode watchdog failed: %1")
                                         .arg(describeException(std::current_exception())));
        }
    });
}

PollMachine::~PollMachine() = default;

void PollMachine::logInfo(const QString &text)
{
    m_link.log().AddLogInfo(text);
}

// --- the tick -------------------------------------------------------------------

bool PollMachine::FastPoll() const
{
    // A session that waits (on a slow internet server, on the peer's turn
    // on the air) has nothing to read or write: it waits at the slow tick.
    return (m_link.modemHasNews() || somethingToWrite() || frameJustCarried()) && !m_fastPollSuspended;
}

bool PollMachine::frameJustCarried() const
{
    // This is false until the first frame or news starts m_lastFrame. A frame 1500 ms ago counts;
    // one 2500 ms ago does not.
    return m_lastFrame.isValid() && !m_lastFrame.hasExpired(kFastAfterFrameMs);
}

bool PollMachine::somethingToWrite() const
{
    const SendQueues &queues = m_link.queues();
    // Queued commands and radio-port items are always worth a fast tick; data are worth one only
    // under the room rule below.
    if (queues.commandCount() > 0 || queues.radioPortItems() > 0)
        return true;
    // A full modem takes nothing until the air has carried some of it: its
    // echo is news, and the link status then tells the room.
    return queues.dataCount() > 0 && (m_link.freeDataPackets() > 0 || m_roomUnknown);
}

void PollMachine::sendingQueued()
{
    // Only a slow tick is cut short. For example, with 150 ms left and a 10 ms fast tick, the
    // timer restarts at 10 ms; with 8 ms left it is left alone.
    if (!m_polling || !m_pollTimer.isActive() || m_pollTimer.remainingTime() <= m_fastTickMs)
        return;
    if (FastPoll())
        m_pollTimer.start(m_fastTickMs);
}

void PollMachine::startPolling()
{
    m_link.log().AddAdvLogInfo(QStringLiteral("TPollHostmode - Thread CREATE!"));
    m_polling = true;
    m_fastPollSuspended = false;
    // The first tick is always slow; onTick picks the pace from then on.
    m_pollTimer.start(m_slowTickMs);
}

void PollMachine::stopPolling()
{
    // The timer stops even when polling was never started; the log line comes only on a real
    // transition.
    m_pollTimer.stop();
    if (!m_polling)
        return;
    m_polling = false;
    m_link.log().AddAdvLogInfo(QStringLiteral("TPollHostmode - Thread TERMINATE!"));
}

void PollMachine::onTick()
{
    hmDoPollHostmode();
    // What the modem reports is mostly the peer's data: its answer to them
    // is near.
    if (m_link.modemHasNews())
        m_lastFrame.start();
    // The timer is re-armed only while polling runs, so a step that stopped polling, as
    // stopHostMode does, ends the ticks.
    if (m_polling)
        m_pollTimer.start(FastPoll() ? m_fastTickMs : m_slowTickMs);
}

void PollMachine::hmDoPollHostmode()
{
    // m_stepRunning keeps a tick that comes while a step is still under way from starting a second
    // one.
    if (!m_pollSwitch || m_stepRunning)
        return;
    m_stepRunning = true;
    try {
        step();
    } catch (...) {
        // One failed step must not end polling: the next tick goes on from
        // the state as it stands, and the watchdog covers a lost answer.
        m_link.log().AddLogError(
            QStringLiteral("Poll step failed: %1").arg(describeException(std::current_exception())));
    }
    m_stepRunning = false;
}

void PollMachine::step()
{
    // A waiting changeover is queued as a command before any state runs.
    if (m_link.queues().changeoverWaiting())
        m_link.queues().AddKdxChov();
    // A lost modem overrides whatever state was current and leads straight to the stop.
    if (m_kdxConLost)
        m_actState = psStop;
    const quint8 state = m_actState;
    emit stepExecuted(state);
    switch (state) {
    case psDeinit:
        deinitialise();
        break;
    case psStop:
        stopHostMode();
        break;
    case psNextCommand:
        nextCommand();
        break;
    case psNextData:
        nextData();
        break;
    case psRepeat:
        m_link.RepeatLastFrame();
        m_actState = psWaitAnswer;
        break;
    case psGeneralPoll:
        generalPoll();
        break;
    case psChannelPoll:
        channelPoll();
        break;
    case psLinkStatus:
        linkStatus();
        break;
    case psEndOfRound:
        m_actState = psNextCommand;
        break;
    case psWaitAnswer:
        waitAnswer();
        break;
    default:
        // 0 is the state before host mode starts, and stopHostMode sets 0 as the next state.
        break; // 0 and 8 do nothing
    }
}

// A written frame waits for its answer; without one there is nothing to wait
// for, so the machine goes on at once.
void PollMachine::proceed(bool frameWritten, quint8 next)
{
    // For example, generalPoll with a frame written sets the next state to 7 and the current one
    // to 11. If the write failed, the current state becomes 7 at once.
    m_nextState = next;
    m_actState = frameWritten ? quint8(psWaitAnswer) : next;
}

// --- the states ---------------------------------------------------------------

void PollMachine::deinitialise()
{
    // The disconnect is only asked for here. linkEndPending then watches for its result while
    // nextCommand keeps the machine polling.
    if (m_link.receiver().sessionFacts().linkUp) {
        // Left up, the link would hold the peer for minutes, and this
        // modem's next start would find it still there.
        logInfo(QStringLiteral("Disconnecting before the stop..."));
        m_link.queues().AddKdxDiscNow();
        m_linkEnd = LinkEnd::Asked;
        m_linkEndTime.start();
    } else {
        m_linkEnd = LinkEnd::None;
    }
    emit deinitialisationStarted();
    const QString name = AnsiCodec::toUnicode(m_link.deviceData().astrModemTyp);
    logInfo(m_link.deviceData().bolCrcHost ? QStringLiteral("Deinitialize %1 CRC Hostmode parameters...").arg(name)
                                         : QStringLiteral("Deinitialize %1 Hostmode parameters...").arg(name));
    // m_deiniRun makes nextCommand go to psStop once these commands and the queued data are out
    // and the link's end is settled.
    m_link.AddKdxCmd(HostChannel::kCommand, "MN", true, false);
    if (m_link.bolReadAdw())
        m_link.AddKdxCmd(HostChannel::kCommand, "@F0", true, false);
    m_deiniRun = true;
    m_forceDeini = false;
    m_actState = psNextCommand;
}

void PollMachine::stopHostMode()
{
    // The watchdog is stopped both before and after JHOST0, because the link restarts it with each
    // frame written and no answer is awaited any more.
    m_link.StopWatchdog();
    m_stepRunning = false;
    stopPolling();
    m_link.forgetModemNews();
    m_link.SendHostmodeFrame(HostChannel::kCommand, true, "JHOST0");
    m_link.StopWatchdog();
    m_link.SendComLan(kEscCr.toByteArray());
    m_link.SendComLan(kEscCr.toByteArray());
    m_nextState = 0;
    // The de-initialisation runs as a task of its own; its error is only logged.
    m_stopSequence.start([this](StopToken stop) { return m_link.DeinitialKdxTerminal(std::move(stop)); },
                         [this](std::exception_ptr error) {
                             if (error)
                                 m_link.log().AddLogError(
                                     QStringLiteral("Deinitialization failed: %1").arg(describeException(error)));
                         });
}

void PollMachine::nextCommand()
{
    SendQueues &queues = m_link.queues();
    // This is emitted on every step that runs nextCommand while STOP is pending.
    if (m_forceDeini)
        emit scanAndAudioSwitchedOff();
    if (queues.commandCount() > 0) {
        // Only one command is written per step. The machine stays in psNextCommand until the
        // command queue is empty and then goes to the data.
        const bool written = queues.SendNextCommand();
        if (written)
            m_lastFrame.start();
        proceed(written, queues.commandCount() > 0 ? psNextCommand : psNextData);
        return;
    }
    // psDeinit clears m_forceDeini, so the de-initialisation is queued only once.
    if (m_forceDeini)
        m_actState = psDeinit;
    else if (m_deiniRun)
        m_actState = queues.dataCount() > 0 || linkEndPending() ? psNextData : psStop;
    else
        m_actState = psNextData;
}

bool PollMachine::linkEndPending()
{
    // The stages go None, Asked, Hard, Done. For example, if the link is still up 5000 ms after
    // the request, a hard disconnect is queued; if it is still up 2000 ms after that, the stop
    // goes ahead anyway.
    if (m_linkEnd == LinkEnd::None || m_linkEnd == LinkEnd::Done)
        return false;
    if (!m_link.receiver().sessionFacts().linkUp) {
        m_linkEnd = LinkEnd::Done;
        return false;
    }
    if (m_linkEnd == LinkEnd::Asked && m_linkEndTime.hasExpired(kLinkEndWaitMs)) {
        logInfo(QStringLiteral("No disconnect report: the link is ended hard."));
        m_link.queues().AddKdxDiscHard();
        m_linkEnd = LinkEnd::Hard;
        m_linkEndTime.start();
    } else if (m_linkEnd == LinkEnd::Hard && m_linkEndTime.hasExpired(kLinkEndHardWaitMs)) {
        m_link.log().AddLogError(QStringLiteral("The modem did not report the end of the link: stopped all the same."));
        m_linkEnd = LinkEnd::Done;
        return false;
    }
    return true; // the polls bring the link's end
}

void PollMachine::nextData()
{
    SendQueues &queues = m_link.queues();
    if (queues.dataCount() == 0) {
        // An empty queue sets the room to 0 by the program, not by the modem, so m_roomUnknown
        // marks it until the next link-status answer.
        m_link.setFreeDataPackets(0);
        m_roomUnknown = true;
        queues.forgetRadioPortItems();
    }
    // With no room and no radio-port items, the round goes on to the general poll without writing.
    if (m_link.freeDataPackets() == 0 && queues.radioPortItems() < 1) {
        m_actState = psGeneralPoll;
        return;
    }
    const bool written = queues.SendNextData();
    if (written)
        m_lastFrame.start();
    const quint8 free = m_link.freeDataPackets();
    if (written && free > 0)
        m_link.setFreeDataPackets(free - 1); // only a written frame spends a packet
    proceed(written, m_link.freeDataPackets() > 0 || queues.radioPortItems() >= 1 ? psNextData : psGeneralPoll);
}

void PollMachine::generalPoll()
{
    // The general poll is sent as a command frame "G" on the general-poll channel, and the channel
    // polls follow.
    const bool written = m_link.SendHostmodeFrame(HostChannel::kGeneralPoll, true, "G");
    proceed(written, psChannelPoll);
}

void PollMachine::channelPoll()
{
    const quint8 channel = m_link.GetNextGpollChn();
    if (channel == kNoGpollChannel) {
        m_actState = psLinkStatus;
        return;
    }
    m_link.log().AddHmLogMainInfoPrg(QStringLiteral("G-poll now on chn %1...").arg(channel));
    // The status channel is polled with "G3", every other channel with "G".
    const bool written =
        m_link.SendHostmodeFrame(channel, true, channel == HostChannel::kStatus ? QByteArray("G3") : QByteArray("G"));
    m_link.UpdateChnGpollRetry(channel, false);
    proceed(written, m_link.GetNextGpollChn() != kNoGpollChannel ? psChannelPoll : psLinkStatus);
}

void PollMachine::linkStatus()
{
    // While de-initialising, queued data wait for free packets, and only a
    // link-status answer renews them: ask for it until the data are out.
    const bool dataWaiting = m_deiniRun && m_link.queues().dataCount() > 0
        && m_link.freeDataPackets() == 0;
    // At start m_idleStatusPolls is 10, so the first ten link-status steps ask even while idle.
    // After that they ask only while a session runs or de-initialisation data wait for room.
    if (sessionIdle() && m_idleStatusPolls < 1 && !dataWaiting) {
        m_actState = psEndOfRound;
        return;
    }
    // The link is told to expect the status before the frame goes out, so that the answer is read
    // as the link status.
    m_link.expectLinkStatus();
    const bool written = m_link.SendHostmodeFrame(m_link.deviceData().bytDatChn, true, "L");
    m_linkStatusAsked = written;
    if (m_idleStatusPolls > 0)
        --m_idleStatusPolls;
    proceed(written, psEndOfRound);
}

void PollMachine::waitAnswer()
{
    // Without a whole answer the state stays put, and each tick checks again until the watchdog
    // steps in.
    if (!m_link.answerComplete())
        return;
    if (m_link.answerChannel() == HostChannel::kGeneralPoll)
        m_fastPollSuspended = false; // a fresh report sets the pace again
    if (std::exchange(m_linkStatusAsked, false))
        m_roomUnknown = false; // the link status set the free packets
    m_actState = m_nextState;
    // A whole answer ends the run of watchdog events, so m_intWd counts only events in a row.
    m_intWd = 0;
}

// --- the watchdog ---------------------------------------------------------------

void PollMachine::timWatchdogTimer()
{
    // m_wdKdxRx is capped at kWatchdogTicks, while m_wdAnswer keeps counting until
    // watchdogRestarted. At 250 ms a tick, silence fires after 4 ticks (1 s); bytes that keep
    // coming but never complete an answer fire after 16 ticks (4 s).
    if (m_wdKdxRx < kWatchdogTicks)
        ++m_wdKdxRx;
    ++m_wdAnswer;
    // Received bytes keep the first count low; the second runs from the frame
    // on, so bytes that never make an answer still end in a repeat.
    if (m_wdKdxRx < kWatchdogTicks && m_wdAnswer < kAnswerDeadlineTicks)
        return;
    m_fastPollSuspended = true;
    m_link.dropPartialAnswer();
    ++m_intWd;
    m_link.log().AddAdvLogError(QStringLiteral("CRC-Hostmode Watchdog!"));
    // Events 1 to 9 in a row repeat the last frame; the 10th marks the modem lost, and the next
    // step stops host mode.
    if (m_intWd < kLostAfter) {
        m_actState = psRepeat;
        m_link.UpdateStatus();
        m_wdKdxRx = 0;
    } else {
        m_link.log().AddLogError(
            QStringLiteral("Lost %1 connection...").arg(AnsiCodec::toUnicode(m_link.deviceData().astrModemTyp)));
        m_kdxConLost = true;
    }
    m_link.StopWatchdog();
}

// --- the host-mode start ------------------------------------------------------

QByteArray PollMachine::hostModeEntry() const
{
    QByteArray command = "JHOST1";
    // A plain host mode uses JHOST1. A CRC host mode uses JHOST5 for a level-4 modem that reads
    // ADW, and JHOST4 otherwise. The command is framed by three control bytes and a CR.
    if (m_link.deviceData().bolCrcHost)
        command = m_link.bolReadAdw() && m_link.IsLevel4Modem() ? "JHOST5" : "JHOST4";
    return "\x11\x18\x1b" + command + '\r';
}

// A stop request during any pause yields false and skips the later steps without any cleanup. Only
// a failed reopen runs the terminal de-initialisation here.
Task<bool> PollMachine::InitialKdxHostmode(StopToken stop)
{
    m_link.queues().startHostInitialisation();
    m_link.UpdateStatus();
    const QString name = AnsiCodec::toUnicode(m_link.deviceData().astrModemTyp);
    logInfo(m_link.deviceData().bolCrcHost ? QStringLiteral("Initialize %1 CRC Hostmode parameters...").arg(name)
                                         : QStringLiteral("Initialize %1 Hostmode parameters...").arg(name));

    if (m_link.deviceData().ComLan == clCom) {
        m_link.closeSerialPort();
        const WaitResult closed = co_await delayMs(kReopenPauseMs, stop);
        if (!closed)
            co_return false;
        const bool reopened = m_link.reopenSerialPortForHostMode();
        if (!reopened) {
            m_link.queues().giveUpHostInitialisation();
            co_await m_link.DeinitialKdxTerminal(stop);
            co_return false;
        }
        const WaitResult settled = co_await delayMs(kAfterReopenMs, stop);
        if (!settled)
            co_return false;
    }

    m_link.setDataMode(dmNormal);
    const WaitResult paused = co_await delayMs(kBeforeEntryMs, stop);
    if (!paused)
        co_return false;
    // Commands left over from before are dropped, so the initialisation commands queued below come
    // first.
    m_link.queues().ClearCommands();
    m_intWd = 0;
    m_link.startHostModeProtocol();
    m_link.receiver().hostModeStarting(m_link.deviceData().astrMyCall);
    const QByteArray entry = hostModeEntry();
    const bool entered = co_await m_link.SendInTerm(entry, stop);
    if (!entered)
        co_return false;
    // The entry line goes out in terminal form, and the initialisation is then queued for the
    // host-mode protocol that the first ticks carry out.
    queueInitialisation();

    m_idleStatusPolls = kIdleLinkStatusPolls;
    m_actState = psNextCommand;
    m_deiniRun = false;
    emit linkIdle();
    startPolling();
    // This is counted after the queueing, so the count covers the commands queued above.
    m_link.queues().countHostInitialisationCommands();
    m_link.UpdateStatus();
    co_return true;
}

void PollMachine::queueInitialisation()
{
    const QByteArray call = m_link.deviceData().astrMyCall;
    if (m_link.kind().hostInit == ModemKind::HostInit::Kdx)
        queueKdxInitialisation(call);
    else
        queuePacketRadioInitialisation(call);
}

void PollMachine::queueKdxInitialisation(const QByteArray &call)
{
    // The call sign goes to the data channel. The two G3 polls go to the status channel without
    // echo.
    m_link.AddKdxCmd(m_link.deviceData().bytDatChn, "I" + call, true, false);
    m_link.AddKdxCmd(HostChannel::kCommand, "MN", true, false);
    m_link.AddKdxCmd(HostChannel::kCommand, "%M1", true, false);
    m_link.AddKdxCmd(HostChannel::kStatus, "G3", false, false);
    m_link.AddKdxCmd(HostChannel::kStatus, "G3", false, false);
    m_link.AddKdxCmd(HostChannel::kCommand, "Y4", true, false);
}

void PollMachine::queuePacketRadioInitialisation(const QByteArray &call)
{
    const std::shared_ptr<const SettingsSnapshot> settings = m_link.settings();
    const ModemKind &kind = m_link.kind();
    const PacketRadioSettings ids{kind.prMode, kind.prTxd, kind.prLevelXA, kind.prLevelXR, kind.prLevelXF};
    const quint8 model = m_link.deviceData().bytKdxTyp;
    // %P is sent only for models 1 and 2 of kinds that list multi-port models.
    if (kind.multiPortModels && (model == 1 || model == 2))
        m_link.AddKdxCmd(HostChannel::kCommand, "%P " + number(*settings, SettingId::asedtKdxPrMPort), true, false);
    m_link.SetSnlMyCall(call);
    for (const QByteArray &command : kind.packetRadioCommands)
        m_link.AddKdxCmd(HostChannel::kCommand, command, true, false);
    // %B takes the mode's choice text, not its index.
    m_link.AddKdxCmd(HostChannel::kCommand, "%B " + settings->choiceText(ids.mode), true, false);
    m_link.AddKdxCmd(HostChannel::kCommand, "T " + number(*settings, ids.txd), true, false);
    m_link.AddKdxCmd(HostChannel::kCommand, levelCommand(*settings, ids), true, false);
}
