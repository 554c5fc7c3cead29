#include "station_controller.h"

#include "ansi_codec.h"
#include "command_line.h"
#include "hand_over_flags.h"
#include "local_mail_servers.h"
#include "message_counts.h"
#include "modem_link.h"
#include "program_log.h"
#include "protocol_engine.h"
#include "run_control.h"
#include "settings.h"
#include "station_status_publisher.h"
#include "user_notices.h"

StationController::StationController(const StationParts &parts, StationStatusPublisher &status, StartSteps steps,
                                     QObject *parent)
    : QObject(parent)
    , m_parts(parts)
    , m_status(status)
    , m_steps(std::move(steps))
    , m_close(parts.notices, closeProbes())
{
    m_timStartup.setObjectName(QStringLiteral("timStartup"));
    m_timStartup.setSingleShot(true);
    m_timStartup.setInterval(kStartupDelayMs);
    connect(&m_timStartup, &QTimer::timeout, this, &StationController::timStartupTimer);
    m_timMain.setObjectName(QStringLiteral("timMain"));
    m_timMain.setInterval(kMainTimerMs);
    connect(&m_timMain, &QTimer::timeout, this, &StationController::timMainTimer);
    // The main timer ticks while something is handed over or the folders
    // changed, and rests otherwise: an idle station wakes only for its modem.
    connect(&m_parts.flags, &HandOverFlags::raised, this, &StationController::startMainTimer);
    connect(&m_parts.counts, &MessageCounts::foldersTouched, this, &StationController::startMainTimer);

    // Direct: the call is in place while the load runs, before anything shows it.
    connect(&m_parts.settings, &Settings::setupLoaded, this, &StationController::showLoadedCall,
            Qt::DirectConnection);
    // The command line's station, before RUN calls it.
    connect(&m_parts.runControl, &RunControl::hisCallSet, this, &StationController::setHisCall,
            Qt::DirectConnection);
    wireCloseSequence();
}

StationController::~StationController() = default;

// --- the start ------------------------------------------------------------------

void StationController::startMainTimer()
{
    if (!m_timMain.isActive())
        m_timMain.start();
}

void StationController::start()
{
    startMainTimer();
    m_timStartup.start();
    // Behind the window: the start costs no more than the listing of its
    // folders, and the counts show once they are taken.
    m_parts.counts.countInBackground();
}

void StationController::prepareFolders()
{
    m_steps.prepareFolders();
    // After the clean-up, which would take the packer's own temporary file
    // for a stale one: what the last run accepted goes into the outbox.
    m_parts.mailServers.packLeftJournals();
}

void StationController::startWithoutWindows(const QList<QByteArray> &arguments)
{
    m_withoutWindows = true;
    setArguments(arguments);
    prepareFolders();
    m_steps.loadSetupAtStart(int(arguments.size()));
    start();
}

void StationController::holdForCommandLine()
{
    m_startupPending = true;
    emit startupPendingChanged(true);
}

void StationController::timStartupTimer()
{
    m_timStartup.stop();
    if (m_startupPending) {
        m_startupPending = false;
        emit startupPendingChanged(false);
    }
    const CommandLineEvaluation evaluation = EvaluateCommandLine(m_arguments);
    ProgramLog &log = m_parts.log;
    for (const QString &error : evaluation.errors)
        log.AddLogError(error);
    if (evaluation.hostModeLog) {
        log.setHostModeLogOn(true);
        log.AddLogInfo(QString::fromLatin1(kHostModeLogText));
    }
    m_cmdLineData = evaluation.data;
    // RUN keeps the requests and forgets them when the link is shown stopped.
    m_parts.runControl.setCmdLineData(m_cmdLineData);
    if (m_parts.settings.flag(SettingId::mbtnKdxOn) || evaluation.data.bolCmdRun) {
        if (evaluation.data.bolCmdRun)
            log.AddLogOk(QStringLiteral("CMD line: Run execute..."));
        runStop();
    }
}

// Each flag is taken with an exchange, so a raise during the tick waits for
// the next one.
void StationController::timMainTimer()
{
    // Before the hand-over flags: a recount raises the status flag itself.
    const bool foldersWatched = m_parts.counts.refreshChangedFolders();
    HandOverFlags &flags = m_parts.flags;
    if (flags.bolNeedSyncOut.exchange(false)) {
        m_parts.notices.ShowSmartConMsg(QStringLiteral("New message for HF transmission in box!"),
                         QStringLiteral("Please connect an TOVmail HF server!"), QString());
        if (m_parts.settings.flag(SettingId::mbtnAutoCon))
            call();
    }
    if (flags.bolNeedSyncIn.exchange(false))
        m_parts.notices.ShowSmartConMsg(QStringLiteral("New message from HF received!"),
                         QStringLiteral("Please syncronize with your email program!"), QString());
    if (flags.bolNeedStatusUpdate.exchange(false))
        m_status.refresh();
    // A raise from now on starts it again, and so does a change in the folders.
    if (foldersWatched && !flags.anyRaised())
        m_timMain.stop();
}

// --- RUN/STOP and the call ------------------------------------------------------

void StationController::runStop()
{
    RunControl &run = m_parts.runControl;
    run.setShutDown(m_close.bolShutDown());
    run.mbtnConKdxClick();
}

void StationController::setHisCall(const QByteArray &call)
{
    if (call == m_hisCall)
        return;
    m_hisCall = call;
    emit hisCallChanged(m_hisCall);
}

bool StationController::call()
{
    setHisCall(m_hisCall.trimmed());
    return m_parts.engine.call(m_hisCall);
}

// The last called station, as the settings hold it after every load.
void StationController::showLoadedCall(const SetupLoadResult &result)
{
    setHisCall(result.settings->text(SettingId::aedtHisCall));
}

// --- the close ------------------------------------------------------------------

CloseSequence::Probes StationController::closeProbes()
{
    const StationParts &station = m_parts;
    RunControl &run = station.runControl;
    ModemLink &link = station.link;
    CloseSequence::Probes probes;
    // The link counts as open from RUN's start to the end of its stop.
    probes.ComLanOpen = [&run] { return !run.isStopped(); };
    probes.deiniRunning = [&run] { return !run.isStopped(); };
    probes.KdxHfConnected = [&link] { return link.KdxHfConnected(); };
    probes.miniOnClose = [&station] { return station.settings.flag(SettingId::mbtnMiniOnClose); };
    probes.modemKind = [&link] { return AnsiCodec::toUnicode(link.status().modemKindName); };
    probes.serversRunning = [&station] { return station.mailServers.IsRunning(); };
    probes.msgInCount = [&station] { return station.counts.intAllMsgInCnt(); };
    probes.msgOutCount = [&station] { return station.counts.intAllMsgOutCnt(); };
    return probes;
}

void StationController::wireCloseSequence()
{
    connect(&m_close, &CloseSequence::runStopPressed, this, &StationController::runStop);
    connect(&m_close, &CloseSequence::saveExitValues, this, &StationController::saveExitValues);
    // With windows, the main window's close runs FormClose with its position.
    connect(&m_close, &CloseSequence::closeRequested, this, [this] {
        if (m_withoutWindows)
            closeWithoutWindows();
    });
    connect(&m_close, &CloseSequence::mayCloseNow, this, [this] {
        if (m_withoutWindows)
            endWithoutWindows();
    });
}

bool StationController::FormClose(std::optional<QPoint> windowPosition)
{
    if (windowPosition)
        m_windowPosition = windowPosition;
    return m_close.FormClose();
}

void StationController::saveExitValues()
{
    const SetupSaveResult saved = m_parts.settings.SaveSetupExit(m_windowPosition, m_hisCall);
    // The file stays as it was; nobody may be there to read a box at the end.
    if (!saved.fileWritten)
        m_parts.log.AddLogError(saved.fileError);
}

void StationController::closeWithoutWindows()
{
    if (FormClose())
        endWithoutWindows();
}

void StationController::endWithoutWindows()
{
    if (m_ended)
        return;
    m_ended = true;
    emit ended();
}
