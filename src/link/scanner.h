#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class FrequencyLists;
class ModemLink;
class ScanLink;
struct TTrxSettings;

// The scanner of a server station: while its switch (mbtnScan) is down it
// steps the transceiver through the active entries of the scan list, one
// dwell time each, and keeps the modem from accepting a call while the
// frequency changes. At the end of a dwell the KDX modem is asked to block
// calls ("%W0"; its answer comes back through the receive dispatcher), the
// other kinds decide at once; then the next active entry is tuned, and once
// the CAT bytes have left (the modem's radio port acknowledged them, or at
// once over the radio's own port) a one-shot timer lets calls in again.
//
// Radio control is reached through two hooks its owner connects: tuning by
// frequency text and the antenna token of an entry's remark. Its state
// (running flag, CAT byte counter, baud rate) is read from TTrxSettings,
// which radio control alone writes.
// QtCore only; the windows show the switch, the seconds left and the
// frequency panel's colour from the signals. Main thread.
class Scanner : public QObject
{
    Q_OBJECT

public:
    static constexpr int kTickMs = 1000;

    // SetTrxQrgStr(rx, tx): tunes receive and transmit frequency from their texts.
    using TuneHook = std::function<void(const QByteArray &rxQrg, const QByteArray &txQrg)>;
    // ParseAntennaCmd(text): selects the antenna a token such as #:A2 names.
    using AntennaHook = std::function<void(const QByteArray &text)>;

    Scanner(ScanLink &link, FrequencyLists &lists, const TTrxSettings &trx, QObject *parent = nullptr);

    void setRadioHooks(TuneHook setTrxQrgStr, AntennaHook parseAntennaCmd);

    // --- the switch mbtnScan ---
    bool scanDown() const { return m_scanDown; }
    // A click: the switch toggles, then mbtnScanClick runs.
    void scanClick();
    // Clicks the switch when it isn't in that state already.
    void setScanDown(bool down);
    // timScanNew runs (the scanner is on).
    bool isRunning() const { return m_timScanNew.isActive(); }

    // --- the steps (the timers call them; so may tests) ---
    void mbtnScanClick();
    void timScanNewTimer();
    void SetNextScanQrg();
    void StartAcceptReleaseTimer();
    void timScanAcceptReleaseTimer();
    void UpdateScanGlow();

    int intScanTimer() const { return m_intScanTimer; }
    // Where the search for the next active entry starts.
    int intQrgScanIndex() const { return m_intQrgScanIndex; }
    QTimer &timScanNew() { return m_timScanNew; }
    QTimer &timScanAcceptRelease() { return m_timScanAcceptRelease; }

    // The release delay: four times the time the CAT bytes take on the radio
    // line at 11 bit times a byte (rounded, ties to even, at least 1 ms),
    // plus the accept/release time.
    static int AcceptReleaseInterval(int catBytes, int baud, int artMs);

signals:
    // mbtnScan is down or up; lblScanTimer is shown exactly while it is down.
    void scanDownChanged(bool down);
    // The seconds left in the dwell.
    void scanTimerChanged(int secondsLeft);
    // Whether the scanner may change the frequency now (no scan stop, no link up).
    void scanGlowChanged(bool frequencyMayChange);
    // The scan list's entry at index is selected (and scrolled into view,
    // unless the main window is in the tray).
    void scanEntrySelected(int index);

private:
    void changeFrequency();
    bool tuneEntry(int index);
    void releaseAfterTuning();

    ScanLink &m_link;
    FrequencyLists &m_lists;
    const TTrxSettings &m_trx;
    TuneHook m_setTrxQrgStr;
    AntennaHook m_parseAntennaCmd;
    bool m_scanDown = false;
    int m_intScanTimer = 0;
    int m_intQrgScanIndex = 0;
    QTimer m_timScanNew;
    QTimer m_timScanAcceptRelease;
};

// The scanner follows the modem's answers (the scan stop, the radio port's
// acknowledgement) and the de-initialisation, which releases its switch.
void ConnectScannerToLink(Scanner &scanner, ModemLink &link);
