#pragma once

#include "task.h"
#include "task_runner.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <optional>

class LevelTestPort;

// The two transmit tests of the modem's amplitudes.
enum class LevelTestKind : quint8 {
    Fska, // FSK at half power, level [KDX] FSKA
    Pska, // PSK at full power, level [KDX] PSKA
};

// The modem level test of the settings dialog: the modem transmits a
// continuous FSK or PSK signal while the user sets its amplitude; every change
// goes to the modem at the next 500 ms tick, and the test ends by itself 60
// ticks (30 s) after the last level line. It runs in terminal mode with the
// settings as the dialog shows them, one test at a time. The dialog's two
// switches call the click methods and show state(); tests drive it alone.
// Main thread.
class LevelTest : public QObject
{
    Q_OBJECT

public:
    enum class State : quint8 {
        Off,      // both switches up, link closed
        Starting, // the modem is being set up
        Running,  // transmitting, level lines on change
        Stopping, // transmission ended, terminal being de-initialised
    };
    Q_ENUM(State)

    static constexpr int kTickMs = 500;
    static constexpr int kTicksToStop = 60;

    // The link outlives the test.
    explicit LevelTest(LevelTestPort &link, QObject *parent = nullptr);
    // A test still on air is ended at once: the modem must not go on transmitting.
    ~LevelTest() override;

    // A click on the FSK or PSK switch: starts its test when none runs, stops
    // it when it runs; refused while the other test runs or anything is
    // starting or stopping.
    void mbtnFskaTxClick() { click(LevelTestKind::Fska); }
    void mbtnPskaTxClick() { click(LevelTestKind::Pska); }
    // Ends whatever test there is (closing the dialog): a running one stops,
    // one that is starting is abandoned and de-initialised.
    void stop();

    // An amplitude (or a field that shares the reaction) changed: the current
    // level is sent again at the next tick while a test runs.
    void asedtAudioLevelChange();
    // One tick of timTx.
    void timTxTimer();

    State state() const { return m_state; }
    // The test that is starting, running or stopping.
    std::optional<LevelTestKind> kind() const;
    // How the dialog shows a switch: down while its test starts or runs;
    // enabled while nothing is busy, or while its own test runs (to stop it).
    bool switchDown(LevelTestKind kind) const;
    bool switchEnabled(LevelTestKind kind) const;

    QTimer &timTx() { return m_timTx; }
    // A level line is due.
    bool levelLineDue() const { return bolNewTx; }

signals:
    // The dialog shows the switches by state and kind(); while a test runs its
    // amplitude field has the focus, so that the page keys act on it.
    void stateChanged(LevelTest::State state);

private:
    bool bolNewTx = false; // a level line is due
    int intTxTime = 0;     // ticks since the last level line
    void click(LevelTestKind kind);
    Task<> startSequence(LevelTestKind kind, StopToken stop);
    Task<> stopSequence();
    void setState(State state);
    QByteArray levelLine() const;

    LevelTestPort &m_link;
    QTimer m_timTx;
    State m_state = State::Off;
    LevelTestKind m_kind = LevelTestKind::Fska;
    // Last: its sequence uses everything above.
    TaskRunner m_run;
};
