/*
 * Runs the modem transmit test as a state machine: Off, then Starting, Running, Stopping and back
 * to Off. A click starts startSequence through the task runner, which sets up the terminal and
 * sends the transmit commands. The timer then ticks every 500 ms, sending a level line when one is
 * due and stopping the test after kTicksToStop quiet ticks. The stop sequence halts the timer,
 * sends the end line and de-initialises the terminal, while the destructor cuts this short for a
 * test that is not Off.
 */
#include "level_test.h"

#include "level_test_port.h"
#include "program_log.h"
#include "settings_snapshot.h"

namespace {

// Each command line starts with ESC and ends with CR.
constexpr QByteArrayView kStandbyLine = "\x1bST 0\r";
constexpr QByteArrayView kFskTxLine = "\x1bU 1\r";
constexpr QByteArrayView kPskTxLine = "\x1bU 3\r";
// The literal is split because a hex escape takes every hex digit after it, and "D" is one;
// "\x1bDD" would be read as one out-of-range character.
constexpr QByteArrayView kEndTxLine = "\x1b"
                                      "DD\r";

} // namespace

LevelTest::LevelTest(LevelTestPort &link, QObject *parent)
    : QObject(parent)
    , m_link(link)
{
    m_timTx.setObjectName(QStringLiteral("timTx"));
    m_timTx.setInterval(kTickMs);
    connect(&m_timTx, &QTimer::timeout, this, &LevelTest::timTxTimer);
}

LevelTest::~LevelTest()
{
    // An Off test has nothing on air and its link is already de-initialised.
    if (m_state == State::Off)
        return;
    m_run.abort();
    m_timTx.stop();
    if (m_link.modemOpen()) {
        m_link.SendComLan(kEndTxLine.toByteArray());
        // The end line must reach the modem before the link closes, or the modem would go on
        // transmitting.
        m_link.flushWritten();
        m_link.CloseComLan();
    }
}

std::optional<LevelTestKind> LevelTest::kind() const
{
    if (m_state == State::Off)
        return std::nullopt;
    return m_kind;
}

bool LevelTest::switchDown(LevelTestKind kind) const
{
    return m_kind == kind && (m_state == State::Starting || m_state == State::Running);
}

bool LevelTest::switchEnabled(LevelTestKind kind) const
{
    return m_state == State::Off || (m_state == State::Running && m_kind == kind);
}

void LevelTest::click(LevelTestKind kind)
{
    if (!switchEnabled(kind))
        return;
    // switchEnabled let a Running test through only for its own kind, so this click stops it.
    if (m_state == State::Running) {
        stop();
        return;
    }
    m_kind = kind;
    // A new test gets its full time, whatever an earlier one left.
    intTxTime = 0;
    bolNewTx = false;
    // Errors thrown by the sequence are only logged; the state stays wherever the sequence left
    // it.
    m_run.start([this, kind](StopToken stop) { return startSequence(kind, std::move(stop)); },
                [this](const std::exception_ptr &error) {
                    if (error)
                        m_link.log().AddLogError(QStringLiteral("Level test: ") + describeException(error));
                });
}

void LevelTest::stop()
{
    switch (m_state) {
    case State::Starting:
        // The set-up's waits end at once; the start sequence then de-initialises.
        m_run.requestStop();
        return;
    case State::Running:
        m_run.start([this](StopToken) { return stopSequence(); });
        return;
    case State::Off:
    case State::Stopping:
        return;
    }
}

Task<> LevelTest::startSequence(LevelTestKind kind, StopToken stop)
{
    setState(State::Starting);
    const quint8 model = co_await m_link.InitialKdxTerminal(stop);
    Q_UNUSED(model); // an unidentified modem has its link closed already
    // A cancelled set-up, or a link that set-up closed, still runs the full stop sequence so the
    // state ends Off.
    if (stop.stop_requested() || !m_link.modemOpen()) {
        co_await stopSequence();
        co_return;
    }
    m_link.SendComLan(kStandbyLine.toByteArray());
    m_link.SendComLan((kind == LevelTestKind::Fska ? kFskTxLine : kPskTxLine).toByteArray());
    // Setting the flag makes the first tick send the current amplitude without waiting for a
    // change.
    bolNewTx = true;
    m_timTx.start();
    setState(State::Running);
}

// The de-initialisation keeps its pauses even after a cancelled start: the
// modem gets its commands in the pace it needs. Only destroying the test ends it.
Task<> LevelTest::stopSequence()
{
    setState(State::Stopping);
    m_timTx.stop();
    if (m_link.modemOpen())
        m_link.SendComLan(kEndTxLine.toByteArray());
    co_await m_link.DeinitialKdxTerminal({});
    setState(State::Off);
}

void LevelTest::asedtAudioLevelChange()
{
    // The timer runs only between entering Running and the start of stopping, so a change at any
    // other time leaves no line due.
    bolNewTx = m_timTx.isActive();
}

void LevelTest::timTxTimer()
{
    if (m_state != State::Running)
        return;
    // Example: with no changes, the 60th tick after the last level line (30 s) stops the test,
    // even if a line became due on that tick.
    ++intTxTime;
    if (intTxTime >= kTicksToStop) {
        stop();
        // The counter is reset so that a later test starts its 60 ticks from zero.
        intTxTime = 0;
        return;
    }
    if (!bolNewTx)
        return;
    m_link.SendComLan(levelLine());
    bolNewTx = false;
    // Each line sent restarts the 60-tick countdown.
    intTxTime = 0;
}

// The level lines go without ESC, unlike the test's other commands.
QByteArray LevelTest::levelLine() const
{
    // The settings are read afresh for each line, so the newest amplitude is the one sent.
    const std::shared_ptr<const SettingsSnapshot> settings = m_link.settings();
    if (m_kind == LevelTestKind::Fska)
        return "FSKA " + QByteArray::number(settings->number(SettingId::asedtFska)) + '\r';
    return "PSKA " + QByteArray::number(settings->number(SettingId::asedtPska)) + '\r';
}

void LevelTest::setState(State state)
{
    // Repeating a state emits nothing, so listeners see only real transitions.
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged(state);
}
