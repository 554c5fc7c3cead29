/*
 * Runs the scan cycle. A repeating one-second timer counts dwell ticks. At the end of a dwell it
 * either sends "%W0" to the modem, whose answer reaches SetNextScanQrg through the receive
 * dispatcher, or sets the scan stop itself when a peer is named and goes on at once.
 * SetNextScanQrg tunes the next on-air entry through the hooks and sizes the one-shot release
 * timer from the CAT bytes that tuning sent. That timer starts at once or on the radio port's
 * acknowledgement; when it fires, calls are let in again and the dwell count restarts.
 */
#include "scanner.h"

#include "ansi_codec.h"
#include "frequency_lists.h"
#include "link_receiver.h"
#include "modem_link.h"
#include "program_log.h"
#include "settings_snapshot.h"
#include "trx_route.h"
#include "trx_settings.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace {

// Columns of a scan-list entry: column 0 holds the frequency text, and the entry is on air only
// when this column is exactly "1".
constexpr int kOnAirField = 1;
constexpr int kRemarkField = 2;
constexpr double kBitTimesPerByte = 11;
constexpr int kReleaseFactor = 4;

} // namespace

Scanner::Scanner(ScanLink &link, FrequencyLists &lists, const TTrxSettings &trx, QObject *parent)
    : QObject(parent)
    , m_link(link)
    , m_lists(lists)
    , m_trx(trx)
{
    m_timScanNew.setObjectName(QStringLiteral("timScanNew"));
    m_timScanNew.setInterval(kTickMs);
    connect(&m_timScanNew, &QTimer::timeout, this, &Scanner::timScanNewTimer);
    m_timScanAcceptRelease.setObjectName(QStringLiteral("timScanAcceptRelease"));
    m_timScanAcceptRelease.setSingleShot(true);
    // The release interval can be only a few milliseconds, so a precise timer keeps it close to
    // the computed value.
    m_timScanAcceptRelease.setTimerType(Qt::PreciseTimer);
    connect(&m_timScanAcceptRelease, &QTimer::timeout, this, &Scanner::timScanAcceptReleaseTimer);
}

void ConnectScannerToLink(Scanner &scanner, ModemLink &link)
{
    ReceiveDispatcher &dispatcher = link.m_dispatcher;
    QObject::connect(&dispatcher, &ReceiveDispatcher::scanStopAnswered, &scanner, &Scanner::SetNextScanQrg);
    QObject::connect(&dispatcher, &ReceiveDispatcher::scanTuningAcknowledged, &scanner,
                     &Scanner::StartAcceptReleaseTimer);
    QObject::connect(&dispatcher, &ReceiveDispatcher::callAcceptanceReleased, &scanner, &Scanner::UpdateScanGlow);
    // The de-initialisation releases the switch before the modem leaves host mode.
    QObject::connect(&link, &ModemLink::scanAndAudioSwitchedOff, &scanner, [&scanner] { scanner.setScanDown(false); });
}

void Scanner::setRadioHooks(TuneHook setTrxQrgStr, AntennaHook parseAntennaCmd)
{
    m_setTrxQrgStr = std::move(setTrxQrgStr);
    m_parseAntennaCmd = std::move(parseAntennaCmd);
}

void Scanner::scanClick()
{
    // The new state goes out before the click's work, so a tick that switches the scanner off
    // again emits a second change with false.
    m_scanDown = !m_scanDown;
    emit scanDownChanged(m_scanDown);
    mbtnScanClick();
}

void Scanner::setScanDown(bool down)
{
    if (m_scanDown != down)
        scanClick();
}

void Scanner::mbtnScanClick()
{
    if (m_scanDown) {
        m_link.log().AddLogInfo(QStringLiteral("Turned scanner on..."));
        m_intScanTimer = 0;
        // The timer is not yet running here, so this first tick does not start it. Its checks
        // (empty list, no radio control) act at switch-on instead of a second later.
        timScanNewTimer();
    } else {
        m_link.log().AddLogInfo(QStringLiteral("Turned scanner off..."));
    }
    // The tick may have switched the scanner off again.
    if (m_scanDown)
        m_timScanNew.start();
    else
        m_timScanNew.stop();
}

void Scanner::timScanNewTimer()
{
    // The timer is stopped for the tick and restarted only if it was running before, so the call
    // from mbtnScanClick leaves starting to its caller.
    const bool wasEnabled = m_timScanNew.isActive();
    m_timScanNew.stop();
    // Shown before the count rises: with a dwell of 30 and a count of 0, the display shows 30.
    emit scanTimerChanged(m_link.scanDwellTicks() - m_intScanTimer);
    UpdateScanGlow();
    if (m_lists.qrgScanItems().isEmpty()) {
        m_link.log().AddLogAdvice(QStringLiteral("No scan frequency defined!"));
        setScanDown(false);
    } else if (!m_trx.bolTrxRun) {
        m_link.log().AddLogAdvice(QStringLiteral("No TRX control running!"));
        setScanDown(false);
    } else if (++m_intScanTimer > m_link.scanDwellTicks()) {
        m_intScanTimer = 0;
        changeFrequency();
    }
    // A switch released during the tick keeps the timer off.
    if (wasEnabled && m_scanDown)
        m_timScanNew.start();
}

void Scanner::changeFrequency()
{
    if (m_link.kind().scanAsksModem) {
        // The answer ("0": a call is coming in or a link is up) comes back
        // through the receive dispatcher, which then calls SetNextScanQrg.
        m_link.AddKdxCmd(m_link.dataChannel(), "%W0", false, false);
        return;
    }
    // With the scan stop set, SetNextScanQrg returns at once and the frequency holds.
    if (m_link.sessionFacts().peerNamed)
        m_link.setScanStop(true);
    SetNextScanQrg();
}

void Scanner::SetNextScanQrg()
{
    UpdateScanGlow();
    // Returning here sets up no release either.
    if (m_link.scanStop() || !m_trx.bolTrxRun)
        return;
    const int count = static_cast<int>(m_lists.qrgScanItems().size());
    bool tuned = false;
    // Each entry is visited at most once, wrapping to 0. The index is left one past the tuned
    // entry: with 4 entries, index 3 off air and entry 0 on air, entry 0 is tuned and the index
    // becomes 1. With no entry on air, nothing is tuned and the release uses the previous
    // interval.
    for (int visited = 0; visited < count && !tuned; ++visited) {
        if (m_intQrgScanIndex >= count)
            m_intQrgScanIndex = 0;
        m_lists.selectQrgScanIndex(m_intQrgScanIndex);
        emit scanEntrySelected(m_intQrgScanIndex);
        tuned = tuneEntry(m_intQrgScanIndex);
        ++m_intQrgScanIndex;
    }
    releaseAfterTuning();
}

bool Scanner::tuneEntry(int index)
{
    const QStringList &item = m_lists.qrgScanItems().at(index);
    if (item.value(kOnAirField) != QLatin1String("1"))
        return false;
    const QString qrg = item.value(0);
    // The difference afterwards is the number of CAT bytes this tuning sent.
    const qint32 catBytesBefore = m_trx.intCntTxBytes;
    m_link.log().AddAdvLogAdvice(QStringLiteral("QRG Set to %1").arg(qrg));
    if (m_setTrxQrgStr)
        m_setTrxQrgStr(AnsiCodec::fromUnicode(qrg), QByteArray());
    if (m_parseAntennaCmd)
        m_parseAntennaCmd(AnsiCodec::fromUnicode(item.value(kRemarkField)));
    m_timScanAcceptRelease.setInterval(
        AcceptReleaseInterval(m_trx.intCntTxBytes - catBytesBefore, m_trx.intBaud, m_link.scanReleaseExtraMs()));
    return true;
}

void Scanner::releaseAfterTuning()
{
    const std::optional<TrxAccess> access =
        trxAccessOfIndex(m_link.settings()->number(SettingId::mfcbxTrxAccess));
    const bool throughModem = m_link.kind().radioPort && access == TrxAccess::Kdx;
    // Through the modem the release waits for its radio port's acknowledgement;
    // when nothing went to the port, none comes: release now rather than never.
    if (throughModem && m_link.radioPortItemsQueued() > 0)
        m_link.setScanSetFinish(true);
    else
        StartAcceptReleaseTimer();
}

void Scanner::StartAcceptReleaseTimer()
{
    // Clears the waiting mark both when the dispatcher calls this and when it is called directly.
    m_link.setScanSetFinish(false);
    m_link.log().AddHmLogMainInfoPrg(QStringLiteral("Set accept release timer to %1ms (+%2ms)...")
                                         .arg(m_timScanAcceptRelease.interval())
                                         .arg(m_link.scanReleaseExtraMs()));
    m_timScanAcceptRelease.start();
}

void Scanner::timScanAcceptReleaseTimer()
{
    m_timScanAcceptRelease.stop();
    m_link.log().AddHmLogMainInfoPrg(QStringLiteral("Set frequency finish."));
    m_link.OutPrgDbgInfo(QStringLiteral("SCAN TIMER: %W1 Verbindung wieder zulassen (neu)..."));
    if (m_link.kind().scanAsksModem)
        m_link.AddKdxCmd(m_link.dataChannel(), "%W1", false, false);
    else
        m_link.SetSnlMyCall(m_link.sessionFacts().myCall);
    m_intScanTimer = 0;
    UpdateScanGlow();
}

void Scanner::UpdateScanGlow()
{
    emit scanGlowChanged(!m_link.scanStop() && !m_link.sessionFacts().connected);
}

int Scanner::AcceptReleaseInterval(int catBytes, int baud, int artMs)
{
    // A rate of 0 would make the line time endless; no radio runs at it.
    const double lineMs = baud > 0 ? 1000.0 / baud * (catBytes * kBitTimesPerByte) : 1.0;
    double rounded = std::nearbyint(lineMs); // the default rounding: ties to even
    // No CAT bytes give 0 ms, which is raised to 1, so the interval is at least 4 ms plus the
    // accept/release time.
    if (rounded == 0)
        rounded = 1;
    const double interval = kReleaseFactor * rounded + artMs;
    // A negative accept/release time that would give a negative interval becomes 0, and an overly
    // large one is capped at the int maximum.
    return static_cast<int>(std::clamp<double>(interval, 0, std::numeric_limits<int>::max()));
}
