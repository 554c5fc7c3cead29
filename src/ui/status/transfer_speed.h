#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <functional>

class Clock;
class StatusDisplay;
class Station;

// The texts of the speed panel's labels.
struct SpeedLabels
{
    QString speedA;     // lblSpeedA
    QString speedAMax;  // lblSpeedAMax
    QString speedD;     // lblSpeedD
    QString timeElap;   // lblTimeElap
    QString timeRemain; // lblTimeRemain
    QString timeTrans;  // lblTimeTrans
    bool operator==(const SpeedLabels &) const = default;
};

// The statistics of a binary transfer behind the speed graph: the current,
// peak and overall rate, elapsed and remaining time, sampled by the one-second
// timer timSpeed from the binary counters; the closing log line and the
// pictures of the speed panel under log. The graph and the labels are the
// speed panel's; they follow the signals. Time comes from the clock, so tests
// call timSpeedTimer themselves. Main thread only.
class TransferSpeed : public QObject
{
    Q_OBJECT

public:
    static constexpr int kRingSize = 20;
    static constexpr int kAveraged = 19;      // samples in each running sum
    static constexpr int kCaptureEverySec = 300;
    static constexpr int kCaptureFromSec = 25;
    static constexpr int kRemainFromSec = 7;

    TransferSpeed(Station &station, StatusDisplay &status, QObject *parent = nullptr);

    void setClock(const Clock &clock) { m_clock = &clock; }
    // Paints the speed panel into a picture file; false when that failed.
    void setCapturer(std::function<bool(const QString &path)> capturer) { m_capturer = std::move(capturer); }

    void ResetSpeedDisplay();
    void FinishSpeedDisplay();
    void timSpeedTimer();
    void CaptureSpeedDisplay();

    QTimer &timSpeed() { return m_timSpeed; }
    const SpeedLabels &labels() const { return m_labels; }
    int intSpeedA() const { return m_intSpeedA; }
    int intSpeedAMax() const { return m_intSpeedAMax; }
    int intSpeedD() const { return m_intSpeedD; }
    int intSecElap() const { return m_intSecElap; }

    // "hh:mm:ss" of a number of seconds, as a time of day (modulo 24 hours).
    static QString timeText(qint64 seconds);

signals:
    // Start of a transfer: the graph starts over at this full scale.
    void displayReset(int maxSpeed);
    // One step of the graph: the nominal rate of the speed level, the current
    // and overall rate and the percent done; the retry mark is cleared after it.
    void markerInserted(int speedLevel, int speedA, int speedD, int percent);
    void labelsChanged(const SpeedLabels &labels);
    // mpnlMonTop with the speed panel shows during a transfer.
    void panelShown(bool shown);
    // The modem terminal pane scrolls to its end.
    void terminalScrollWanted();
    // timHideMainProBar restarts: the progress bar hides a little later.
    void hideMainProgressLater();

private:
    struct Counts
    {
        qint64 done = 0;
        qint64 total = 0;
    };
    bool transferMode() const;
    Counts counts() const;
    void sample();
    void insertMarker();
    void logFinish();

    Station &m_station;
    StatusDisplay &m_status;
    const Clock *m_clock;
    std::function<bool(const QString &)> m_capturer;
    QTimer m_timSpeed;
    SpeedLabels m_labels;

    std::array<int, kRingSize> m_arySpeedA{};
    std::array<int, kRingSize> m_arySpeedD{};
    int m_bytAryPos = 0;
    int m_intSpeedA = 0;
    qint64 m_intSpeedASum = 0;
    int m_intSpeedAMax = 0;
    int m_intSpeedD = 0;
    qint64 m_intSpeedDSum = 0;
    bool m_bolForceSpeedCalc = false;
    QDateTime m_timSpeedGo;
    int m_intSecElap = 1;
    qint64 m_intSpeedCntSave = 0;
};
