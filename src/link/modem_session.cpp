/*
 * Drives the modem over a COM port or a LAN telnet link. It opens the link, wakes the terminal,
 * sends the set-up commands for the configured kind, and captures and parses the modem's
 * identification. Later it sends the de-initialisation commands and closes the link. Each step is
 * a coroutine that awaits the pause after a terminal line, or a delay, under a StopToken; a false
 * result ends the chain. The shared state lives in SessionLink (device data, settings, ports, data
 * mode), plus members holding the LAN connect outcome set by the telnet client's signals, the
 * identified flag and the last identified modem. The kind table row returned by kind() picks which
 * steps run.
 */
#include "modem_session.h"

#include "ansi_codec.h"
#include "modem_identification.h"
#include "com_port.h"
#include "program_folder.h"
#include "program_log.h"
#include "settings_snapshot.h"
#include "task_waits.h"
#include "telnet_client.h"
#include "terminal_answers.h"
#include "user_notices.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

#include <utility>

namespace {

constexpr int kTermPauseMs = 100;
constexpr int kHostExitPauseMs = 250;
constexpr int kStartupExtraPauseMs = 200;
constexpr int kStartupLinesPerPause = 5;
constexpr int kBeforeCaptureMs = 500;
constexpr int kCaptureMs = 1000;
constexpr int kDeinitPauseMs = 1000;
// ESC and CR alone, the same bytes SendTermCmd produces for an empty command.
constexpr QByteArrayView kEscCr = "\x1b\r";
constexpr const char *kHostExitCommand = "JHOST0";
constexpr const char *kOfflineConnectText = "CTE -o-[TOVmail server temporary down]---";

// A text file as 8-bit lines: a byte-order mark is honoured, otherwise the
// bytes are the system's code page already. No file gives no lines.
QList<QByteArray> readAnsiLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.readAll();
    if (const std::optional<QStringConverter::Encoding> encoding = QStringConverter::encodingForData(bytes)) {
        QStringDecoder decode(*encoding);
        const QString text = decode(bytes);
        bytes = AnsiCodec::fromUnicode(text); // the decoder drops the mark itself
    }
    // CRLF is replaced first so it becomes one line end rather than two; for example, "a\r\nb\r"
    // becomes "a\nb\n", then after the chop it gives "a" and "b".
    bytes.replace("\r\n", "\n");
    bytes.replace('\r', '\n');
    if (bytes.endsWith('\n'))
        bytes.chop(1);
    // An empty file yields no lines, where split would give one empty line that would go out as a
    // bare ESC CR.
    return bytes.isEmpty() ? QList<QByteArray>() : bytes.split('\n');
}

QString ansi(const QByteArray &bytes)
{
    return AnsiCodec::toUnicode(bytes);
}

} // namespace

ModemSession::ModemSession(SessionLink &link, QObject *parent)
    : QObject(parent)
    , m_link(link)
{
    TelnetClient &lan = m_link.telKdx();
    // The slots accept an outcome only while openLan waits (Pending), so a second signal or one
    // arriving after the wait has ended changes nothing.
    connect(&lan, &TelnetClient::connected, this, [this] {
        if (m_lanOutcome != LanOutcome::Pending)
            return;
        m_lanOutcome = LanOutcome::Connected;
        emit lanConnectEnded();
    });
    connect(&lan, &TelnetClient::connectFailed, this, [this](const QString &reason) {
        if (m_lanOutcome != LanOutcome::Pending)
            return;
        m_lanOutcome = LanOutcome::Failed;
        m_lanFailure = reason;
        emit lanConnectEnded();
    });
}

ModemSession::~ModemSession() = default;

QByteArray ModemSession::kindName(TModemTyp kind)
{
    return ModemKindOf(kind).name;
}

QString ModemSession::kind() const
{
    return ansi(kindName(m_link.deviceData().ModemTyp));
}

void ModemSession::logInfo(const QString &text)
{
    m_link.log().AddLogInfo(text);
}

void ModemSession::logError(const QString &text)
{
    m_link.log().AddLogError(text);
}

void ModemSession::logOk(const QString &text)
{
    m_link.log().AddLogOk(text);
}

bool ModemSession::IsLevel4Modem() const
{
    return IsLevel4Model(m_link.deviceData().bytKdxTyp);
}

// --- the link ---------------------------------------------------------------

bool ModemSession::ComLanOpen() const
{
    // With clNil no link is configured, so it never counts as open.
    switch (m_link.deviceData().ComLan) {
    case clCom:
        return m_link.comKdx().PortOpen();
    case clLan:
        return m_link.telKdx().isOpen();
    case clNil:
        break;
    }
    return false;
}

void ModemSession::CloseComLan()
{
    switch (m_link.deviceData().ComLan) {
    case clCom:
        m_link.comKdx().Close();
        break;
    case clLan:
        m_link.telKdx().disconnectFromHost();
        break;
    case clNil:
        // For clNil only the error is shown; the identification and data mode stay as they were.
        m_link.notices().MyShowError(QString::fromLatin1(kComLanUndefinedText));
        return;
    }
    // Nothing more comes from the modem: no host mode, no terminal, no
    // identified modem.
    m_identified = false;
    m_link.setDataMode(dmNone);
    m_link.UpdateStatus();
}

Task<bool> ModemSession::OpenComLan(StopToken stop)
{
    // The LAN address is cleared for every open; only openLan sets it again, so for a COM link it
    // stays empty.
    m_link.setLanAddress({}, 0);
    m_link.terminalAnswers().clearLine();
    if (m_link.deviceData().ComLan == clCom)
        co_return openCom();
    if (m_link.deviceData().ComLan == clLan) {
        const bool open = co_await openLan(stop);
        co_return open;
    }
    m_link.notices().MyShowError(QString::fromLatin1(kComLanUndefinedText));
    co_return false;
}

bool ModemSession::openCom()
{
    const TComPort &port = m_link.comKdx();
    logInfo(QStringLiteral("Open %1 control COM port... (%2 / %3)").arg(kind(), port.Port()).arg(port.Baud()));
    // A port that is already open is closed first, which also resets the identified flag and data
    // mode, so Open starts anew with the port and baud rate just configured.
    if (ComLanOpen())
        CloseComLan();
    return tryOpenComPort();
}

bool ModemSession::tryOpenComPort()
{
    TComPort &port = m_link.comKdx();
    try {
        // A failed Open is logged and not passed on; the result comes from PortOpen afterwards.
        port.Open();
    } catch (const EComError &e) {
        logError(QStringLiteral("%1 COM ERROR: %2 with %3 baud unavailable or in use by another application!")
                     .arg(kind(), port.Port())
                     .arg(port.Baud()));
        // The reason matters on Linux (no device link, no right to the device):
        // say it too, a line a sentence, so the event list shows each whole.
        for (const QString &reason : e.reasons())
            logError(reason);
    }
    return port.PortOpen();
}

Task<bool> ModemSession::openLan(StopToken stop)
{
    TelnetClient &lan = m_link.telKdx();
    if (lan.isOpen() || lan.isConnecting())
        lan.disconnectFromHost();
    const std::shared_ptr<const SettingsSnapshot> settings = m_link.settings();
    const QByteArray host = settings->text(SettingId::aedtKdxIp);
    const int port = settings->number(SettingId::asedtKdxIpPort);
    m_link.setLanAddress(host, port);
    logInfo(QStringLiteral("Open %1 control LAN port... (%2 / %3)").arg(kind(), ansi(host)).arg(port));

    // Pending is set before connectToHost so the slots take this attempt's one outcome.
    m_lanOutcome = LanOutcome::Pending;
    m_lanFailure.clear();
    lan.connectToHost(ansi(host), static_cast<quint16>(port), m_lanConnectTimeoutMs);
    // The client keeps its own time limit; this one only guards against a lost outcome.
    const WaitResult r = co_await waitUntil(
        this, &ModemSession::lanConnectEnded, [this] { return m_lanOutcome != LanOutcome::Pending; },
        m_lanConnectTimeoutMs + 1000, stop);
    // The outcome is copied and the member set back to Idle, so signals arriving later are ignored
    // by the slots.
    const LanOutcome outcome = m_lanOutcome;
    m_lanOutcome = LanOutcome::Idle;
    // A stop drops the connection without a log entry. A guard timeout leaves the outcome Pending,
    // which is logged as "Connection timed out"; a reported failure logs the client's reason.
    if (r.cancelled() || outcome != LanOutcome::Connected) {
        lan.disconnectFromHost();
        if (!r.cancelled()) {
            const QString reason = outcome == LanOutcome::Failed ? m_lanFailure : QStringLiteral("Connection timed out");
            logError(QStringLiteral("%1 LAN ERROR: \"%2\" with port %3 unavailable or in use by another application!")
                         .arg(reason, ansi(host))
                         .arg(port));
        }
        co_return false;
    }
    co_return true;
}

Task<bool> ModemSession::SendInTerm(QByteArray text, StopToken stop)
{
    m_link.SendComLan(text);
    // Each line is followed by a 100 ms pause; the result is true only when the pause ran out
    // rather than being cut short by a stop.
    const WaitResult paused = co_await delayMs(kTermPauseMs, stop);
    co_return paused.ready();
}

Task<bool> ModemSession::sendTermCmds(QList<QByteArray> commands, StopToken stop)
{
    // The first command that fails ends the list, and the rest are not sent.
    for (const QByteArray &command : commands) {
        const bool sent = co_await SendTermCmd(command, stop);
        if (!sent)
            co_return false;
    }
    co_return true;
}

Task<bool> ModemSession::SendTermCmd(QByteArray command, StopToken stop)
{
    // For example, "TO 4" goes out as ESC, "TO 4", CR.
    QByteArray line = '\x1b' + command + '\r';
    const bool sent = co_await SendInTerm(std::move(line), stop);
    co_return sent;
}

// --- initialisation ---------------------------------------------------------

void ModemSession::clearIdentification()
{
    m_identified = false;
    // A default identification replaces the old one, so nothing identified in an earlier run
    // remains in the device data.
    m_link.setModemIdentification(KdxIdentification());
}

void ModemSession::configureComPort(const SettingsSnapshot &settings)
{
    const ModemKind &kind = m_link.kind();
    TComPort &port = m_link.comKdx();
    port.setHandshakeMode(hmSOFT);
    // The port number setting becomes the port name, for example 3 gives "COM3"; the baud rate
    // comes from the chosen text, and a non-number gives 0.
    port.setPort(QStringLiteral("COM%1").arg(settings.number(kind.portSetting)));
    port.setBaud(settings.choiceText(kind.baudSetting).toUInt());
    m_link.setMyCall(settings.text(kind.callSetting));
}

Task<quint8> ModemSession::InitialKdxTerminal(StopToken stop)
{
    const TDeviceData &device = m_link.deviceData();
    const std::shared_ptr<const SettingsSnapshot> settings = m_link.settings();

    // bolIniTerm stays set through the start-up; showIdentified clears it.
    bolIniTerm = true;
    m_openFailed = false;
    m_link.clearPollStopRequest();
    m_link.UpdateStatus();
    m_link.setCommandEchoHidden(!settings->flag(SettingId::mbtnShowKdxTermAns));
    emit terminalStarting();
    m_link.setDataMode(dmNone);
    m_link.forgetLastFrame();

    clearIdentification();
    m_link.setModemKindName(kindName(device.ModemTyp));
    configureComPort(*settings);

    // Kinds that refuse the factory call stop here, before any link is opened.
    if (m_link.kind().refusesFactoryCall && device.astrMyCall == kFactoryCall) {
        logError(QStringLiteral("Incorect mycall \"%1\", please check your setup!").arg(ansi(device.astrMyCall)));
        co_return kModelUnknown;
    }
    const bool opened = co_await OpenComLan(stop);
    if (!opened || !ComLanOpen()) {
        // Only a real failure is recorded as m_openFailed; a stop is not.
        m_openFailed = !stop.stop_requested();
        co_return kModelUnknown;
    }

    // A bare ESC CR goes out first, followed by its pause, before terminal mode is entered.
    const bool awake = co_await SendInTerm(kEscCr.toByteArray(), stop);
    if (!awake)
        co_return kModelUnknown;
    m_link.setDataMode(dmTerminal);
    logInfo(QStringLiteral("Initialize %1 Terminal parameters...").arg(kind()));

    Task<bool> setUp = setUpForKind(stop);
    const bool completed = co_await std::move(setUp);
    if (!completed)
        co_return kModelUnknown;

    // The identification step filled the device data; an unknown model here means no answer was
    // parsed, so the link is closed again.
    if (device.bytKdxTyp == kModelUnknown) {
        const TComPort &port = m_link.comKdx();
        logError(QStringLiteral("%1 initialization failed: No answer from %1 on %2 with %3 baud!")
                     .arg(kind(), port.Port())
                     .arg(port.Baud()));
        CloseComLan();
        co_return kModelUnknown;
    }
    showIdentified();
    co_return device.bytKdxTyp;
}

void ModemSession::showIdentified()
{
    const TDeviceData &device = m_link.deviceData();
    logInfo(QStringLiteral("%1 serial number: ").arg(kind()) + ansi(device.astrKdxSerNr));
    logOk(QStringLiteral("%1 initialization OK!").arg(kind()));
    noteWhichModem();
    m_link.clearModemLost();
    // Only a successful identification clears bolIniTerm and sets m_identified.
    bolIniTerm = false;
    m_identified = true;
    m_link.UpdateStatus();
}

// A COM link re-pointed (a simulator's pty of another station, a cable
// swapped) would let this station run on another station's modem without a
// word: the modem identified last is remembered, and another one is named.
void ModemSession::noteWhichModem()
{
    const TDeviceData &device = m_link.deviceData();
    const IdentifiedModem modem{ansi(device.astrKdxTyp), ansi(device.astrKdxSerNr)};
    // The new modem is stored and the previous one returned; the first identification, or the same
    // model with the same serial number, produces no notice.
    const std::optional<IdentifiedModem> before = std::exchange(m_lastModem, modem);
    if (!before || (before->serialNumber == modem.serialNumber && before->model == modem.model))
        return;
    const QString where = device.ComLan == clLan
                              ? QStringLiteral("%1:%2").arg(ansi(device.astrLanIP)).arg(device.intLanPort)
                              : m_link.comKdx().Port();
    // Told by their serial numbers where both have one, else by their models.
    const bool bySerial = !modem.serialNumber.isEmpty() && !before->serialNumber.isEmpty()
                          && modem.serialNumber != before->serialNumber;
    // For example, serials A1 then B2 give "serial number B2, before A1"; when either serial
    // number is empty or both are equal, the models are named instead.
    const QString which = bySerial ? QStringLiteral("serial number %1, before %2").arg(modem.serialNumber,
                                                                                       before->serialNumber)
                                   : QStringLiteral("%1, before %2").arg(modem.model, before->model);
    m_link.log().AddLogAdvice(QStringLiteral("%1 leads to another modem: %2.").arg(where, which));
}

// A modem still in host mode goes back to terminal mode on "JHOST0" as a frame.
Task<bool> ModemSession::leaveHostMode(StopToken stop)
{
    m_link.startHostModeProtocol();
    // Only kinds marked hostExitFrame get the frame; the watchdog is stopped in every case before
    // the 250 ms pause and the bare ESC CR.
    if (m_link.kind().hostExitFrame)
        m_link.SendHostmodeFrame(0, true, kHostExitCommand);
    m_link.StopWatchdog();
    const WaitResult paused = co_await delayMs(kHostExitPauseMs, stop);
    if (!paused)
        co_return false;
    const bool sent = co_await SendInTerm(kEscCr.toByteArray(), stop);
    co_return sent;
}

QList<QByteArray> ModemSession::kdxTailCommands() const
{
    const std::shared_ptr<const SettingsSnapshot> settings = m_link.settings();
    QList<QByteArray> commands;
    commands.append("TO 4");
    // MYL sends the top protocol level for the modem, which depends on whether it is a level-4
    // model.
    commands.append("MYL " + QByteArray::number(TopProtocolLevel(IsLevel4Modem())));
    // Setting values go out as decimal text, so a TXD setting of 30 gives "TXD 30".
    commands.append("FSKA " + QByteArray::number(settings->number(SettingId::asedtFska)));
    commands.append("PSKA " + QByteArray::number(settings->number(SettingId::asedtPska)));
    commands.append("TXD " + QByteArray::number(settings->number(SettingId::asedtKdxTxd)));
    commands.append("CSD " + QByteArray::number(settings->number(SettingId::asedtCsd)));
    return commands;
}

// The configured kind's terminal set-up, as its row of the kind table says:
// leave a host mode still running, the extra commands of term_startup.ini,
// the set-up commands, the identification, and what follows it.
Task<bool> ModemSession::setUpForKind(StopToken stop)
{
    const ModemKind &kind = m_link.kind();
    const bool left = co_await leaveHostMode(stop);
    if (!left)
        co_return false;
    if (kind.startupFile) {
        const bool extrasSent = co_await sendStartupFile(stop);
        if (!extrasSent)
            co_return false;
        // Another bare ESC CR follows the extra lines before the kind's set-up commands.
        const bool awake = co_await SendInTerm(kEscCr.toByteArray(), stop);
        if (!awake)
            co_return false;
    }
    const bool setUp = co_await sendTermCmds(kind.setupCommands, stop);
    if (!setUp)
        co_return false;
    // identify returns no result, so a stop during it is noticed only through stop_requested. A
    // modem that gave no identification does not end the set-up here; InitialKdxTerminal checks
    // the model afterwards.
    co_await identify(kind.identification, stop);
    if (stop.stop_requested())
        co_return false;
    if (kind.kdxTail) {
        const bool tailSent = co_await sendTermCmds(kdxTailCommands(), stop);
        if (!tailSent)
            co_return false;
    }
    const bool after = co_await sendTermCmds(kind.afterIdentCommands, stop);
    co_return after;
}

// A plain function, since GCC 12 may lose a co_await that stands in a switch case.
Task<> ModemSession::identify(ModemKind::Identification how, StopToken stop)
{
    // The Tnc identification reads with ReadTncInfo; every other value uses ReadKdxInfo.
    if (how == ModemKind::Identification::Tnc)
        return ReadTncInfo(std::move(stop));
    return ReadKdxInfo(std::move(stop));
}

Task<bool> ModemSession::sendStartupFile(StopToken stop)
{
    const QString path = QDir(programFolder()).filePath(QString::fromLatin1(kStartupFileName));
    // A missing file is no error: the set-up goes on without extra lines.
    if (!QFile::exists(path))
        co_return true;
    logOk(QStringLiteral("Loading \"%1\"...").arg(QString::fromLatin1(kStartupFileName)));
    const QList<QByteArray> lines = readAnsiLines(path);
    int count = 0;
    for (const QByteArray &line : lines) {
        const bool sent = co_await SendTermCmd(line, stop);
        if (!sent)
            co_return false;
        if (++count % kStartupLinesPerPause != 0)
            continue;
        const WaitResult paused = co_await delayMs(kStartupExtraPauseMs, stop);
        if (!paused)
            co_return false;
    }
    co_return true;
}

// Pauses for the answers to earlier commands, then captures what the request
// brings within the capture time. False when stopped.
Task<bool> ModemSession::captureAnswers(QByteArray request, StopToken stop)
{
    TerminalAnswers &answers = m_link.terminalAnswers();
    // The 500 ms pause lets answers to earlier commands arrive before capturing starts, so they
    // are not taken as answers to the request.
    const WaitResult paused = co_await delayMs(kBeforeCaptureMs, stop);
    if (!paused)
        co_return false;
    answers.startCapture();
    m_link.SendComLan(request);
    const WaitResult r = co_await delayMs(kCaptureMs, stop);
    // Capture is stopped even when a stop cut the 1000 ms short, so it is never left running.
    answers.stopCapture();
    co_return r.ready();
}

// Clears the identification, then captures the modem's answers to the
// request; false when the link is closed or stop was requested.
Task<bool> ModemSession::captureIdentification(const char *what, QByteArray request, StopToken stop)
{
    clearIdentification();
    if (!ComLanOpen())
        co_return false;
    logInfo(QStringLiteral("Try to read %1 Information...").arg(QLatin1String(what)));
    const bool captured = co_await captureAnswers(std::move(request), stop);
    co_return captured;
}

Task<> ModemSession::ReadKdxInfo(StopToken stop)
{
    // Both requests go out in one send, each ended by CR, and their answers are captured together.
    const bool captured = co_await captureIdentification("KDX", "VER #\rSYS SERN\r", stop);
    if (!captured)
        co_return;

    const KdxIdentification id = ParseKdxInfo(m_link.terminalAnswers().capturedLines());
    // Without the info line only the serial number is taken.
    KdxIdentification taken = id.infoLineFound ? id : KdxIdentification();
    // The serial number is taken whether or not the info line was found.
    taken.serialNumber = id.serialNumber;
    m_link.setModemIdentification(taken);
    // Without the info line nothing is logged; the model stays unknown for InitialKdxTerminal to
    // report.
    if (!id.infoLineFound)
        co_return;
    const TDeviceData &device = m_link.deviceData();
    logInfo(QStringLiteral("%1 found (bios:%2 / firmware:%3 -")
                .arg(ansi(device.astrKdxTyp), ansi(device.astrKdxBiosVer), ansi(device.astrKdxFirmVer))
            + QLatin1Char(')'));
}

Task<> ModemSession::ReadTncInfo(StopToken stop)
{
    const bool captured = co_await captureIdentification("TNC", "\x1b%V\r", stop);
    if (!captured)
        co_return;

    const TncIdentification id = ParseTncInfo(m_link.terminalAnswers().capturedLines());
    // When the TNC is not found, the cleared identification stays, yet the log line below still
    // runs with the device's current values.
    if (id.found) {
        KdxIdentification tnc;
        tnc.model = kModelSentrel;
        tnc.modelName = kModelNameSentrel;
        tnc.firmware = id.firmware;
        m_link.setModemIdentification(tnc);
    }
    const TDeviceData &device = m_link.deviceData();
    logInfo(QStringLiteral("%1 found (firmware:%2)").arg(ansi(device.astrKdxTyp), ansi(device.astrKdxFirmVer)));
}

// --- de-initialisation ------------------------------------------------------

Task<> ModemSession::DeinitialKdxTerminal(StopToken stop)
{
    // bolDeIniTerm stays set until the commands and pauses are done.
    bolDeIniTerm = true;
    m_link.clearModemStatus();
    m_link.UpdateStatus();
    if (ComLanOpen())
        logOk(QStringLiteral("Deinitialize %1 Terminal parameters...").arg(kind()));
    m_link.StopWatchdog();
    m_link.stopPolling();

    // A stop request only skips the pauses: the modem is still left tidy (a
    // server's modem still tells callers that the server is down).
    const ModemKind &row = m_link.kind();
    // Two empty commands go first, each as a bare ESC CR.
    QList<QByteArray> commands = {"", ""};
    // The offline connect text is set only for kinds marked offlineTextForServer while the server
    // setting is on.
    if (row.offlineTextForServer && m_link.settings()->flag(SettingId::mbtnServer)) {
        commands.append("CMSG 1");
        commands.append(kOfflineConnectText);
    }
    commands.append(row.deinitCommands);
    // Every command goes out: under a stop request SendInTerm's pause ends at
    // once, and that is all the stop may skip.
    for (const QByteArray &command : commands)
        co_await SendTermCmd(command, stop);
    // A final 1000 ms pause for the modem, cut short by a stop.
    co_await delayMs(kDeinitPauseMs, stop);

    m_link.endPollDeinitialisation();
    emit linkIdle();
    emit deinitialised();
    if (ComLanOpen())
        logOk(QStringLiteral("%1 deinitialization OK!").arg(kind()));
    bolDeIniTerm = false;
    m_identified = false;
    emit runStateShown(false);
    m_link.UpdateStatus();
    emit linkIdle();
    // The link is closed last, which also sets the data mode to none and clears the identified
    // flag again.
    CloseComLan();
}
