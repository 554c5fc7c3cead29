/*
 * Keeps the statistics of a binary transfer behind the speed panel. ResetSpeedDisplay clears the
 * sample rings and sums, notes the start time from the clock and starts the one-second timer; each
 * tick, timSpeedTimer works out elapsed seconds from that start, samples the binary counters every
 * two seconds, emits a graph marker every five and tries a capture every 300. FinishSpeedDisplay
 * stops the timer, forces one last sample and marker, captures and writes the closing log line.
 * Results leave only through signals, since the graph and labels belong to the speed panel.
 */
#include "transfer_speed.h"

#include "ansi_codec.h"
#include "clock.h"
#include "kdx_status.h"
#include "settings.h"
#include "station.h"
#include "status_display.h"
#include "text_utils.h"

#include <QDir>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The timer ticks each second; samples and markers fall on multiples of the elapsed seconds.
constexpr int kSpeedTimerMs = 1000;
constexpr int kSampleEverySec = 2;
constexpr int kMarkerEverySec = 5;

// Halves go to the even neighbour, as the rates were always rounded.
qint64 roundRate(double value) { return std::llrint(value); }

QString zeroTime() { return QStringLiteral("00:00:00"); }

QString rateText(int rate) { return QString::number(rate) + QStringLiteral(" b/s"); }

// A call as part of a file name: nothing in it may lead out of the folder.
QString fileNameCall(const QByteArray &call)
{
    QString text = AnsiCodec::toUnicode(call);
    // Path separators and control characters become '_', so "AB/C" becomes "AB_C".
    for (QChar &c : text) {
        if (c == '/' || c == '\\' || c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = '_';
    }
    return text;
}

} // namespace

TransferSpeed::TransferSpeed(Station &station, StatusDisplay &status, QObject *parent)
    : QObject(parent)
    , m_station(station)
    , m_status(status)
    , m_clock(&Clock::system())
{
    m_timSpeed.setObjectName(QStringLiteral("timSpeed"));
    m_timSpeed.setInterval(kSpeedTimerMs);
    connect(&m_timSpeed, &QTimer::timeout, this, &TransferSpeed::timSpeedTimer);
}

QString TransferSpeed::timeText(qint64 seconds)
{
    return SecondsToTime(seconds).toString(QStringLiteral("hh:mm:ss"));
}

bool TransferSpeed::transferMode() const
{
    // Only binary send and receive count as a transfer; any other data mode skips sampling and the
    // final log.
    const TDataMode mode = m_station.link().dataMode();
    return mode == dmBinTx || mode == dmBinRx;
}

TransferSpeed::Counts TransferSpeed::counts() const
{
    const BinaryTransfer &binary = m_station.protocol().binary();
    // Send counters in binary send, receive counters in every other mode.
    if (m_station.link().dataMode() == dmBinTx)
        return {binary.progress().txDone, binary.progress().txTotal};
    return {binary.progress().rxDone, binary.progress().rxTotal};
}

void TransferSpeed::ResetSpeedDisplay()
{
    m_labels = SpeedLabels{};
    // All labels empty, the three times "00:00:00".
    m_labels.timeElap = m_labels.timeRemain = m_labels.timeTrans = zeroTime();
    emit labelsChanged(m_labels);
    m_status.ResetBinProgress();

    m_arySpeedA.fill(0);
    m_arySpeedD.fill(0);
    m_bytAryPos = 0;
    m_intSpeedA = m_intSpeedAMax = m_intSpeedD = 0;
    m_intSpeedASum = m_intSpeedDSum = 0;
    m_intSpeedCntSave = 0;
    // The graph's full scale is the maximum speed GetMaxSpeed gives for the current KDX status.
    emit displayReset(GetMaxSpeed(m_station.link().status().kdxStatus));

    m_intSecElap = 0;
    m_timSpeedGo = m_clock->now();
    m_timSpeed.start();
    emit panelShown(true);
    emit terminalScrollWanted();
}

void TransferSpeed::timSpeedTimer()
{
    // Elapsed time is taken from the clock, not counted ticks, and clamped to at least 1, so the
    // later divisions by m_intSecElap never divide by zero; before any reset the start is invalid
    // and counts as 1.
    const qint64 elapsed = m_timSpeedGo.isValid() ? m_timSpeedGo.secsTo(m_clock->now()) : 0;
    m_intSecElap = int(std::clamp<qint64>(elapsed, 1, std::numeric_limits<int>::max()));
    m_labels.timeElap = timeText(m_intSecElap);
    // The capture runs before this tick's sample, so it pictures the graph as it stood.
    if (m_intSecElap % kCaptureEverySec == 0)
        CaptureSpeedDisplay();
    // The force flag lets FinishSpeedDisplay sample and mark on any second.
    if ((m_intSecElap % kSampleEverySec == 0 || m_bolForceSpeedCalc) && transferMode())
        sample();
    if (m_intSecElap % kMarkerEverySec == 0 || m_bolForceSpeedCalc)
        insertMarker();
    emit labelsChanged(m_labels);
}

void TransferSpeed::sample()
{
    const Counts c = counts();
    // Bits per second over the two seconds since the last sample.
    const int sampleA = int(roundRate(double(c.done - m_intSpeedCntSave) * 8 / kSampleEverySec));
    m_intSpeedCntSave = c.done;
    const int sampleD = int(roundRate(double(c.done) * 8 / m_intSecElap));

    // Each new sample is written at the current slot before the position moves on.
    m_arySpeedA[std::size_t(m_bytAryPos)] = sampleA;
    m_arySpeedD[std::size_t(m_bytAryPos)] = sampleD;
    m_bytAryPos = (m_bytAryPos + 1) % kRingSize;
    // The slot ahead holds the sample of 19 steps ago, which leaves the sums.
    m_intSpeedASum += sampleA - m_arySpeedA[std::size_t(m_bytAryPos)];
    m_intSpeedDSum += sampleD - m_arySpeedD[std::size_t(m_bytAryPos)];

    // Never below 1: the remaining time divides by the overall rate.
    m_intSpeedA = int(std::max<qint64>(1, roundRate(double(m_intSpeedASum) / kAveraged)));
    m_intSpeedD = int(std::max<qint64>(1, roundRate(double(m_intSpeedDSum) / kAveraged)));
    // The peak only grows, and the overall rate is capped at it.
    m_intSpeedAMax = std::max(m_intSpeedAMax, m_intSpeedA);
    if (m_intSpeedAMax < m_intSpeedD)
        m_intSpeedD = m_intSpeedAMax;

    // Example: 100000 bytes left at an overall 8000 b/s gives 100 s.
    const qint64 remaining = roundRate(double(c.total - c.done) * 8 / m_intSpeedD);
    // Before 7 s the remaining and total times keep their previous text, "00:00:00" after a reset.
    if (m_intSecElap >= kRemainFromSec) {
        m_labels.timeRemain = timeText(remaining);
        m_labels.timeTrans = timeText(m_intSecElap + remaining);
    }
}

void TransferSpeed::insertMarker()
{
    // The marker carries the speed level from the KDX status and the percent done rounded from the
    // display's extBinDone.
    const int speedLevel = GetStatusSpeed(m_station.link().status().kdxStatus);
    emit markerInserted(speedLevel, m_intSpeedA, m_intSpeedD, int(roundRate(m_status.extBinDone())));
    m_labels.speedA = rateText(m_intSpeedA);
    m_labels.speedAMax = rateText(m_intSpeedAMax);
    m_labels.speedD = rateText(m_intSpeedD);
}

void TransferSpeed::FinishSpeedDisplay()
{
    // Stopping first means no further ticks; the progress bar is asked to hide later even when no
    // transfer was running.
    m_timSpeed.stop();
    emit hideMainProgressLater();
    if (transferMode()) {
        // One forced tick samples and marks whatever the second, then the flag is cleared so
        // normal ticks follow the periods again.
        m_bolForceSpeedCalc = true;
        timSpeedTimer();
        m_bolForceSpeedCalc = false;
        CaptureSpeedDisplay();
        logFinish();
    }
    m_labels.timeRemain = zeroTime();
    emit labelsChanged(m_labels);
    emit panelShown(false);
    emit terminalScrollWanted();
}

void TransferSpeed::logFinish()
{
    // The rate is the overall one, e.g. 2048 bytes in 16 s logs 1024 b/s; done reaching total logs
    // success, anything short logs an interruption with done of total.
    const bool sending = m_station.link().dataMode() == dmBinTx;
    const Counts c = counts();
    const qint64 rate = roundRate(double(c.done) * 8 / m_intSecElap);
    const QString time = timeText(m_intSecElap);
    ProgramLog &log = m_station.log();
    if (c.done >= c.total) {
        const char *format = sending ? "BIN TX complete... %lld b/s (%lld bytes in %s)"
                                     : "BIN RX complete... %lld b/s (%lld bytes in %s)";
        log.AddLogOk(QString::asprintf(format, rate, c.done, qPrintable(time)));
    } else {
        const char *format = sending ? "BIN-TX unexpected interruption... %lld b/s (%lld of %lld bytes in %s)"
                                     : "BIN-RX unexpected interruption... %lld b/s (%lld of %lld bytes in %s)";
        log.AddLogError(QString::asprintf(format, rate, c.done, c.total, qPrintable(time)));
    }
}

void TransferSpeed::CaptureSpeedDisplay()
{
    // Nothing is captured unless auto-capture is on and at least 25 s have passed.
    if (!m_station.settings().flag(SettingId::mbtnAutoCap) || m_intSecElap < kCaptureFromSec)
        return;
    QString name = GetTimeStampStr(*m_clock);
    const TConData &con = m_station.session().hf().con();
    const QString myCall = fileNameCall(con.strMyCall);
    const QString hisCall = fileNameCall(con.strHisCallOnly);
    // The sender's call comes first; outside a transfer the name is the time stamp alone.
    if (m_station.link().dataMode() == dmBinTx)
        name = QStringLiteral("%1 - %2 to %3").arg(name, myCall, hisCall);
    else if (m_station.link().dataMode() == dmBinRx)
        name = QStringLiteral("%1 - %2 to %3").arg(name, hisCall, myCall);
    const QString path = QDir(m_station.appDir()).filePath(QStringLiteral("log/") + name + QStringLiteral(".bmp"));
    // Without a capturer set, the capture counts as failed and logs an error.
    if (m_capturer && m_capturer(path))
        m_station.log().AddLogOk(QStringLiteral("Capture speed display OK!"));
    else
        m_station.log().AddLogError(QStringLiteral("Capture speed display failed..."));
}
