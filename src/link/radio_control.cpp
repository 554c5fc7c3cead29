/*
 * Drives radio (CAT) control and an antenna switch on one of two paths chosen by the access
 * setting: through the modem's radio port (KDX) or on a serial port of its own. InitTrx, a
 * coroutine, waits for any stop still running, opens the chosen path and the antenna port, and
 * sends the start frames; DeinitTrx, run by startDeinitTrx when the link begins its
 * de-initialisation, sends release frames and closes both ports. Shared state lives in m_trx:
 * bolTrxRun is the running flag the steps check, and publishSettings reports changes to five of
 * its fields. Outgoing bytes go through SendTrxData, and both directions through monitor.
 */
#include "radio_control.h"

#include "ansi_codec.h"
#include "cat_frames.h"
#include "hex_forms.h"
#include "host_mode_data.h"
#include "modem_link.h"
#include "modem_session.h"
#include "poll_machine.h"
#include "program_log.h"
#include "qrg_text.h"
#include "receive_dispatcher.h"
#include "settings.h"
#include "task_waits.h"
#include "text_utils.h"

namespace {

constexpr int kDeinitWaitMs = 5000; // a stop still running when RUN starts again

// The stored choices of the settings' radio boxes.
enum TrxLevel { kLevelNone = 0, kLevelTtl = 1, kLevelV24 = 2 };
enum TrxVcc { kVccNone = 0, kVccDtr = 1, kVccRts = 2, kVccBoth = 3 };

// The level word of a TRX TY line, leading space included; no level, or any other value, adds
// nothing.
QByteArray levelWord(int level)
{
    switch (level) {
    case kLevelTtl:
        return " TTL";
    case kLevelV24:
        return " V24";
    default:
        return {};
    }
}

QString latin(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes);
}

QString portInUseText(const char *what, const QString &port)
{
    return QStringLiteral("TRX:%1 error: %2 unavailable or in use by another application!")
        .arg(QLatin1String(what), port);
}

QString portLostText(const char *what, const QString &port, const QString &reason)
{
    return QStringLiteral("TRX:%1 error: %2 lost (%3)!").arg(QLatin1String(what), port, reason);
}

} // namespace

// The receive callback feeds every raw byte from the radio port to the monitor. The last-set
// frequency source captures this, so the destructor clears it.
RadioControl::RadioControl(ModemRadioPort &link, Settings &settings, QObject *parent)
    : QObject(parent)
    , m_link(link)
    , m_log(link.log())
    , m_settings(settings)
{
    m_comTrx.setReceiveMode(rmRAW);
    m_comTrx.setReceiveCallBack([this](const QByteArray &bytes) { OutDebugTrxRxData(bytes); });
    m_link.setLastQrgSource([this] { return m_trx.extQrgLastSet; });
    // An adapter pulled while running: say so, rather than go on sending into nothing.
    connect(&m_comTrx, &TComPort::deviceLost, this, [this](const QString &reason) {
        logError(portLostText("Radio control", m_comTrx.Port(), reason));
    });
    connect(&m_comAnt, &TComPort::deviceLost, this, [this](const QString &reason) {
        logError(portLostText("Antenna control", m_comAnt.Port(), reason));
        setAntennaButtonsVisible(false);
    });
}

void ConnectRadioControlToLink(RadioControl &radio, ModemLink &link)
{
    QObject::connect(&link, &ModemLink::debugTrxTxData, &radio, &RadioControl::OutDebugTrxTxData);
    ReceiveDispatcher &dispatcher = link.m_dispatcher;
    QObject::connect(&dispatcher, &ReceiveDispatcher::debugTrxRxData, &radio, &RadioControl::OutDebugTrxRxData);
    QObject::connect(&dispatcher, &ReceiveDispatcher::trxCivAnswer, &radio, &RadioControl::ReadCivAnswer);
    // The de-initialisation stops radio control first.
    QObject::connect(&link, &ModemLink::deinitialisationStarted, &radio, &RadioControl::startDeinitTrx);
}

void RadioControl::ReadCivAnswer(const QByteArray &bytes)
{
    ReadTrxCivAnswer(m_trx, bytes);
    // Taken here, once: whoever shows it hears of it.
    if (m_trx.bolNewQrg) {
        m_trx.bolNewQrg = false;
        emit frequencyRead(m_trx.extQrgLastRead);
    }
}

void RadioControl::applyLoadedSettings(const SettingsSnapshot &values)
{
    // The copy lets publishSettings tell whether any of the compared fields changed.
    const TTrxSettings before = m_trx;
    ApplyTrxSettings(m_trx, values);
    publishSettings(before);
}

void RadioControl::applyTrxModel(bool loadDefaults)
{
    const TTrxSettings before = m_trx;
    // No selection (-1) is a byte that names no model, as the list's index would be.
    const auto model = static_cast<quint8>(m_settings.number(SettingId::mfcbxTrxTyp));
    const int civ = m_settings.number(SettingId::asedtIcomAdr_);
    // A CI-V address outside 0..255 is passed as 0.
    SetTrxType(m_trx, model, civ >= 0 && civ <= 0xFF ? static_cast<quint8>(civ) : 0, loadDefaults);
    // With loadDefaults the model's CI-V address and rate are written back to the settings; a rate
    // the baud list lacks leaves the settings' baud as it was, and takeSettingsBaud may then
    // replace the model's rate with it.
    if (loadDefaults) {
        m_settings.setNumber(SettingId::asedtIcomAdr_, m_trx.bytCivAddr);
        if (const std::optional<int> baud = trxBaudIndex(m_trx.intBaud))
            m_settings.setNumber(SettingId::mfcbxTrxBaud, *baud);
    }
    // The rate the settings hold now is the one the radio is spoken to at.
    takeSettingsBaud();
    publishSettings(before);
}

void RadioControl::applyTrxBaud()
{
    const TTrxSettings before = m_trx;
    takeSettingsBaud();
    publishSettings(before);
}

// No selection keeps the rate.
void RadioControl::takeSettingsBaud()
{
    if (const std::optional<qint32> baud = trxBaudOfIndex(m_settings.number(SettingId::mfcbxTrxBaud)))
        m_trx.intBaud = *baud;
}

void RadioControl::publishSettings(const TTrxSettings &before)
{
    // Only these five fields count: a change to the running flag or the frequencies emits nothing.
    if (m_trx.bytRcTyp != before.bytRcTyp || m_trx.bytKdxCtrlTyp != before.bytKdxCtrlTyp
        || m_trx.bytTrxTyp != before.bytTrxTyp || m_trx.bytCivAddr != before.bytCivAddr
        || m_trx.intBaud != before.intBaud)
        emit trxSettingsChanged();
}

void RadioControl::setRunning(bool running)
{
    // runningChanged fires only on a real change; setting the same value again is silent.
    const bool changed = running != m_trx.bolTrxRun;
    m_trx.bolTrxRun = running;
    if (changed)
        emit runningChanged(running);
}

RadioControl::~RadioControl()
{
    m_link.setLastQrgSource({});
}

// --- settings and log ----------------------------------------------------------

TrxAccess RadioControl::access() const
{
    // A stored index that names no access reads as Off.
    return trxAccessOfIndex(m_settings.number(SettingId::mfcbxTrxAccess)).value_or(TrxAccess::Off);
}

void RadioControl::logInfo(const QString &text)
{
    m_log.AddLogInfo(text);
}

void RadioControl::logError(const QString &text)
{
    m_log.AddLogError(text);
}

void RadioControl::logAdvice(const QString &text)
{
    m_log.AddLogAdvice(text);
}

void RadioControl::logOk(const QString &text)
{
    m_log.AddLogOk(text);
}

QString RadioControl::radioModelName() const
{
    return latin(trxModelName(m_trx.bytTrxTyp));
}

QString RadioControl::radioFamilyName() const
{
    return latin(trxFamilyName(m_trx.bytRcTyp));
}

// Model codes of the KDX modems that have a radio port.
bool RadioControl::modemHasRadioPort() const
{
    const quint8 model = m_link.modemModel();
    return model == 1 || model == 2 || (model >= 5 && model <= 10);
}

// --- start ---------------------------------------------------------------------

Task<bool> RadioControl::InitTrx(StopToken stop)
{
    // The wait ends on deinitFinished, on STOP, or after kDeinitWaitMs; only STOP ends the start,
    // and a timeout goes on with it.
    if (m_deinitActive) {
        const WaitResult stopped = co_await waitUntil(
            this, &RadioControl::deinitFinished, [this] { return !m_deinitActive; }, kDeinitWaitMs, stop);
        if (stopped.cancelled())
            co_return false;
    }
    setRunning(false);
    logInfo(QStringLiteral("TRX:Try to initialize radio control..."));
    // KDX chosen but the modem has no radio port: the setting is reset to 0, and access() is read
    // again below, after that reset.
    if (access() == TrxAccess::Kdx && !modemHasRadioPort()) {
        logError(QStringLiteral("Control of radio set via %1 not possible! Please check your setup!")
                     .arg(AnsiCodec::toUnicode(m_link.modemModelName())));
        m_settings.setNumber(SettingId::mfcbxTrxAccess, 0);
        emit trxAccessSwitchedOff();
    }
    // The own port is closed and reset to 8N1 without handshake on either path; startOnOwnPort
    // then applies the family's line settings.
    prepareComTrx();

    const TrxAccess path = access();
    if (path == TrxAccess::Off) {
        logAdvice(QStringLiteral("TRX:No radio control selected, manual operation only!"));
        co_return true;
    }
    bool goOn = false;
    if (path == TrxAccess::Kdx) {
        const bool done = co_await startThroughModem(stop);
        goOn = done;
    } else {
        const bool done = co_await startOnOwnPort(stop);
        goOn = done;
    }
    // Both start helpers return true even when their path didn't open, leaving running false; that
    // case reaches the ERROR message below rather than the STOP branch.
    if (goOn && m_trx.bolTrxRun) {
        openAntennaPort();
        if (m_settings.flag(SettingId::mbtnTrxIni)) {
            logInfo(QStringLiteral("TRX:Initialize radio control..."));
            TrxCatSteps frames = TrxStartFrames(m_trx);
            const bool sent = co_await sendSteps(std::move(frames), stop);
            goOn = sent;
        }
    }
    if (!goOn) {
        // STOP came during the start: leave nothing open behind.
        co_await DeinitTrx(stop);
        co_return false;
    }
    if (m_trx.bolTrxRun) {
        finishStart();
        co_return true;
    }
    logError(QStringLiteral("TRX:Radio control initialization ERROR!"));
    co_await DeinitTrx(stop);
    co_return false;
}

void RadioControl::prepareComTrx()
{
    if (m_comTrx.PortOpen())
        m_comTrx.Close();
    // A negative rate reaches the port as 0.
    m_comTrx.setBaud(static_cast<quint32>(qMax(0, m_trx.intBaud)));
    m_comTrx.setPort(QStringLiteral("COM%1").arg(m_settings.number(SettingId::mfcbxTrxPort)));
    m_comTrx.setDataBits(8);
    m_comTrx.setParity(ptNONE);
    m_comTrx.setStopBits(sbONE);
    m_comTrx.setReceiveMode(rmRAW);
    m_comTrx.setHandshakeMode(hmOFF);
}

void RadioControl::applyFamilyLineSettings()
{
    const std::optional<RadioFamily> family = m_trx.family();
    // A model with no family keeps the 8N1 defaults set by prepareComTrx.
    if (!family)
        return;
    const TrxLineSettings &line = trxFamily(*family).line;
    m_comTrx.setDataBits(line.dataBits);
    m_comTrx.setParity(line.parity);
    m_comTrx.setStopBits(line.stopBits);
    m_comTrx.setHandshakeMode(line.handshake);
}

// The modem is told in terminal mode which radio hangs on its port; the CAT
// strings then travel as host-mode data on its radio channel.
Task<bool> RadioControl::startThroughModem(StopToken stop)
{
    // Running here means only that the modem is open; nothing yet confirms the radio.
    setRunning(m_link.modemOpen());
    const int level = m_settings.number(SettingId::mfcbxTrxLevel);
    // A non-zero CI-V address is shown in place of the level.
    const QString levelText = m_trx.bytCivAddr != 0 ? QStringLiteral(" / CIV")
                              : level == kLevelTtl  ? QStringLiteral(" / TTL")
                              : level == kLevelV24  ? QStringLiteral(" / V24")
                                                    : QString();
    logInfo(QStringLiteral("TRX:Open radio control via the KDX... (%1 Baud / %2 / %3%4)")
                .arg(m_trx.intBaud)
                .arg(radioModelName(), radioFamilyName(), levelText));
    if (!m_trx.bolTrxRun)
        co_return true; // no modem to tell: the start fails below

    QByteArray type;
    switch (static_cast<TrxCtrlLetter>(m_trx.bytKdxCtrlTyp)) {
    case TrxCtrlLetter::K:
        type = "TRX TY K " + QByteArray::number(m_trx.intBaud) + " A" + levelWord(level);
        break;
    case TrxCtrlLetter::Y:
        type = "TRX TY Y " + QByteArray::number(m_trx.intBaud) + " A" + levelWord(level);
        break;
    case TrxCtrlLetter::I:
        type = "TRX TY I " + QByteArray::number(m_trx.intBaud) + ' ' + QByteArray::number(m_trx.bytCivAddr) + ' ';
        break;
    }
    if (!type.isEmpty()) {
        QByteArray line = '\x1b' + type + '\r';
        const bool typed = co_await m_link.SendInTerm(std::move(line), stop);
        if (!typed)
            co_return false;
    }
    // A STOP during the pause ends the start with false.
    const WaitResult paused = co_await delayMs(kTermSetupPauseMs, stop);
    if (!paused)
        co_return false;
    QByteArray portLine("\x1bTRX P 0\r");
    const bool portSet = co_await m_link.SendInTerm(std::move(portLine), stop);
    if (!portSet)
        co_return false;
    QByteArray dumpLine("\x1bTRX DUMP 0\r");
    const bool dumpSet = co_await m_link.SendInTerm(std::move(dumpLine), stop);
    co_return dumpSet;
}

Task<bool> RadioControl::startOnOwnPort(StopToken stop)
{
    applyFamilyLineSettings();
    logInfo(QStringLiteral("TRX:Open radio control com port... (%1 / %2 Baud / %3 / %4)")
                .arg(m_comTrx.Port())
                .arg(m_trx.intBaud)
                .arg(radioModelName(), radioFamilyName()));
    // An open failure is logged, not passed on: running then stays false and InitTrx reports the
    // error.
    try {
        m_comTrx.Open();
    } catch (const EComError &e) {
        logError(portInUseText("Radio control", m_comTrx.Port()));
        // The Linux reason behind it (no device link, no right to the device), a line a sentence.
        for (const QString &reason : e.reasons())
            logError(reason);
    }
    setRunning(m_comTrx.PortOpen());
    const int vcc = m_settings.number(SettingId::mfcbxTrxVcc);
    if (m_trx.bolTrxRun && vcc >= kVccDtr && vcc <= kVccBoth) {
        // The radio's interface takes its supply from the control lines.
        m_comTrx.SetDTR(false);
        m_comTrx.SetRTS(false);
        if (vcc == kVccDtr || vcc == kVccBoth)
            m_comTrx.SetDTR(true);
        if (vcc == kVccRts || vcc == kVccBoth)
            m_comTrx.SetRTS(true);
        const WaitResult powered = co_await delayMs(kSupplyPauseMs, stop);
        if (!powered)
            co_return false;
    }
    co_return true;
}

void RadioControl::openAntennaPort()
{
    const quint8 port = m_settings.bytAntPort();
    // Antenna port number 0 means no antenna switch.
    if (port == 0)
        return;
    m_comAnt.setPort(QStringLiteral("COM%1").arg(port));
    logInfo(QStringLiteral("TRX:Open antenna control com port... (%1)").arg(m_comAnt.Port()));
    try {
        m_comAnt.Open();
    } catch (const EComError &e) {
        logError(portInUseText("Antenna control", m_comAnt.Port()));
        // The Linux reason behind it (no device link, no right to the device), a line a sentence.
        for (const QString &reason : e.reasons())
            logError(reason);
        return;
    }
    // Once open, the buttons are offered and the switch starts at antenna 0, both lines low.
    setAntennaButtonsVisible(true);
    SetAntenna(0);
}

// Each step's bytes go out before its pause; a STOP in a pause returns false and the remaining
// steps are not sent.
Task<bool> RadioControl::sendSteps(TrxCatSteps steps, StopToken stop)
{
    for (const TrxCatStep &step : steps) {
        SendTrxData(step.bytes);
        if (step.pauseAfterMs > 0) {
            const WaitResult paused = co_await delayMs(step.pauseAfterMs, stop);
            if (!paused)
                co_return false;
        }
    }
    co_return true;
}

void RadioControl::finishStart()
{
    logOk(QStringLiteral("TRX:Radio control initialization OK!"));
    if (!m_settings.flag(SettingId::mbtnShowTrxData))
        return;
    logAdvice(QStringLiteral("TRX:Radio Debug Mode ON !"));
    // Binary protocols show as hex, the text protocols of letter K as they are.
    setTrxBinMon(static_cast<TrxCtrlLetter>(m_trx.bytKdxCtrlTyp) != TrxCtrlLetter::K);
}

// --- stop ----------------------------------------------------------------------

Task<> RadioControl::DeinitTrx(StopToken stop)
{
    // Release frames follow the family: WithInitialize only when start frames are enabled too,
    // Always regardless of that, Never or no family none. The antenna port closes and the buttons
    // hide whether or not radio control was running.
    if (m_trx.bolTrxRun) {
        const std::optional<RadioFamily> family = m_trx.family();
        const TrxRelease release = family ? trxFamily(*family).release : TrxRelease::Never;
        if (m_settings.flag(SettingId::mbtnTrxIni)) {
            logInfo(QStringLiteral("TRX:Deinitialize radio control..."));
            if (release == TrxRelease::WithInitialize) {
                TrxCatSteps frames = TrxReleaseFrames(m_trx);
                const bool sent = co_await sendSteps(std::move(frames), stop);
                (void)sent; // stopped: the port closes all the same
            }
        }
        logInfo(QStringLiteral("TRX:Close radio control com port..."));
        if (release == TrxRelease::Always) {
            TrxCatSteps frames = TrxReleaseFrames(m_trx);
            const bool sent = co_await sendSteps(std::move(frames), stop);
            (void)sent;
        }
        // The last CAT bytes leave the port before it closes.
        const WaitResult paused = co_await delayMs(kClosePauseMs, stop);
        (void)paused;
        m_comTrx.Close();
    }
    setRunning(false);
    m_comAnt.Close();
    setAntennaButtonsVisible(false);
}

void RadioControl::startDeinitTrx()
{
    // The flag is set before the task starts, so an InitTrx arriving meanwhile waits for
    // deinitFinished, which the completion handler emits after clearing the flag, on failure too.
    m_deinitActive = true;
    m_deinit.start([this](StopToken stop) { return DeinitTrx(std::move(stop)); },
                   [this](std::exception_ptr error) {
                       m_deinitActive = false;
                       if (error)
                           logError(QStringLiteral("TRX:Deinitialization failed: %1").arg(describeException(error)));
                       emit deinitFinished();
                   });
}

// --- CAT strings and tuning --------------------------------------------------------

void RadioControl::SendTrxData(const QByteArray &bytes)
{
    // Bytes are counted before routing, including ones the route then drops.
    m_trx.intCntTxBytes += static_cast<qint32>(bytes.size());
    const TrxSendRoute route = RouteTrxData(access(), m_trx, bytes);
    switch (route.target) {
    case TrxTarget::None:
        return;
    case TrxTarget::ModemRadioPort:
        // The queue's sender shows the frame in the monitor when it leaves.
        if (!route.bytes.isEmpty())
            m_link.sendToRadioPort(route.bytes);
        return;
    case TrxTarget::OwnPort:
        // On the own port bytes go out only while it is open, and are shown in the monitor here.
        if (m_comTrx.PortOpen()) {
            m_comTrx.Send(route.bytes);
            OutDebugTrxTxData(route.bytes);
        }
        return;
    }
}

void RadioControl::SetTrxQrg(double rxMhz, double txMhz)
{
    // A transmit frequency of 0 means the same as receive.
    if (txMhz == 0)
        txMhz = rxMhz;
    const std::optional<QByteArrayList> frames = TrxQrgFrames(m_trx, rxMhz, txMhz);
    if (!frames) {
        // Name the frequency that does not fit.
        const double refused = TrxQrgFrames(m_trx, rxMhz, rxMhz) ? txMhz : rxMhz;
        logError(QString::fromLatin1(kTrxQrgRefusedText).arg(QString::number(refused, 'f', 6), radioFamilyName()));
        return;
    }
    for (const QByteArray &frame : *frames)
        SendTrxData(frame);
    // The display takes the receive frequency only once its frames are sent.
    SetQrgDisplay(rxMhz);
}

void RadioControl::SetTrxQrgStr(const QByteArray &rx, const QByteArray &tx)
{
    const QByteArray txText = tx.trimmed();
    // A blank transmit text tunes simplex. Example: "14074000" reads as 14.074 MHz.
    if (txText.isEmpty())
        SetTrxQrg(StrToQrg(rx), 0);
    else
        SetTrxQrg(StrToQrg(rx), StrToQrg(txText));
}

void RadioControl::SetQrgDisplay(double rxMhz)
{
    // Also the value the link reads as the last-set frequency, through the source set in the
    // constructor.
    m_trx.extQrgLastSet = rxMhz;
    emit frequencySet(rxMhz);
}

// --- radio data monitor --------------------------------------------------------

void RadioControl::OutDebugTrxTxData(const QByteArray &bytes)
{
    monitor(bytes, true);
}

void RadioControl::OutDebugTrxRxData(const QByteArray &bytes)
{
    monitor(bytes, false);
}

void RadioControl::setTrxBinMon(bool down)
{
    if (m_binMon == down)
        return;
    m_binMon = down;
    emit trxBinMonChanged(down);
}

void RadioControl::monitor(const QByteArray &bytes, bool sent)
{
    // With own-port access every chunk goes to the host-mode log, as hex and as dump, whatever the
    // debug flag; the data window below needs the flag.
    if (access() == TrxAccess::Com) {
        m_log.AddHmLogMainInfoPrg(sent ? QStringLiteral("TRXctrl COMout") : QStringLiteral("TRXctrl COMin"),
                                  QStringLiteral("dat=\"%1\"").arg(latin(AnsiToHexStr(bytes))));
        m_log.AddHmLogMainInfoPrg(QStringLiteral("dat=\"%1\"").arg(AnsiCodec::toUnicode(AnsiToDumpStr(bytes))));
    }
    if (!m_settings.flag(SettingId::mbtnShowTrxData))
        return;
    // Furuno bytes have their parity bits cleared for display only; the hex form applies when
    // setTrxBinMon chose binary.
    QByteArray shown = m_trx.family() == RadioFamily::Furuno ? ClearParityBits(bytes) : bytes;
    if (m_binMon)
        shown = AnsiToHexStr(shown);
    emit trxDataText(AnsiCodec::toUnicode(shown), sent ? LineKind::Sent : LineKind::Received);
}

// --- antenna switch --------------------------------------------------------------

void RadioControl::setAntennaButtonsVisible(bool visible)
{
    // Hiding always clears the selected antenna, even when the buttons were already hidden; the
    // signal goes out only on a change.
    if (!visible)
        m_antennaDown = kNoAntenna;
    if (m_antennaButtonsVisible == visible)
        return;
    m_antennaButtonsVisible = visible;
    emit antennaSwitchOffered(visible);
}

// DTR and RTS select one of four antennas: 0 none on, 1 DTR, 2 RTS, 3 both.
void RadioControl::SetAntenna(int antenna)
{
    // With the port closed the call is ignored and nothing is signalled.
    if (!m_comAnt.PortOpen())
        return;
    m_antennaDown = kNoAntenna;
    // Out of range leaves both lines as they were and reports no antenna.
    if (antenna < 0 || antenna > 3) {
        emit antennaSelected(kNoAntenna);
        return;
    }
    m_comAnt.SetDTR(antenna == 1 || antenna == 3);
    m_comAnt.SetRTS(antenna == 2 || antenna == 3);
    m_antennaDown = antenna;
    emit antennaSelected(antenna);
}

// Reads a "#:" token, case-insensitively, up to the next space, and takes the digit after its
// first A. Example: "go #:a2 now" yields token "A2" and SetAntenna(2), RTS on; digits 4 to 9 reach
// SetAntenna and select none.
void RadioControl::ParseAntennaCmd(const QByteArray &text)
{
    if (!m_comAnt.PortOpen())
        return;
    const QByteArray upper = text.toUpper();
    const qsizetype start = upper.indexOf("#:");
    if (start < 0)
        return;
    const qsizetype end = upper.indexOf(' ', start);
    const QByteArray token = upper.mid(start + 2, end < 0 ? -1 : end - start - 2);
    const qsizetype a = token.indexOf('A');
    // An A at the token's end gives nothing.
    if (a < 0 || a + 1 >= token.size())
        return;
    const char digit = token.at(a + 1);
    if (IsDigitChar(digit))
        SetAntenna(digit - '0');
}
